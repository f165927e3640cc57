#pragma once

#include "job/JobScript.h"
#include "job/MediaProbe.h"
#include "job/RunOutcome.h"
#include "platform/FileLock.h"
#include "platform/FileStatus.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class FileHandle;
class Task;

// One run of the job script, from its start to its end: it removes the stale work files, writes
// the script, runs bash on it, reads and decodes its output, and gathers what the finish alert
// needs. It reports on the main thread, to whoever connected to it, in this order of meaning:
// chunks of output, bash's end, and over. A run is over when no program of its process group is
// left and its output has been read to the end; nothing of it can write a work file after that.
class EncodingRun : public QObject
{
    Q_OBJECT
public:
    // Where a run is, from its creation to its end. While Ending it waits for what awaited()
    // holds: the facts of its end, the last program of its group and the end of its output.
    enum class Phase {
        Created,
        // The lock, the work files, the probe of the video and the script, beside the event loop.
        Preparing,
        // bash runs the script.
        Running,
        Ending,
        // The work files are noted again, beside the event loop, before the lock goes.
        NotingWorkFiles,
        Over,
        // Quit took the run over before it launched bash; it reports nothing more.
        Abandoned,
    };
    enum class Awaited { Facts = 1, GroupExit = 2, OutputEnd = 4 };
    Q_DECLARE_FLAGS(AwaitedSet, Awaited)

    // knownFacts: what ffprobe said of the video ahead of time, so the run need not ask again.
    EncodingRun(const JobLocations &locations, const QString &videoPath, const QString &outputPath,
                const std::optional<MediaFacts> &knownFacts = std::nullopt);
    // Waits for the work beside the event loop, which is told to give up first.
    ~EncodingRun() override;

    // Reports come after this returns, also when the run cannot start. The run first takes the
    // work files' lock, which it holds until it is over; while another program of the user
    // holds it, nothing runs. A lock that cannot be made at all (no room for its file) does not
    // stop the run; the log says so.
    void start();
    // SIGTERM to every program of the run; the run remembers that the user asked. Before bash
    // runs, it keeps bash from running.
    void stop();
    // For quitting: a run still being prepared gives up at its next step and is waited for;
    // it launches nothing after this and reports nothing more. Whatever it had made by then
    // (the lock, the work files) it keeps, as a run that ran would.
    void abandonPreparation();
    // For quitting: the same signal as stop() without the user's word, and SIGKILL.
    void terminate();
    void kill();
    // Waits at most the given time (forever when negative) until no program of the run is left.
    bool waitUntilGroupExit(int milliseconds) const;

    QString videoPath() const { return m_videoPath; }
    QString outputPath() const { return m_outputPath; }
    Phase phase() const { return m_phase; }
    AwaitedSet awaited() const { return m_awaited; }
    // The bash process; null until the run has launched it. It outlives the run for whoever
    // keeps it.
    std::shared_ptr<Task> task() const { return m_task; }
    bool isBashRunning() const;
    // bash has ended (or will never run) and the facts of the end are known.
    bool hasBashEnded() const;
    bool isOver() const { return m_phase == Phase::Over; }
    // Whether the run made the work files, which are then Reelpress's to remove.
    bool madeWorkFiles() const { return m_madeWorkFiles; }
    // How the run ended, as known when bash ended.
    const RunOutcome::Facts &facts() const { return m_facts; }

    // Lets another run take the work files; for quitting, once no program of this one is left.
    void releaseWorkLock();

    // Why a Start must wait for another window's run.
    static QString busyText();
    // Another program of the user held the work files' lock when this run started, so nothing ran.
    bool wasRefusedAsBusy() const { return m_refusedAsBusy; }

    // How long the output may go on after the group is gone before the run counts as over: a
    // program that left the group on purpose may hold the pipe for ever.
    static constexpr int drainGraceMilliseconds = 2000;

signals:
    // bash runs the script now.
    void launched();
    // One read of the output, decoded; the reader waits until the receivers have returned.
    void chunkRead(const QString &chunk);
    // bash has ended (or never started); facts() says how.
    void bashEnded();
    // The reader has delivered the last of the output.
    void outputEnded();
    void over();

private:
    // Says why and ends the run, after start() has returned.
    void failToStart(const QString &reason);
    // The end of a run whose bash never ran.
    void endWithoutBash();
    // What start() does away from the main thread: the lock, the work files, the probe of the
    // video when it is not known, and the script.
    struct Preparation
    {
        std::unique_ptr<FileLock> lock;
        FileLock::Status lockStatus = FileLock::Status::Unavailable;
        QString lockError;
        bool madeWorkFiles = false;
        QString failure; // why the run cannot start, when it cannot
        MediaFacts videoFacts;
    };
    static Preparation prepare(const JobLocations &locations, const QString &videoPath,
                               const QString &outputPath,
                               const std::optional<MediaFacts> &knownFacts,
                               const std::shared_ptr<const std::atomic_bool> &cancelled);
    // The rest of start(), on the main thread.
    void prepared();
    // Takes what the preparation made: its lock and its work files.
    void keepWhatWasMade(Preparation &done);
    // Runs bash on the script.
    void launch(const MediaFacts &videoFacts);
    // Nothing is left to do once the files that the preparation set aside are gone.
    void setAsideRemoved();
    void copyData(FileHandle readHandle, MainThread mainThread);
    // At most one hand-over of output a frame, of at most this much unless one read brings more.
    static constexpr int handOverMilliseconds = 16;
    static constexpr qsizetype handOverBytes = 64 * 1024;
    void onBashEnded();
    void onGroupExited();
    void onOutputEnded();
    void received(Awaited what);
    void becomeOver();
    // Runs the work on the run's own thread, then the member function on the main thread, with
    // what the work returned if anything; nothing is handed over once the run is gone. One piece
    // of work at a time: each begins after the one before has handed over.
    template <typename Work, typename Then> void besideTheEventLoop(Work work, Then then);
    void joinWorker();
    // What the facts of a run's end are gathered from, away from the main thread.
    struct FactsAsked
    {
        bool launched = false;
        bool stopPressed = false;
        std::optional<int> exitStatus;
        QString outputPath;
        FileStatus outputBefore;
        JobLocations locations;
        MediaFacts videoFacts;
    };
    static RunOutcome::Facts gatherFacts(const FactsAsked &asked,
                                         const std::shared_ptr<const std::atomic_bool> &cancelled);
    void factsGathered(RunOutcome::Facts facts);

    const JobLocations m_locations;
    const QString m_videoPath;
    const QString m_outputPath;
    const std::optional<MediaFacts> m_knownFacts;
    Phase m_phase = Phase::Created;
    AwaitedSet m_awaited;
    std::unique_ptr<FileLock> m_workLock;
    bool m_madeWorkFiles = false;
    FileStatus m_outputBefore;
    MediaFacts m_videoFacts;
    bool m_stopPressed = false;
    bool m_refusedAsBusy = false;
    std::shared_ptr<Task> m_task;
    MainThread m_mainThread;
    NotificationCenter::Token m_bashObserver = 0;
    NotificationCenter::Token m_groupObserver = 0;
    QTimer m_drainGrace;
    RunOutcome::Facts m_facts;
    // The work beside the event loop, and its word to give up.
    std::thread m_worker;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    // The preparation's result, when quit takes it over from the worker.
    std::shared_ptr<std::optional<Preparation>> m_preparation;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(EncodingRun::AwaitedSet)
