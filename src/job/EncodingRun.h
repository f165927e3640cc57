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
#include <memory>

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
    // knownFacts: what ffprobe said of the video ahead of time, so the run need not ask again.
    EncodingRun(const JobLocations &locations, const QString &videoPath, const QString &outputPath,
                const std::optional<MediaFacts> &knownFacts = std::nullopt);
    ~EncodingRun() override;

    // Reports come after this returns, also when the run cannot start. The run first takes the
    // work files' lock, which it holds until it is over; while another program of the user
    // holds it, nothing runs. A lock that cannot be made at all (no room for its file) does not
    // stop the run; the log says so.
    void start();
    // SIGTERM to every program of the run; the run remembers that the user asked.
    void stop();
    // For quitting: the same signal without the user's word, and SIGKILL.
    void terminate();
    void kill();
    // Waits at most the given time (forever when negative) until no program of the run is left.
    bool waitUntilGroupExit(int milliseconds) const;

    QString videoPath() const { return m_videoPath; }
    QString outputPath() const { return m_outputPath; }
    // The bash process; null when the run could not launch it.
    Task *task() const { return m_task.get(); }
    bool isBashRunning() const;
    bool hasBashEnded() const { return m_bashEnded; }
    bool isOver() const { return m_over; }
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
        QString failure; // why the run cannot start, when it cannot
        MediaFacts videoFacts;
    };
    static Preparation prepare(const JobLocations &locations, const QString &videoPath,
                               const QString &outputPath,
                               const std::optional<MediaFacts> &knownFacts);
    // The rest of start(), on the main thread.
    void prepared(Preparation done);
    // Runs bash on the script.
    void launch(const MediaFacts &videoFacts);
    void copyData(FileHandle readHandle, MainThread mainThread);
    // At most one hand-over of output a frame, of at most this much unless one read brings more.
    static constexpr int handOverMilliseconds = 16;
    static constexpr qsizetype handOverBytes = 64 * 1024;
    void onBashEnded();
    void onGroupExited();
    void onOutputEnded();
    void becomeOverIfDone();
    void becomeOver();
    // Runs the work on a thread of its own, then the member function on the main thread, with
    // what the work returned if anything; nothing is handed over once the run is gone.
    template <typename Work, typename Then> void besideTheEventLoop(Work work, Then then);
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
    static RunOutcome::Facts gatherFacts(const FactsAsked &asked);
    void factsGathered(RunOutcome::Facts facts);

    const JobLocations m_locations;
    const QString m_videoPath;
    const QString m_outputPath;
    const std::optional<MediaFacts> m_knownFacts;
    std::unique_ptr<FileLock> m_workLock;
    FileStatus m_outputBefore;
    MediaFacts m_videoFacts;
    bool m_stopPressed = false;
    bool m_launched = false;
    bool m_refusedAsBusy = false;
    std::unique_ptr<Task> m_task;
    MainThread m_mainThread;
    NotificationCenter::Token m_bashObserver = 0;
    NotificationCenter::Token m_groupObserver = 0;
    bool m_gatheringFacts = false;
    bool m_notingWorkFiles = false;
    bool m_bashEnded = false;
    bool m_groupExited = false;
    bool m_outputDrained = false;
    bool m_over = false;
    QTimer m_drainGrace;
    RunOutcome::Facts m_facts;
};
