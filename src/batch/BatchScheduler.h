#pragma once

#include "job/JobScript.h"
#include "job/RunOutcome.h"
#include "job/VideoFactsCache.h"

#include <QObject>
#include <QString>
#include <memory>

class EncodingRun;
class VideoQueue;

// Runs the videos, one at a time: the one in the fields alone, or the list's waiting rows one
// after another. It owns each run from its start until it is over, then lets it go, and reports
// by signals; it never calls the window.
//
// The list goes on by itself: startNextIfIdle() starts the next waiting row when the batch goes
// on and no run is on, and does nothing otherwise, so it is safe to call on every change.
class BatchScheduler : public QObject
{
    Q_OBJECT
public:
    enum class State {
        // No run, no batch.
        Idle,
        // A run takes the lock, makes the work files, probes the video and writes the script.
        Preparing,
        // bash runs the script.
        Running,
        // bash has ended; the run's last programs and output are not gone yet. The batch goes
        // on once they are.
        Ending,
        // Stop came (or another program held the work files): the run ends, and the batch then
        // pauses.
        Stopping,
        // The batch goes on and no run is on: the next waiting row starts now.
        Between,
        // The batch stopped part-way with videos waiting; startBatch() goes on with them.
        Paused,
    };
    Q_ENUM(State)

    explicit BatchScheduler(QObject *parent = nullptr);
    ~BatchScheduler() override;

    void setQueue(VideoQueue *queue);
    void setLocations(const JobLocations &locations);

    State state() const { return m_state; }
    // The run that is on, if any.
    const EncodingRun *currentRun() const { return m_run.get(); }
    // The list's row of the run that is on; -1 for the video of the fields.
    int currentRow() const { return m_row; }
    // Whether closing the window would end a conversion: bash runs, or the batch goes on.
    bool isConverting() const;

    // The duration that ffprobe has told of the video, if it has.
    std::optional<double> knownDuration(const QString &videoPath) const;

    // Asks ffprobe about the video ahead of its run, before the ones already asked for.
    void prefetch(const QString &videoPath);

    // The video of the fields, alone. From Idle only.
    void startSingle(const QString &videoPath, const QString &outputPath);
    // The list's waiting rows, from the first; after a pause, the batch goes on. From Idle or
    // Paused only.
    void startBatch();
    // Ends the run that is on and pauses the batch, at any moment of it.
    void stop();
    // Lets the row that converts finish, then pauses the batch instead of going on. It is only
    // a request, read when the run is over (onRunOver); a pause or the batch's end drops it.
    void setStopAfterCurrent(bool requested);
    bool stopsAfterCurrent() const { return m_stopAfterCurrent; }
    // The video of a single run that is on joins the list as a row of its own, with its state,
    // so that videos added behind it follow it and it is never converted twice.
    void moveSingleRunIntoList();
    // For quitting: a run being prepared gives up, every program of the run ends (SIGTERM, and
    // SIGKILL after the grace time), no probe is left running, and the work files are removed
    // when no other program uses them and this program made them.
    void shutDown();

    // Starts the next waiting row when the batch goes on and no run is on.
    void startNextIfIdle();

signals:
    void stateChanged(BatchScheduler::State state);
    // A run begins; row is -1 for the video of the fields.
    void runStarting(int row);
    // A line of the batch's own for the log, such as the one that names each video.
    void note(const QString &line);
    void chunkRead(const QString &chunk);
    void launched();
    void outputEnded();
    // bash has ended (or never ran) and the facts of the end are known.
    void runEnded(const RunOutcome::Facts &facts, int row);
    // Another program of the user held the work files, so nothing ran; a row waits again.
    void refused(const QString &reason);
    // The batch has paused on a Stop: what it has done so far.
    void batchPaused(const QString &summary);
    void batchEnded(const QString &summary);
    void runOver();
    void stopAfterCurrentChanged(bool requested);

private:
    void setState(State state);
    void startRun(const QString &videoPath, const QString &outputPath);
    void onBashEnded();
    void onRunOver();
    // The batch is over or paused, as the rows that still wait decide.
    void settleAfterStop();

    State m_state = State::Idle;
    VideoQueue *m_queue = nullptr;
    JobLocations m_locations;
    std::unique_ptr<EncodingRun> m_run;
    int m_row = -1;
    bool m_startedJob = false;
    bool m_stopAfterCurrent = false;
    // Whether the work files at the names are this program's to remove at quit.
    bool m_madeWorkFiles = false;
    VideoFactsCache m_videoFacts;
};
