#pragma once

#include "job/DiskSpace.h"

#include <QCoreApplication>
#include <QString>
#include <optional>

// How a run ended, in the words of the finish alert: one of three words, then one plain sentence.
// It judges only from facts gathered when the run ended.
class RunOutcome
{
    Q_DECLARE_TR_FUNCTIONS(RunOutcome)

public:
    enum class Kind { Done, Stopped, Failed };

    struct Facts
    {
        // False when the job never ran: its script could not be written, or bash did not start.
        bool started = true;
        bool stopPressed = false;
        // bash's exit status; nothing when a signal ended it.
        std::optional<int> exitStatus;
        QString outputPath;
        // -1 when there is no file at the output path.
        qint64 outputSize = -1;
        // Whether the file at the output path was written during this run.
        bool outputWrittenThisRun = false;
        // Sizes of the work files, -1 for a missing one.
        qint64 wavSize = -1;
        qint64 aacSize = -1;
        qint64 videoSize = -1;
        // What the video states of itself, and the duration the output states.
        bool sourceHasSound = true;
        std::optional<double> sourceDuration;
        std::optional<double> outputDuration;
        // A file system of the work files or the output with hardly any room left.
        std::optional<FullDisk> fullDisk;
    };

    explicit RunOutcome(const Facts &facts);

    Kind kind() const { return m_kind; }
    QString informativeText() const { return m_text; }
    // Of a failed run: what went wrong, in a few words, as the batch summary quotes it ("no sound
    // could be taken from the video"); nothing otherwise.
    QString failureReason() const { return m_failureReason; }
    // A line for the log beyond what the programs printed, or nothing.
    QString logNote() const { return m_logNote; }

    // "812 bytes", "1.4 MB": decimal units, as file managers show them.
    static QString formattedSize(qint64 bytes);

private:
    Kind m_kind = Kind::Failed;
    QString m_text;
    QString m_failureReason;
    QString m_logNote;
};
