/*
 * Runs encodes from a terminal: it checks the options, hands the videos to a scheduler and turns
 * the scheduler's signals into lines on standard error and exit statuses. Checks that fail return
 * before a queue or scheduler exists. After them, exec() wires the signals, posts the start and
 * enters the event loop, which finish() ends. Encoder output arrives in chunks that go to the log
 * and then to the progress display. The signal handlers share the current row, its percentage and
 * details, and two flags, interrupted and not converted, from which the final status is chosen.
 */
#include "window/ConsoleJob.h"

#include "batch/BatchScheduler.h"
#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/StartCheck.h"
#include "job/WorkFiles.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"
#include "window/AppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

ConsoleJob::ConsoleJob(Options options) : m_options(std::move(options)) {}

// Defined here because the header only forward-declares the classes its pointers delete. Of those
// three, the signal handler goes first, then the scheduler it calls, then the queue the scheduler
// points to.
ConsoleJob::~ConsoleJob() = default;

JobLocations ConsoleJob::locations() const
{
    // A relative work folder is resolved against the current directory.
    return JobLocations::inFolder(m_options.workFolder.isEmpty()
                                      ? Paths::homeDirectory()
                                      : QFileInfo(m_options.workFolder).absoluteFilePath());
}

void ConsoleJob::say(const QString &line)
{
    // A redrawn progress line has no line end of its own, so one is written first; otherwise the
    // message would be appended to the progress text.
    if (m_progressLineOpen) {
        std::fputs("\n", stderr);
        m_progressLineOpen = false;
    }
    std::fputs(qPrintable(line + u'\n'), stderr);
    std::fflush(stderr);
}

void ConsoleJob::log(const QString &text)
{
    // Without a named log the file is never opened and the text is dropped. No line end is added,
    // so callers supply their own where they need one.
    if (m_log.isOpen())
        m_log.write(text.toUtf8());
}

QString ConsoleJob::videoName(int row) const
{
    // A negative row stands for a video run outside the list, so its name comes from the options;
    // value(0) gives an empty name rather than failing if there are none.
    return QFileInfo(row >= 0 ? m_queue->videoPath(row) : m_options.videos.value(0)).fileName();
}

QString ConsoleJob::jsonLine(const QString &state, const QString &outcome) const
{
    QJsonObject object{{QStringLiteral("video"), videoName(m_row)},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("percentage"), m_percentage}};
    // "98.35 fps, 0:00:12 left" as x264 gives them.
    const QStringList parts = m_details.split(QStringLiteral(", "));
    // "98.35 fps, 0:00:12 left" splits into two parts, whose first words give fps 98.35 and left
    // "0:00:12". Details of any other shape leave both keys out.
    if (!m_details.isEmpty() && parts.size() == 2) {
        object.insert(QStringLiteral("fps"), parts[0].section(u' ', 0, 0).toDouble());
        object.insert(QStringLiteral("left"), parts[1].section(u' ', 0, 0));
    }
    if (!outcome.isEmpty())
        object.insert(QStringLiteral("outcome"), outcome);
    // The compact form contains no line breaks, so say() puts each object on one line for a reader
    // that parses line by line.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void ConsoleJob::showProgress(const QString &chunk)
{
    QString details;
    const std::optional<double> value = AppDelegate::encodeProgressIn(chunk, &details);
    // Chunks without a progress figure are skipped, and so are figures below the last one, so the
    // percentage never goes back within a run. After 42.5, a 42.4 is dropped and another 42.5
    // passes.
    if (!value || *value < m_percentage)
        return;
    // Stored before the time check below, so a report that is not shown still counts when the next
    // line is built.
    m_percentage = *value;
    m_details = details;
    // At the pace a person reads, and a program needs no more.
    if (m_sinceProgress.isValid() && m_sinceProgress.elapsed() < 100)
        return;
    m_sinceProgress.start();
    if (m_options.progress == Progress::Json) {
        say(jsonLine(QStringLiteral("converting")));
        return;
    }
    // Redrawing relies on terminal control codes, so when standard error goes to a file or pipe no
    // progress is written there.
    if (m_options.progress != Progress::Terminal || !::isatty(STDERR_FILENO))
        return;
    const QString counter = m_row >= 0 ? m_queue->batchCounter() + u' ' : QString();
    const QString line = QStringLiteral("%1%2  %3%%4")
                             .arg(counter, videoName(m_row))
                             .arg(m_percentage, 0, 'f', 1)
                             .arg(details.isEmpty() ? QString() : QStringLiteral("  ") + details);
    // One line redrawn in place: back to its start, the line, the rest of the old one cleared.
    std::fputs(qPrintable(QStringLiteral("\r") + line + QStringLiteral("\x1b[K")), stderr);
    std::fflush(stderr);
    m_progressLineOpen = true;
}

void ConsoleJob::runEnded(const RunOutcome::Facts &facts, int row)
{
    const RunOutcome outcome(facts);
    if (!outcome.logNote().isEmpty())
        log(outcome.logNote() + u'\n');
    // A stopped run counts as not converted too, not just a failed one.
    if (outcome.kind() != RunOutcome::Kind::Done)
        m_anyNotConverted = true;
    const QString sentence = videoName(row) + QStringLiteral(": ") + outcome.informativeText();
    if (m_options.progress == Progress::Json) {
        const QString state = outcome.kind() == RunOutcome::Kind::Done ? QStringLiteral("done")
                              : outcome.kind() == RunOutcome::Kind::Stopped
                                  ? QStringLiteral("stopped")
                                  : QStringLiteral("failed");
        // The last progress report may have stopped short of 100, so a finished run is set to it;
        // a failed or stopped one keeps the percentage it reached.
        if (outcome.kind() == RunOutcome::Kind::Done)
            m_percentage = 100;
        // Cleared so that the closing object carries no leftover speed or remaining time.
        m_details.clear();
        say(jsonLine(state, outcome.informativeText()));
    } else {
        say(sentence);
    }
}

void ConsoleJob::finish(int status)
{
    // The scheduler is shut down while the event loop still runs; the exit status then becomes the
    // return value of exec().
    m_scheduler->shutDown();
    QCoreApplication::exit(status);
}

int ConsoleJob::exec()
{
    const JobLocations where = locations();
    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        // Appending keeps what earlier jobs wrote to the same log.
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            say(tr("Could not open the log %1: %2").arg(m_options.logPath, m_log.errorString()));
            return someFailedStatus;
        }
    }
    if (!m_options.workFolder.isEmpty() && !QFileInfo(where.homePath).isDir()) {
        say(tr("The work folder %1 does not exist.").arg(where.homePath));
        return someFailedStatus;
    }
    if (!m_options.outputFolder.isEmpty() && !QFileInfo(m_options.outputFolder).isDir()) {
        say(tr("The output folder %1 does not exist.").arg(m_options.outputFolder));
        return someFailedStatus;
    }
    if (const QString refusal = homeFolderRefusal(where); !refusal.isEmpty()) {
        say(refusal);
        return someFailedStatus;
    }
    // Nobody is there to ask about a file of the user's at a work file's name: it stays.
    const WorkFiles workFiles(where);
    if (workFiles.inUseElsewhere()) {
        say(EncodingRun::busyText());
        return someFailedStatus;
    }
    if (const QStringList foreign = workFiles.foreign(); !foreign.isEmpty()) {
        say(tr("%1 already exists and Reelpress uses that name for its work; move it, or name "
               "another work folder with --work-folder.")
                .arg(foreign.first()));
        return someFailedStatus;
    }
    // A named output selects the single run, which bypasses the list and takes the first video, so
    // the options must then hold at least one.
    const bool single = !m_options.output.isEmpty();
    if (single) {
        const QString output = QFileInfo(m_options.output).absoluteFilePath();
        QString refusal = startRefusal(where, m_options.videos.first(), output);
        // exists() follows links and is false for one whose target is missing, so isSymLink() is
        // asked as well; a dangling link also counts as a file in the way.
        if (refusal.isEmpty() && (QFileInfo::exists(output) || QFileInfo(output).isSymLink()))
            refusal = tr("%1 already exists; Reelpress replaces no file without asking.")
                          .arg(QDir::toNativeSeparators(output));
        if (!refusal.isEmpty()) {
            say(refusal);
            return someFailedStatus;
        }
        m_options.output = output;
    }

    m_queue = std::make_unique<VideoQueue>(
        where.jobFiles(), m_options.outputFolder.isEmpty()
                              ? Paths::existingUserFolderOrHome(Paths::UserFolder::Movies)
                              : QFileInfo(m_options.outputFolder).absoluteFilePath());
    m_scheduler = std::make_unique<BatchScheduler>();
    m_scheduler->setQueue(m_queue.get());
    m_scheduler->setLocations(where);
    connect(m_scheduler.get(), &BatchScheduler::chunkRead, this, [this](const QString &chunk) {
        log(chunk);
        showProgress(chunk);
    });
    connect(m_scheduler.get(), &BatchScheduler::note, this, [this](const QString &line) {
        log(line);
        // The reason a row cannot run is said where the person looks.
        if (!line.startsWith(QStringLiteral("=== ")))
            say(line.trimmed());
    });
    connect(m_scheduler.get(), &BatchScheduler::runStarting, this, [this](int row) {
        m_row = row;
        // Without this reset, a run after one that reached 100 would have its lower figures
        // dropped by showProgress(). Invalidating the timer lets the first report through at once.
        m_percentage = 0;
        m_details.clear();
        m_sinceProgress.invalidate();
    });
    connect(m_scheduler.get(), &BatchScheduler::runEnded, this, &ConsoleJob::runEnded);
    connect(m_scheduler.get(), &BatchScheduler::refused, this, [this](const QString &reason) {
        say(reason);
        m_anyNotConverted = true;
    });
    connect(m_scheduler.get(), &BatchScheduler::batchEnded, this, [this](const QString &summary) {
        // With a single row, the sentence from runEnded() has already said everything.
        if (m_queue->rowCount() > 1)
            say(m_options.progress == Progress::Json ? jsonLine(QStringLiteral("ended"), summary)
                                                     : summary);
    });
    connect(m_scheduler.get(), &BatchScheduler::stateChanged, this,
            [this](BatchScheduler::State state) {
                // Paused ends the job as Idle does, since nobody is there to resume it.
                if (state != BatchScheduler::State::Idle && state != BatchScheduler::State::Paused)
                    return;
                // Deferred, so that the report that brought the end has returned.
                const int status = m_interrupted       ? interruptedStatus
                                   : m_anyNotConverted ? someFailedStatus
                                                       : 0;
                QMetaObject::invokeMethod(
                    this, [this, status] { finish(status); }, Qt::QueuedConnection);
            });
    // Ctrl+C or a logout stops the job as Stop does; the work files go with it.
    m_signals = std::make_unique<TerminationSignals>([this](int) {
        // Set before stop(), so that the state change it leads to picks 130. The interruption is
        // tested first there because a stopped run also sets the not-converted flag, which alone
        // would give 1.
        m_interrupted = true;
        // With nothing running there is no run to stop, so the job is finished directly.
        if (m_scheduler->state() == BatchScheduler::State::Idle ||
            m_scheduler->state() == BatchScheduler::State::Paused)
            finish(interruptedStatus);
        else
            m_scheduler->stop();
    });

    if (single) {
        // Posted rather than called, so the run starts inside the event loop entered below;
        // QCoreApplication::exit() has no effect before that loop runs.
        QMetaObject::invokeMethod(
            this, [this] { m_scheduler->startSingle(m_options.videos.first(), m_options.output); },
            Qt::QueuedConnection);
    } else {
        m_queue->addVideos(m_options.videos);
        // Rows can be marked failed as soon as they are added. Their reasons are given here and
        // the final status becomes 1 even if the other rows convert.
        for (int row = 0; row < m_queue->rowCount(); ++row) {
            if (m_queue->state(row) == VideoQueue::State::Failed) {
                say(QStringLiteral("%1: %2").arg(videoName(row), m_queue->failureReason(row)));
                m_anyNotConverted = true;
            }
        }
        // With no row waiting, no batch is started and the event loop is not entered, as nothing
        // would end it.
        if (m_queue->nextWaitingRow() < 0)
            return someFailedStatus;
        QMetaObject::invokeMethod(
            this, [this] { m_scheduler->startBatch(); }, Qt::QueuedConnection);
    }
    return QCoreApplication::exec();
}
