#pragma once

#include "job/JobScript.h"
#include "job/RunOutcome.h"
#include "job/VideoFactsCache.h"
#include "platform/ApplicationRunner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class EncodingRun;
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

// The window's controller: it holds the controls, starts a run for each Start, takes the run's
// reports (chunks, bash's end, over), and answers the window's actions and the quit.
class AppDelegate : public QObject, public ApplicationDelegate
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    QPushButton *StartBtn = nullptr;
    QPushButton *StopBtn = nullptr;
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
    void applicationWillTerminate() override;

    void resolveLocations();
    // The location fields, as a run takes them.
    JobLocations locations() const;
    void startEncoding(const QString &videoPath, const QString &outputPath);
    // The latest run has reported bash's end.
    void finishedTask();
    void refreshLog(const QString &chunk);
    void finishEncoding();
    // Each file on its own; returns a line for every file that is still there.
    QStringList removeWorkFiles();

    // The videos of a batch; with more than one in it, Start converts them one after another.
    void setVideoQueue(VideoQueue *queue) { m_queue = queue; }

    // The runs that are not over, and the latest run whether or not it is.
    const std::vector<std::unique_ptr<EncodingRun>> &runs() const { return m_runs; }

public slots:
    void OpenVideo();
    void OpenAudio();
    void OpenOutput();
    void Start();
    void Stop();
    void SaveLog();

signals:
    // After each chunk has reached the log and the bar.
    void logRefreshed(const QString &chunk);
    // After a run is over and its finish alert has been dismissed: the window is Idle again.
    void encodingFinished();
    // After the reader has delivered the last chunk of a run's output (end of file).
    void outputEnded();

private:
    void runIsOver(EncodingRun *run);
    // Why no run may start in this home folder now, or nothing; the user is asked about files of
    // theirs at work files' names, and false means they kept them.
    bool mayStartRuns();
    void showRefusal(const QString &reason);
    bool isListShown() const;
    void startBatch();
    // Runs the next waiting video of the list, or ends the batch when none is left.
    void startNextVideo();
    void finishBatch();
    void showFinishAlert(const QString &informativeText, bool failed);
    QString scriptPath() const;
    // Asks before a run replaces a file of the user's at a work file's name.
    bool userAllowsReplacing(const QString &path);
    void openInto(QLineEdit *field);
    // The path fields as the job reads them.
    QString videoPath() const;
    QString outputPath() const;
    void showRunning();
    void showStopping();
    void showIdle();
    void showProgressInTitle();
    // The encode's progress from the chunk's first token; nothing when it holds none, or when
    // the token is x264's indexing pass rather than the encode.
    static std::optional<double> encodeProgressIn(const QString &chunk, QString *details);
    void announceIfUnseen(const QString &message, const QString &informativeText);

    QPointer<QWidget> m_window;
    std::vector<std::unique_ptr<EncodingRun>> m_runs;
    EncodingRun *m_latestRun = nullptr;
    bool m_startedJob = false;
    // From Start until the finish alert is dismissed.
    bool m_jobRunning = false;
    bool m_finishAlertDismissed = false;
    // finishEncoding has taken the latest run's end.
    bool m_finishHandled = false;
    VideoQueue *m_queue = nullptr;
    VideoFactsCache m_videoFacts;
    // The latest run is a video of the list, and the list goes on when it is over.
    bool m_batchGoesOn = false;
};
