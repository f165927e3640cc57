#pragma once

#include "job/JobScript.h"
#include "job/RunOutcome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class BatchScheduler;
class TerminationSignals;
class VideoQueue;

// The window's job without a window: the same runs through the same scheduler, with the
// outcome sentences and the progress on standard error, and the encoders' output in a log file
// when one is named. Needs no display and no session bus.
class ConsoleJob : public QObject
{
    Q_OBJECT
public:
    enum class Progress { Terminal, Json, None };
    struct Options
    {
        QStringList videos;
        // For a single video; empty: named as the list names outputs.
        QString output;
        QString outputFolder;
        QString logPath;
        // Where the work files, the script and the lock go; empty: the home folder.
        QString workFolder;
        Progress progress = Progress::Terminal;
    };

    explicit ConsoleJob(Options options);
    ~ConsoleJob() override;

    // Converts every video, then returns the exit status: 0 when every video was converted,
    // 1 when any was not, 130 when a signal stopped the job.
    int exec();

    static constexpr int someFailedStatus = 1;
    static constexpr int interruptedStatus = 130;

private:
    JobLocations locations() const;
    void say(const QString &line);
    void log(const QString &text);
    void showProgress(const QString &chunk);
    void runEnded(const RunOutcome::Facts &facts, int row);
    void finish(int status);
    QString videoName(int row) const;
    QString jsonLine(const QString &state, const QString &outcome = {}) const;

    Options m_options;
    std::unique_ptr<VideoQueue> m_queue;
    std::unique_ptr<BatchScheduler> m_scheduler;
    std::unique_ptr<TerminationSignals> m_signals;
    QFile m_log;
    bool m_interrupted = false;
    bool m_anyNotConverted = false;
    int m_row = -1;
    double m_percentage = 0;
    QString m_details;
    QElapsedTimer m_sinceProgress;
    bool m_progressLineOpen = false;
};
