#include "window/AppDelegate.h"

#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/ProgressDetails.h"
#include "job/StartCheck.h"
#include "job/WorkFiles.h"
#include "platform/Alert.h"
#include "platform/DesktopAttention.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/LogView.h"
#include "platform/NumberReading.h"
#include "platform/Paths.h"
#include "platform/ProgressIndicator.h"
#include "platform/SystemLog.h"
#include "platform/Task.h"
#include "platform/TypedPath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

std::optional<QString> parseString(const QString &chunk)
{
    // The leftmost match of \[\S+%] with a greedy \S+, found in one pass: within each run of
    // non-whitespace only its first '[' and its last "%]" can form the match, so no
    // backtracking is needed and a long run of brackets costs no more than any other text.
    const qsizetype size = chunk.size();
    qsizetype runStart = 0;
    while (runStart < size) {
        while (runStart < size && chunk[runStart].isSpace())
            ++runStart;
        qsizetype runEnd = runStart;
        qsizetype firstBracket = -1;
        qsizetype lastPercent = -1;
        while (runEnd < size && !chunk[runEnd].isSpace()) {
            const char16_t c = chunk[runEnd].unicode();
            if (c == u'[' && firstBracket < 0)
                firstBracket = runEnd;
            else if (c == u']' && runEnd > runStart && chunk[runEnd - 1] == QLatin1Char('%'))
                lastPercent = runEnd - 1;
            ++runEnd;
        }
        if (firstBracket >= 0 && lastPercent >= firstBracket + 2) {
            const QString token = chunk.mid(firstBracket, lastPercent + 2 - firstBracket);
            systemLog(token);
            return token;
        }
        runStart = runEnd;
    }
    return std::nullopt;
}

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    LogTextView->setGrammarCheckingEnabled(false);
    LogTextView->setContinuousSpellCheckingEnabled(false);
    StopBtn->setEnabled(false);
    LogTextView->setReadOnly(true);
    progress->setIndeterminate(false);
    progress->setDoubleValue(0);
    progress->displayIfNeeded();
    resolveLocations();
    // The title repeats the bar's text, at the pace the bar shows it.
    connect(progress, &ProgressIndicator::textShown, this, &AppDelegate::showProgressInTitle);
    showProgressInTitle();
    // The title and the list repeat the bar's text, at the pace the bar shows it.
    connect(progress, &ProgressIndicator::textShown, this, [this] {
        showProgressInTitle();
        if (m_batchGoesOn)
            m_queue->setProgress(progress->doubleValue());
    });
    // Asked while the user still names the output, so Start need not wait for ffprobe.
    m_videoFacts.setFfmpegPath(ffmpegPath);
    connect(VideoTxt, &QLineEdit::textChanged, this,
            [this] { m_videoFacts.prefetch(videoPath()); });
    if (m_queue)
        connect(m_queue, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    for (int row = first; row <= last; ++row)
                        m_videoFacts.prefetch(m_queue->videoPath(row));
                });
}

void AppDelegate::resolveLocations()
{
    // A missing program keeps the path where it was expected, so bash's message names it.
    const auto resource = [](const QString &name) {
        return Paths::pathForResource(name).value_or(Paths::resourceDirectory() + QLatin1Char('/') +
                                                     name);
    };
    x264Path = resource(QStringLiteral("x264"));
    ffmpegPath = resource(QStringLiteral("ffmpeg"));
#ifdef Q_OS_MACOS
    afconvertPath = QStringLiteral("/usr/bin/afconvert");
#else
    afconvertPath = resource(QStringLiteral("afconvert"));
#endif
    bashPath = QStringLiteral("/bin/bash");
    homePath = Paths::homeDirectory();
    tempWavPath = homePath + QStringLiteral("/temp.wav");
    tempAacPath = homePath + QStringLiteral("/temp.m4a");
    tempVideoPath = homePath + QStringLiteral("/temp.mp4");
}

void AppDelegate::startEncoding(const QString &videoPath, const QString &outputPath)
{
    m_startedJob = true;
    auto run = std::make_unique<EncodingRun>(locations(), videoPath, outputPath,
                                             m_videoFacts.known(videoPath));
    EncodingRun *started = run.get();
    m_runs.push_back(std::move(run));
    m_latestRun = started;
    m_finishAlertDismissed = false;
    m_finishHandled = false;
    connect(started, &EncodingRun::chunkRead, this, &AppDelegate::refreshLog);
    connect(started, &EncodingRun::outputEnded, this, &AppDelegate::outputEnded);
    connect(started, &EncodingRun::bashEnded, this, [this, started] {
        if (started == m_latestRun)
            finishedTask();
    });
    connect(started, &EncodingRun::over, this, [this, started] { runIsOver(started); });
    connect(started, &EncodingRun::launched, this, [this, started] {
        if (started == m_latestRun)
            EncodeTask = started->task();
    });
    EncodeTask = nullptr;
    started->start();
}

void AppDelegate::finishedTask()
{
    // Queued: the alert's own event loop must not run inside the run's report.
    QMetaObject::invokeMethod(this, &AppDelegate::finishEncoding, Qt::QueuedConnection);
}

void AppDelegate::runIsOver(EncodingRun *run)
{
    // The latest run stays, so Stop can still ask it; an older one has nothing more to say.
    std::erase_if(m_runs, [&](std::unique_ptr<EncodingRun> &held) {
        if (held.get() != run || run == m_latestRun)
            return false;
        held.release()->deleteLater();
        return true;
    });
    if (run != m_latestRun)
        return;
    if (m_batchGoesOn) {
        // The next video waits until this one's end has been marked in the list.
        if (m_finishHandled)
            QMetaObject::invokeMethod(this, &AppDelegate::startNextVideo, Qt::QueuedConnection);
        return;
    }
    if (m_finishAlertDismissed) {
        showIdle();
        emit encodingFinished();
    }
}

std::optional<double> AppDelegate::encodeProgressIn(const QString &chunk, QString *details)
{
    const std::optional<QString> token = parseString(chunk);
    if (!token)
        return std::nullopt;
    const qsizetype at = chunk.indexOf(*token);
    const qsizetype lineStart =
        std::max(chunk.lastIndexOf(u'\n', at), chunk.lastIndexOf(u'\r', at));
    if (QStringView(chunk).mid(lineStart + 1, at - lineStart - 1).contains(u"indexing input file"))
        return std::nullopt;
    *details = speedAndRemaining(chunk, *token);
    return doubleValue(QStringView(*token).mid(1, token->size() - 3));
}

void AppDelegate::refreshLog(const QString &chunk)
{
    LogTextView->append(chunk);
    QString details;
    // Within a run the bar only moves forward: a chunk without a token keeps what it shows.
    if (const std::optional<double> value = encodeProgressIn(chunk, &details);
        value && *value >= progress->doubleValue()) {
        progress->setDoubleValue(*value);
        progress->setDetailText(details);
    }
    emit logRefreshed(chunk);
}

void AppDelegate::finishEncoding()
{
    EncodingRun *run = m_latestRun;
    const RunOutcome outcome(run->facts());
    if (!outcome.logNote().isEmpty())
        refreshLog(outcome.logNote() + u'\n');
    if (outcome.kind() == RunOutcome::Kind::Done) {
        progress->setDoubleValue(100);
        progress->setDetailText({});
    }
    // The run's last value shows now, not a tenth of a second after its alert has opened.
    progress->displayIfNeeded();
    m_finishHandled = true;
    if (run->wasRefusedAsBusy()) {
        // Another window took the work files between Start's look and the run's own: the same
        // refusal as when Start sees it, and a batch pauses.
        if (m_batchGoesOn)
            m_queue->markFailed(EncodingRun::busyText());
        m_batchGoesOn = false;
        m_jobRunning = false;
        showProgressInTitle();
        showRefusal(EncodingRun::busyText());
    } else if (m_batchGoesOn) {
        m_queue->markFinished(run->facts());
        // Stop ends this video and pauses the list; Start goes on with the next one.
        if (!run->facts().stopPressed) {
            if (run->isOver())
                QMetaObject::invokeMethod(this, &AppDelegate::startNextVideo, Qt::QueuedConnection);
            return;
        }
        m_batchGoesOn = false;
        m_jobRunning = false;
        showProgressInTitle();
        showFinishAlert(m_queue->batchSummary(), false);
    } else {
        m_jobRunning = false;
        showProgressInTitle();
        showFinishAlert(outcome.informativeText(), outcome.kind() == RunOutcome::Kind::Failed);
    }
    if (run != m_latestRun)
        return;
    m_finishAlertDismissed = true;
    if (!run->isOver()) {
        showStopping();
        return;
    }
    showIdle();
    emit encodingFinished();
}

void AppDelegate::showFinishAlert(const QString &informativeText, bool failed)
{
    const QString message = tr("Mission is completed or terminated!");
    announceIfUnseen(message, informativeText);
    Alert alert;
    alert.setAlertStyle(failed ? Alert::Style::Warning : Alert::Style::Informational);
    alert.setMessageText(message);
    alert.setInformativeText(informativeText);
    alert.addButtonWithTitle(tr("OK"));
    alert.runModal(m_window);
}

void AppDelegate::announceIfUnseen(const QString &message, const QString &informativeText)
{
    if (!m_window || m_window->isActiveWindow())
        return;
    DesktopAttention::requestFor(m_window);
    DesktopAttention::notify(message, informativeText);
}

void AppDelegate::showRunning()
{
    m_jobRunning = true;
    StartBtn->setText(tr("Running..."));
    // Stop is enabled and focused before Start is disabled: a disabled Start would hand its
    // focus on to Save Log…, and a second press of Space would open a panel mid-encode.
    StopBtn->setEnabled(true);
    StopBtn->setFocus();
    StartBtn->setEnabled(false);
    showProgressInTitle();
}

void AppDelegate::showStopping()
{
    // Start waits for the last program of the run, so a new run never meets its work files.
    StartBtn->setText(tr("Stopping\u2026"));
    StartBtn->setEnabled(false);
    StopBtn->setEnabled(false);
}

void AppDelegate::showIdle()
{
    StartBtn->setText(tr("Start"));
    StartBtn->setEnabled(true);
    StopBtn->setEnabled(false);
    StartBtn->setFocus();
    showProgressInTitle();
}

void AppDelegate::showProgressInTitle()
{
    if (!m_window)
        return;
    const QString name = QGuiApplication::applicationDisplayName();
    QString title = name;
    if (m_jobRunning) {
        title = progress->percentText() + QStringLiteral(" \u2013 ") + name;
        if (m_batchGoesOn)
            title.prepend(m_queue->batchCounter() + QStringLiteral(" \u00b7 "));
    }
    m_window->setWindowTitle(title);
}

QString AppDelegate::videoPath() const
{
    return typedPath(VideoTxt->text(), homePath);
}

QString AppDelegate::outputPath() const
{
    return typedPath(OutputTxt->text(), homePath);
}

QStringList AppDelegate::removeWorkFiles()
{
    return WorkFiles(locations()).remove();
}

bool AppDelegate::applicationShouldTerminate()
{
    // Between two videos of a batch the conversion goes on too.
    if (!m_batchGoesOn && (!m_latestRun || m_latestRun->hasBashEnded()))
        return true;
    Alert alert;
    alert.setAlertStyle(Alert::Style::Warning);
    alert.setMessageText(tr("A conversion is running. Stop it and quit?"));
    alert.addButtonWithTitle(tr("Cancel"));
    alert.addButtonWithTitle(tr("Stop and Quit"));
    return alert.runModal(m_window) == 1;
}

void AppDelegate::applicationWillTerminate()
{
    // Opening and closing the window must never delete files of the user's own that happen to
    // carry the work files' names.
    if (!m_startedJob)
        return;
    // Nothing of any run may outlive the application, nor write a work file after its removal.
    std::vector<EncodingRun *> going;
    for (const auto &run : m_runs) {
        if (!run->isOver()) {
            run->terminate();
            going.push_back(run.get());
        }
    }
    QElapsedTimer grace;
    grace.start();
    for (EncodingRun *run : going) {
        const int left = std::max<qint64>(0, Task::groupGraceMilliseconds - grace.elapsed());
        if (!run->waitUntilGroupExit(int(left))) {
            run->kill();
            run->waitUntilGroupExit(-1);
        }
    }
    for (const auto &run : m_runs)
        run->releaseWorkLock();
    // Another program's run may be using the work files now; they are its, not ours to remove.
    const WorkFiles workFiles(locations());
    if (workFiles.inUseElsewhere())
        return;
    // What a run ended here just now left behind is ours, whatever a program put in place.
    if (!going.empty())
        workFiles.noteOwn();
    workFiles.remove(true);
}

void AppDelegate::openInto(QLineEdit *field)
{
    OpenPanel panel;
    panel.setCanChooseDirectories(false);
    panel.setCanCreateDirectories(false);
    panel.setCanChooseFiles(true);
    panel.beginWithCompletionHandler(m_window, [field = QPointer<QLineEdit>(field)](
                                                   PanelResult result, const QStringList &paths) {
        if (result == PanelResult::OK && field && !paths.isEmpty())
            field->setText(paths.first());
    });
}

void AppDelegate::OpenVideo()
{
    openInto(VideoTxt);
}

void AppDelegate::OpenAudio()
{
    openInto(AudioTxt);
}

void AppDelegate::OpenOutput()
{
    // A batch's outputs take the videos' names, so the user chooses their folder.
    if (isListShown()) {
        OpenPanel panel;
        panel.setCanChooseDirectories(true);
        panel.setCanChooseFiles(false);
        panel.setDirectory(m_queue->outputFolder());
        panel.beginWithCompletionHandler(
            m_window, [this, field = QPointer<QLineEdit>(OutputTxt)](PanelResult result,
                                                                     const QStringList &paths) {
                if (result != PanelResult::OK || paths.isEmpty())
                    return;
                m_queue->setOutputFolder(paths.first());
                if (field)
                    field->setText(paths.first());
            });
        return;
    }
    SavePanel panel;
    panel.setNameFieldStringValue(QStringLiteral("new.flv"));
    panel.setDirectory(Paths::existingUserFolderOrHome(Paths::UserFolder::Movies));
    panel.beginWithCompletionHandler(m_window, [field = QPointer<QLineEdit>(OutputTxt)](
                                                   PanelResult result, const QString &path) {
        if (result == PanelResult::OK && field)
            field->setText(path);
    });
}

void AppDelegate::Start()
{
    if (isListShown()) {
        startBatch();
        return;
    }
    const QString refusal = VideoTxt->text().isEmpty() || OutputTxt->text().isEmpty()
                                ? tr("Please input correct path! ")
                                : startRefusal(locations(), videoPath(), outputPath());
    if (!refusal.isEmpty()) {
        showRefusal(refusal);
        return;
    }
    if (!mayStartRuns())
        return;
    showRunning();
    // A new run starts from nothing: its bar only moves forward from here.
    progress->setDoubleValue(0);
    progress->setDetailText({});
    showProgressInTitle();
    startEncoding(videoPath(), outputPath());
}

void AppDelegate::showRefusal(const QString &reason)
{
    Alert alert;
    alert.setMessageText(tr("Error"));
    alert.setInformativeText(reason);
    alert.addButtonWithTitle(tr("OK"));
    alert.runModal(m_window);
}

bool AppDelegate::mayStartRuns()
{
    const WorkFiles workFiles(locations());
    if (workFiles.inUseElsewhere()) {
        showRefusal(EncodingRun::busyText());
        return false;
    }
    for (const QString &path : workFiles.foreign()) {
        if (!userAllowsReplacing(path))
            return false;
    }
    return true;
}

bool AppDelegate::isListShown() const
{
    return m_queue && m_queue->rowCount() > 1;
}

void AppDelegate::startBatch()
{
    if (m_queue->nextWaitingRow() < 0) {
        showRefusal(tr("No video in the list is waiting to be converted."));
        return;
    }
    if (const QString refusal = homeFolderRefusal(locations()); !refusal.isEmpty()) {
        showRefusal(refusal);
        return;
    }
    if (!mayStartRuns())
        return;
    // After a Stop the batch goes on where it paused.
    if (!m_queue->batchIsRunning())
        m_queue->beginBatch();
    m_batchGoesOn = true;
    showRunning();
    startNextVideo();
}

void AppDelegate::startNextVideo()
{
    if (!m_batchGoesOn)
        return;
    for (;;) {
        m_queue->renameTakenOutputs();
        const int row = m_queue->nextWaitingRow();
        if (row < 0) {
            finishBatch();
            return;
        }
        const QString video = m_queue->videoPath(row);
        const QString output = m_queue->outputPath(row);
        m_queue->markConverting(row);
        refreshLog(QStringLiteral("=== %1 \u2192 %2\n").arg(video, output));
        if (const QString refusal = startRefusal(locations(), video, output); !refusal.isEmpty()) {
            refreshLog(refusal + u'\n');
            m_queue->markFailed(refusal);
            continue;
        }
        progress->setDoubleValue(0);
        progress->setDetailText({});
        showProgressInTitle();
        startEncoding(video, output);
        return;
    }
}

void AppDelegate::finishBatch()
{
    m_batchGoesOn = false;
    m_jobRunning = false;
    const QString summary = m_queue->batchSummary();
    m_queue->endBatch();
    showProgressInTitle();
    // The summary always begins with "Done: n of m", so a batch's alert is never a warning.
    showFinishAlert(summary, false);
    m_finishAlertDismissed = true;
    showIdle();
    emit encodingFinished();
}

QString AppDelegate::scriptPath() const
{
    return locations().scriptPath();
}

JobLocations AppDelegate::locations() const
{
    return {x264Path, ffmpegPath,  afconvertPath, bashPath,
            homePath, tempWavPath, tempAacPath,   tempVideoPath};
}

bool AppDelegate::userAllowsReplacing(const QString &path)
{
    const QString home = homePath + u'/';
    const QString name = path.startsWith(home) ? QStringLiteral("~/") + path.mid(home.size())
                                               : QDir::toNativeSeparators(path);
    Alert alert;
    alert.setAlertStyle(Alert::Style::Warning);
    alert.setMessageText(
        tr("%1 already exists and Reelpress uses that name for its work. Replace it?").arg(name));
    alert.addButtonWithTitle(tr("Cancel"));
    alert.addButtonWithTitle(tr("Replace"));
    return alert.runModal(m_window) == 1;
}

void AppDelegate::Stop()
{
    if (m_latestRun)
        m_latestRun->stop();
}

void AppDelegate::SaveLog()
{
    SavePanel panel;
    panel.setNameFieldStringValue(QStringLiteral("log.txt"));
    panel.setDirectory(Paths::existingUserFolderOrHome(Paths::UserFolder::Desktop));
    panel.beginWithCompletionHandler(m_window, [this](PanelResult result, const QString &path) {
        if (result != PanelResult::OK)
            return;
        const Files::Result written = Files::writeBytesAtomically(path, LogTextView->utf8());
        if (written.ok)
            return;
        // The user must not believe a log is saved that is not.
        Alert alert;
        alert.setMessageText(tr("The log could not be saved."));
        alert.setInformativeText(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), written.error));
        alert.addButtonWithTitle(tr("OK"));
        alert.runModal(m_window);
    });
}
