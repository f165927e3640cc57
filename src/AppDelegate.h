#pragma once

#include "JobScript.h"
#include "MediaProbe.h"
#include "RunOutcome.h"
#include "platform/ApplicationRunner.h"
#include "platform/FileStatus.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class FileHandle;
class LogView;
class ProgressIndicator;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;
class Task;

// The first progress token in the chunk, such as "[45.2%]", or nothing.
std::optional<QString> parseString(const QString &chunk);

// The one controller: it holds the window's controls, runs the encoding job and answers the
// window's actions.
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
    std::unique_ptr<Task> EncodeTask;

    QWidget *window() const { return m_window; }
    void setWindow(QWidget *window) { m_window = window; }

    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    void applicationWillTerminate() override;

    void resolveLocations();
    void startEncoding(const QString &videoPath, const QString &outputPath);
    void copyData(FileHandle readHandle, MainThread mainThread);
    void finishedTask(const Notification &notification);
    void refreshLog(const QString &chunk);
    void finishEncoding();
    // Each file on its own; returns a line for every file that is still there.
    QStringList removeWorkFiles();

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
    // After the finish alert has been dismissed and the window is Idle again.
    void encodingFinished();
    // After the reader has delivered the last chunk of a job's output (end of file).
    void outputEnded();

private:
    // What the finish alert needs to know about the latest run, beyond the job's own fields.
    struct RunRecord
    {
        bool started = true;
        bool stopPressed = false;
        QString outputPath;
        FileStatus outputBefore;
        MediaFacts video;
    };

    void endRunEarly(const QString &reason);
    QString scriptPath() const;
    JobLocations locations() const;
    // Why a job with these paths would lose a file of the user's, or nothing when it would not.
    QString refusalOf(const QString &videoPath, const QString &outputPath) const;
    void openInto(QLineEdit *field);
    // The path fields as the job reads them.
    QString videoPath() const;
    QString outputPath() const;
    void showRunning();
    void showIdle();
    void showProgressInTitle();
    RunOutcome::Facts runFacts() const;
    void announceIfUnseen(const QString &message, const QString &informativeText);

    QPointer<QWidget> m_window;
    MainThread m_mainThread;
    NotificationCenter::Token m_taskObserver = 0;
    bool m_startedJob = false;
    bool m_jobRunning = false;
    RunRecord m_run;
};
