#pragma once

#include "batch/VideoQueue.h"
#include "job/JobScript.h"
#include "job/RunOutcome.h"
#include "platform/ApplicationRunner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class BatchScheduler;
class QueueRecord;
class SleepInhibitor;
class LauncherProgress;
class VideoQueue;
class LogView;
class ProgressIndicator;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;
class Task;

// The first progress token in the chunk, such as "[45.2%]", or nothing.
std::optional<QString> parseString(const QString &chunk);

// The window's controller: it holds the controls, hands Start and Stop to the scheduler, and
// shows what the scheduler reports (output, the bar, the alerts, the buttons' state); it answers
// the window's actions and the quit.
class AppDelegate : public QObject, public ApplicationDelegate
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    QPushButton *StartBtn = nullptr;
    QPushButton *StopBtn = nullptr;
    // Checkable: the list pauses once the video that converts has finished.
    QPushButton *StopAfterBtn = nullptr;
    QPushButton *SaveLogBtn = nullptr;
    QPushButton *VideoBtn = nullptr;
    QPushButton *AudioBtn = nullptr;
    QPushButton *OutputBtn = nullptr;
    QCheckBox *InputResolutionCheckBox = nullptr;
    QLineEdit *VideoTxt = nullptr;
    QLineEdit *AudioTxt = nullptr;
    QLineEdit *OutputTxt = nullptr;
    QLineEdit *AudioBitrateTxt = nullptr;
    QLineEdit *CrfTxt = nullptr;
    QLineEdit *WidthTxt = nullptr;
    QLineEdit *HeightTxt = nullptr;
    QLineEdit *LogTxt = nullptr;
    LogView *LogTextView = nullptr;
    ProgressIndicator *progress = nullptr;

    QString x264Path;
    QString ffmpegPath;
    QString afconvertPath;
    QString bashPath;
    QString tempWavPath;
    QString tempAacPath;
    QString tempVideoPath;
    QString homePath;
    // The bash process of the latest run; null until a run has launched one.
    Task *EncodeTask = nullptr;

    QWidget *window() const { return m_window; }
    void setWindow(QWidget *window) { m_window = window; }

    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    bool applicationShouldTerminate() override;
    void applicationWillTerminateWithTheSession() override { m_sessionEnds = true; }
    void applicationWillTerminate() override;

    void resolveLocations();
    // The location fields, as a run takes them.
    JobLocations locations() const;
    // Converts the one video of the fields.
    void startEncoding(const QString &videoPath, const QString &outputPath);
    // bash has ended, or a batch has paused or ended: its alert is shown once the report that
    // brought it has returned.
    // A Done run's output is the file that the alert offers to open and to show.
    void finishedTask(const QString &informativeText, bool failed, const QString &output = {});
    void refreshLog(const QString &chunk);
    // Shows the alerts that finishedTask queued; after the last, the window shows what the
    // scheduler is doing, Idle once nothing runs.
    void finishEncoding();

    // The videos of a batch; with more than one in it, Start converts them one after another.
    void setVideoQueue(VideoQueue *queue);
    // What runs the videos.
    BatchScheduler *scheduler() const { return m_scheduler.get(); }
    // The encode's progress from the chunk's first token; nothing when it holds none, or when
    // the token is x264's indexing pass rather than the encode.
    static std::optional<double> encodeProgressIn(const QString &chunk, QString *details);

public slots:
    void OpenAudio();
    void OpenOutput();
    void Start();
    void Stop();
    void SaveLog();
    // Opens each converted file in the desktop's program for its type.
    void openOutputs(const QStringList &paths);
    // Shows the converted files in the file manager, selected.
    void showOutputsInFolder(const QStringList &paths);

signals:
    // After each chunk has reached the log and the bar.
    void logRefreshed(const QString &chunk);
    // Start is offered again: nothing runs and every alert of the end has been dismissed.
    void becameIdle();
    // After the reader has delivered the last chunk of a run's output (end of file).
    void outputEnded();
    // The user chose to bring back the videos that an earlier program left unconverted.
    void videosRestored(const QList<VideoQueue::KeptRow> &rows);

private:
    enum class Look { Idle, Running, Stopping };
    struct FinishAlert
    {
        QString informativeText;
        bool failed = false;
        // An Error alert rather than the finish alert.
        bool refusal = false;
        // The file that a Done run wrote.
        QString output;
    };
    // Shown once the report that brought it has returned.
    void queueAlert(const FinishAlert &alert);
    // A line of the program's own, on a line of its own in the log.
    void addNote(const QString &line);
    void runStarting();
    void runEnded(const RunOutcome::Facts &facts, int row);
    // Shows what the scheduler is doing, unless an alert of the end is still to come.
    void showState();
    // Why no run may start in this home folder now, or nothing; the user is asked about files of
    // theirs at work files' names, and false means they kept them.
    bool mayStartRuns();
    void showRefusal(const QString &reason);
    bool isListShown() const;
    void startBatch();
    void showFinishAlert(const FinishAlert &alert);
    // The files that are still there, or nothing after an alert that names the first missing.
    QStringList outputsStillThere(const QStringList &paths);
    // Asks before a run replaces a file of the user's at a work file's name.
    bool userAllowsReplacing(const QString &path);
    // Asks before a run replaces an output file that exists.
    bool userAllowsReplacingOutput(const QString &path);
    void openInto(QLineEdit *field);
    // The path fields as the job reads them.
    QString videoPath() const;
    QString outputPath() const;
    void showLook(Look look);
    // Stop After This Video is offered while a batch converts, and shows the request.
    void showStopAfter();
    void showProgressInTitle();
    // A row of the list runs: the bar shows the whole batch, the row its own percentage.
    bool barShowsBatch() const;
    double batchPercentage() const;
    // "0:03:10 left in the batch", from the time the batch's runs have taken so far and the
    // share they converted; nothing while too little is known.
    QString batchTimeLeft(double percentage) const;
    void announceIfUnseen(const QString &message, const QString &informativeText,
                          const QString &output);
    // Asks whether to bring back what an earlier program of the user left in the list (a crash,
    // a logout); from then on the list is kept for the next start.
    void offerLeftoverList();

    QPointer<QWidget> m_window;
    VideoQueue *m_queue = nullptr;
    std::unique_ptr<BatchScheduler> m_scheduler;
    // Held while a run or a batch goes on, let go when it ends or pauses.
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
    std::unique_ptr<QueueRecord> m_record;
    bool m_sessionEnds = false;
    std::unique_ptr<LauncherProgress> m_launcherProgress;
    // The latest run's bash, kept for EncodeTask after its run has gone.
    std::shared_ptr<Task> m_latestTask;
    QList<FinishAlert> m_pendingAlerts;
    // The end of the run that is on has been told and its alert dismissed: what is left of it
    // is its last programs going.
    bool m_endTold = false;
    Look m_look = Look::Idle;
    // The percentage of the run that is on, which only moves forward.
    double m_runPercentage = 0;
    // The time the batch's runs have taken: the runs over, and the one that is on since when.
    qint64 m_batchRunMilliseconds = 0;
    QElapsedTimer m_runClock;
    // The file that the save panel named after asking whether to replace it.
    QString m_outputConfirmedByPanel;
};
