#include "window/AppDelegate.h"

#include "batch/BatchScheduler.h"
#include "batch/QueueRecord.h"
#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/ProgressDetails.h"
#include "job/StartCheck.h"
#include "job/WorkFiles.h"
#include "platform/Alert.h"
#include "platform/DesktopAttention.h"
#include "platform/DesktopFiles.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/LauncherProgress.h"
#include "platform/LogView.h"
#include "platform/NumberReading.h"
#include "platform/Paths.h"
#include "platform/ProgressIndicator.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemLog.h"
#include "platform/Task.h"
#include "platform/TypedPath.h"

#include <QDir>
#include <QFileInfo>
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

AppDelegate::AppDelegate()
    : m_scheduler(std::make_unique<BatchScheduler>()),
      m_sleepInhibitor(std::make_unique<SleepInhibitor>()),
      m_launcherProgress(std::make_unique<LauncherProgress>())
{
    BatchScheduler *scheduler = m_scheduler.get();
    connect(scheduler, &BatchScheduler::chunkRead, this, &AppDelegate::refreshLog);
    connect(scheduler, &BatchScheduler::note, this, &AppDelegate::addNote);
    connect(scheduler, &BatchScheduler::outputEnded, this, &AppDelegate::outputEnded);
    connect(scheduler, &BatchScheduler::runStarting, this, &AppDelegate::runStarting);
    connect(scheduler, &BatchScheduler::launched, this, [this] {
        m_latestTask = m_scheduler->currentRun()->task();
        EncodeTask = m_latestTask.get();
    });
    connect(scheduler, &BatchScheduler::runEnded, this, &AppDelegate::runEnded);
    connect(scheduler, &BatchScheduler::refused, this, [this](const QString &reason) {
        queueAlert({reason, true, true, {}});
    });
    // The alert of a batch sums it up, and begins with "Done: n of m", so it is never a warning.
    connect(scheduler, &BatchScheduler::batchPaused, this,
            [this](const QString &summary) { finishedTask(summary, false); });
    connect(scheduler, &BatchScheduler::batchEnded, this,
            [this](const QString &summary) { finishedTask(summary, false); });
    connect(scheduler, &BatchScheduler::stateChanged, this, &AppDelegate::showState);
    // The session stays awake while something converts, and may sleep once it ends or pauses.
    connect(scheduler, &BatchScheduler::stateChanged, this, [this](BatchScheduler::State state) {
        m_sleepInhibitor->setInhibited(state != BatchScheduler::State::Idle &&
                                       state != BatchScheduler::State::Paused);
    });
    connect(scheduler, &BatchScheduler::stopAfterCurrentChanged, this, &AppDelegate::showStopAfter);
}

AppDelegate::~AppDelegate()
{
    // What the scheduler says as it goes must not reach the members that have gone before it.
    m_scheduler->disconnect(this);
}

void AppDelegate::setVideoQueue(VideoQueue *queue)
{
    m_queue = queue;
    m_scheduler->setQueue(queue);
    connect(queue, &VideoQueue::batchRunningChanged, this, [this](bool running) {
        if (running)
            m_batchRunMilliseconds = 0;
        showStopAfter();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    LogTextView->setGrammarCheckingEnabled(false);
    LogTextView->setContinuousSpellCheckingEnabled(false);
    StopBtn->setEnabled(false);
    if (StopAfterBtn)
        connect(StopAfterBtn, &QPushButton::toggled, m_scheduler.get(),
                &BatchScheduler::setStopAfterCurrent);
    showStopAfter();
    LogTextView->setReadOnly(true);
    progress->setIndeterminate(false);
    progress->setDoubleValue(0);
    progress->displayIfNeeded();
    resolveLocations();
    m_scheduler->setLocations(locations());
    connect(LogTextView, &LogView::screenUpdated, progress, &ProgressIndicator::showIfDue);
    // The title and the list repeat the bar's text, at the pace the bar shows it.
    connect(progress, &ProgressIndicator::textShown, this, [this] {
        showProgressInTitle();
        if (m_queue && m_scheduler->currentRow() >= 0)
            m_queue->setProgress(m_runPercentage);
    });
    showProgressInTitle();
    // Asked while the user still names the output, so Start need not wait for ffprobe.
    connect(VideoTxt, &QLineEdit::textChanged, this,
            [this] { m_scheduler->prefetch(videoPath()); });
    if (const QString stateFolder = Paths::stateFolder(); m_queue && !stateFolder.isEmpty()) {
        m_record = std::make_unique<QueueRecord>(m_queue, stateFolder);
        connect(m_record.get(), &QueueRecord::failed, this,
                [this](const QString &line) { addNote(line + u'\n'); });
        // Once the window shows, with the files it was opened with.
        QMetaObject::invokeMethod(this, &AppDelegate::offerLeftoverList, Qt::QueuedConnection);
    }
}

void AppDelegate::offerLeftoverList()
{
    if (!m_record->problem().isEmpty())
        showRefusal(m_record->problem());
    const QList<VideoQueue::KeptRow> rows = m_record->leftover();
    if (!rows.isEmpty()) {
        const int count = int(rows.size());
        Alert alert;
        alert.setMessageText(
            count == 1 ? tr("Reelpress ended without being quit, and 1 video was not converted. "
                            "Bring it back into the list?")
                       : tr("Reelpress ended without being quit, and %n videos were not "
                            "converted. Bring them back into the list?",
                            nullptr, count));
        constexpr int shown = 10;
        QStringList lines;
        QStringList gone;
        for (const VideoQueue::KeptRow &row : rows) {
            if (lines.size() < shown)
                lines.append(QStringLiteral("%1 \u2192 %2")
                                 .arg(QDir::toNativeSeparators(row.video),
                                      QDir::toNativeSeparators(row.output)));
            if (!QFileInfo::exists(row.video))
                gone.append(QFileInfo(row.video).fileName());
        }
        if (count > shown)
            lines.append(tr("and %n more", nullptr, count - shown));
        if (!gone.isEmpty())
            lines.append(tr("No longer there, so they would come back as Failed: %1.")
                             .arg(gone.join(tr(", "))));
        alert.setInformativeText(lines.join(u'\n'));
        alert.addButtonWithTitle(tr("OK"));
        alert.addButtonWithTitle(tr("Cancel"));
        // They wait for Start: after a crash or a logout, the user decides when a long batch runs.
        if (alert.runModal(m_window) == 0)
            emit videosRestored(rows);
    }
    m_record->keep();
}

void AppDelegate::resolveLocations()
{
    const JobLocations resolved = JobLocations::inFolder(Paths::homeDirectory());
    x264Path = resolved.x264Path;
    ffmpegPath = resolved.ffmpegPath;
    afconvertPath = resolved.afconvertPath;
    bashPath = resolved.bashPath;
    homePath = resolved.homePath;
    tempWavPath = resolved.tempWavPath;
    tempAacPath = resolved.tempAacPath;
    tempVideoPath = resolved.tempVideoPath;
}

void AppDelegate::startEncoding(const QString &videoPath, const QString &outputPath)
{
    // The location fields are the controller's; a run takes them as they are at its start.
    m_scheduler->setLocations(locations());
    m_scheduler->startSingle(videoPath, outputPath);
}

void AppDelegate::runStarting()
{
    EncodeTask = nullptr;
    m_endTold = false;
    // A new run starts from nothing: its bar only moves forward from here.
    m_runPercentage = 0;
    m_runClock.start();
    progress->setDoubleValue(barShowsBatch() ? batchPercentage() : 0);
    progress->setDetailText({});
    showState();
    showProgressInTitle();
}

void AppDelegate::runEnded(const RunOutcome::Facts &facts, int row)
{
    const RunOutcome outcome(facts);
    if (!outcome.logNote().isEmpty())
        addNote(outcome.logNote() + u'\n');
    if (outcome.kind() == RunOutcome::Kind::Done)
        m_runPercentage = 100;
    if (m_runClock.isValid())
        m_batchRunMilliseconds += m_runClock.elapsed();
    m_runClock.invalidate();
    // A batch's bar keeps the share converted: a row that failed or stopped adds nothing.
    if (row >= 0 && m_queue)
        progress->setDoubleValue(batchPercentage());
    else if (outcome.kind() == RunOutcome::Kind::Done)
        progress->setDoubleValue(100);
    // Nothing runs any more: the percentage it reached stays, its speed and time left go.
    progress->setDetailText({});
    // The run's last value shows now, not a tenth of a second after its alert has opened.
    progress->displayIfNeeded();
    if (row < 0)
        finishedTask(outcome.informativeText(), outcome.kind() == RunOutcome::Kind::Failed,
                     outcome.kind() == RunOutcome::Kind::Done ? facts.outputPath : QString());
}

void AppDelegate::finishedTask(const QString &informativeText, bool failed, const QString &output)
{
    queueAlert({informativeText, failed, false, output});
}

void AppDelegate::queueAlert(const FinishAlert &alert)
{
    m_pendingAlerts.append(alert);
    showProgressInTitle();
    // Queued: the alert's own event loop must not run inside the scheduler's report.
    QMetaObject::invokeMethod(this, &AppDelegate::finishEncoding, Qt::QueuedConnection);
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
        value && *value >= m_runPercentage) {
        m_runPercentage = *value;
        if (barShowsBatch()) {
            // The video's own speed and time left would read as the batch's.
            const double batch = batchPercentage();
            progress->setDoubleValue(batch);
            progress->setDetailText(batchTimeLeft(batch));
        } else {
            progress->setDoubleValue(*value);
            progress->setDetailText(details);
        }
        // Painted in the same pass as the log's line that brought it: now if the screen has
        // taken it already, otherwise when it does (screenUpdated).
        if (LogTextView->screenIsCurrent())
            progress->showIfDue();
    }
    emit logRefreshed(chunk);
}

void AppDelegate::finishEncoding()
{
    if (m_pendingAlerts.isEmpty())
        return;
    const FinishAlert alert = m_pendingAlerts.first();
    if (alert.refusal)
        showRefusal(alert.informativeText);
    else
        showFinishAlert(alert);
    m_pendingAlerts.removeFirst();
    if (!m_pendingAlerts.isEmpty())
        return;
    m_endTold = true;
    showState();
}

void AppDelegate::addNote(const QString &line)
{
    refreshLog(LogTextView->endsWithLineFeed() ? line : u'\n' + line);
}

void AppDelegate::showFinishAlert(const FinishAlert &finish)
{
    const QString message = tr("Mission is completed or terminated!");
    announceIfUnseen(message, finish.informativeText, finish.output);
    Alert alert;
    alert.setAlertStyle(finish.failed ? Alert::Style::Warning : Alert::Style::Informational);
    alert.setMessageText(message);
    alert.setInformativeText(finish.informativeText);
    // OK stays the first button, the one that Return and Escape press.
    alert.addButtonWithTitle(tr("OK"));
    if (!finish.output.isEmpty()) {
        alert.addButtonWithTitle(tr("Open"));
        alert.addButtonWithTitle(tr("Show in Folder"));
    }
    switch (alert.runModal(m_window)) {
    case 1:
        openOutputs({finish.output});
        break;
    case 2:
        showOutputsInFolder({finish.output});
        break;
    default:
        break;
    }
}

void AppDelegate::announceIfUnseen(const QString &message, const QString &informativeText,
                                   const QString &output)
{
    if (!m_window || m_window->isActiveWindow())
        return;
    DesktopAttention::requestFor(m_window);
    if (output.isEmpty()) {
        DesktopAttention::notify(message, informativeText);
        return;
    }
    DesktopAttention::notify(
        message, informativeText,
        {{QStringLiteral("open"), tr("Open")}, {QStringLiteral("show"), tr("Show in Folder")}},
        this, [this, output](const QString &key) {
            if (key == QLatin1String("open"))
                openOutputs({output});
            else if (key == QLatin1String("show"))
                showOutputsInFolder({output});
        });
}

QStringList AppDelegate::outputsStillThere(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QFileInfo(path).isFile())
            continue;
        showRefusal(tr("%1 is no longer there.").arg(QDir::toNativeSeparators(path)));
        return {};
    }
    return paths;
}

void AppDelegate::openOutputs(const QStringList &paths)
{
    for (const QString &path : outputsStillThere(paths)) {
        if (!DesktopFiles::open(path)) {
            showRefusal(tr("%1 could not be opened: xdg-open, which asks the desktop for the "
                           "program, could not be started.")
                            .arg(QDir::toNativeSeparators(path)));
            return;
        }
    }
}

void AppDelegate::showOutputsInFolder(const QStringList &paths)
{
    const QStringList there = outputsStillThere(paths);
    if (there.isEmpty())
        return;
    DesktopFiles::showInFolder(there, [self = QPointer<AppDelegate>(this),
                                       folder = QFileInfo(there.first()).absolutePath()] {
        if (self)
            self->showRefusal(
                tr("%1 could not be shown: no file manager answered, and xdg-open could not "
                   "be started.")
                    .arg(QDir::toNativeSeparators(folder)));
    });
}

void AppDelegate::showState()
{
    // Until its alert has been dismissed, the end of a run or a batch is not shown.
    if (!m_pendingAlerts.isEmpty())
        return;
    switch (m_scheduler->state()) {
    case BatchScheduler::State::Idle:
    case BatchScheduler::State::Paused:
        showLook(Look::Idle);
        break;
    case BatchScheduler::State::Preparing:
    case BatchScheduler::State::Running:
    case BatchScheduler::State::Between:
        showLook(Look::Running);
        break;
    case BatchScheduler::State::Ending:
        // A batch goes on with its next video; a single run is only waiting for its last
        // programs.
        showLook(m_scheduler->currentRow() >= 0 || !m_endTold ? Look::Running : Look::Stopping);
        break;
    case BatchScheduler::State::Stopping:
        showLook(m_endTold ? Look::Stopping : Look::Running);
        break;
    }
}

void AppDelegate::showLook(Look look)
{
    const Look before = m_look;
    m_look = look;
    switch (look) {
    case Look::Running:
        if (before == Look::Running)
            break;
        StartBtn->setText(tr("Running..."));
        // Stop is enabled and focused before Start is disabled: a disabled Start would hand its
        // focus on to Save Log…, and a second press of Space would open a panel mid-encode.
        StopBtn->setEnabled(true);
        StopBtn->setFocus();
        StartBtn->setEnabled(false);
        break;
    case Look::Stopping:
        // Start waits for the last program of the run, so a new run never meets its work files.
        StartBtn->setText(tr("Stopping\u2026"));
        StartBtn->setEnabled(false);
        StopBtn->setEnabled(false);
        break;
    case Look::Idle:
        StartBtn->setText(tr("Start"));
        StartBtn->setEnabled(true);
        StopBtn->setEnabled(false);
        if (before != Look::Idle)
            StartBtn->setFocus();
        break;
    }
    showStopAfter();
    showProgressInTitle();
    if (look == Look::Idle && before != Look::Idle)
        emit becameIdle();
}

void AppDelegate::showStopAfter()
{
    if (!StopAfterBtn)
        return;
    StopAfterBtn->setChecked(m_scheduler->stopsAfterCurrent());
    StopAfterBtn->setEnabled(m_look == Look::Running && m_queue && m_queue->batchIsRunning());
}

bool AppDelegate::barShowsBatch() const
{
    return m_queue && m_scheduler->currentRow() >= 0;
}

double AppDelegate::batchPercentage() const
{
    const BatchScheduler *scheduler = m_scheduler.get();
    return m_queue->batchPercentage(
        [scheduler](const QString &video) { return scheduler->knownDuration(video); },
        m_scheduler->currentRow() >= 0 ? std::optional<double>(m_runPercentage) : std::nullopt);
}

QString AppDelegate::batchTimeLeft(double percentage) const
{
    const qint64 spent = m_batchRunMilliseconds + (m_runClock.isValid() ? m_runClock.elapsed() : 0);
    if (percentage < 1 || spent < 2000)
        return {};
    const qint64 seconds = qRound64(spent / 1000.0 * (100 - percentage) / percentage);
    const QString left = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600)
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return tr("%1 left in the batch").arg(left);
}

void AppDelegate::showProgressInTitle()
{
    const bool showsProgress = m_look == Look::Running && m_pendingAlerts.isEmpty();
    // The task bar's entry shows the bar's share while the title does.
    if (showsProgress && progress)
        m_launcherProgress->show(progress->doubleValue() / 100);
    else
        m_launcherProgress->hide();
    if (!m_window)
        return;
    const QString name = QGuiApplication::applicationDisplayName();
    QString title = name;
    if (showsProgress) {
        title = progress->percentText() + QStringLiteral(" \u2013 ") + name;
        if (m_queue && m_queue->batchIsRunning())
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

bool AppDelegate::applicationShouldTerminate()
{
    if (!m_scheduler->isConverting())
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
    m_scheduler->shutDown();
    m_sleepInhibitor->setInhibited(false);
    if (!m_record)
        return;
    // A logout or a shutdown leaves the list for the next start; the user's own quit does not.
    if (m_sessionEnds)
        m_record->finish();
    else
        m_record->discard();
}

void AppDelegate::openInto(QLineEdit *field)
{
    OpenPanel panel;
    panel.setCanChooseDirectories(false);
    panel.setCanCreateDirectories(false);
    panel.setCanChooseFiles(true);
    panel.setIdentifier(QStringLiteral("audio"));
    panel.beginWithCompletionHandler(m_window, [field = QPointer<QLineEdit>(field)](
                                                   PanelResult result, const QStringList &paths) {
        if (result == PanelResult::OK && field && !paths.isEmpty())
            field->setText(paths.first());
    });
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
    panel.setIdentifier(QStringLiteral("output"));
    panel.beginWithCompletionHandler(m_window, [this, field = QPointer<QLineEdit>(OutputTxt)](
                                                   PanelResult result, const QString &path) {
        if (result != PanelResult::OK || !field)
            return;
        // The panel asks before it names a file that exists.
        m_outputConfirmedByPanel = QFileInfo::exists(path) ? path : QString();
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
    if (!mayStartRuns() || !userAllowsReplacingOutput(outputPath()))
        return;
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
    return m_queue && m_queue->isShownAsList();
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
    m_scheduler->setLocations(locations());
    m_scheduler->startBatch();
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

bool AppDelegate::userAllowsReplacingOutput(const QString &path)
{
    const QFileInfo output(path);
    // A dangling link is a file too: the mux would create the file it points to.
    if (!output.exists() && !output.isSymLink())
        return true;
    // The save panel has asked already about the file it named.
    if (path == m_outputConfirmedByPanel)
        return true;
    Alert alert;
    alert.setAlertStyle(Alert::Style::Warning);
    alert.setMessageText(tr("%1 already exists. Replace it?")
                             .arg(QDir::toNativeSeparators(output.absoluteFilePath())));
    alert.setInformativeText(tr("The conversion writes a new file in its place."));
    alert.addButtonWithTitle(tr("Cancel"));
    alert.addButtonWithTitle(tr("Replace"));
    return alert.runModal(m_window) == 1;
}

void AppDelegate::Stop()
{
    m_scheduler->stop();
}

void AppDelegate::SaveLog()
{
    SavePanel panel;
    panel.setNameFieldStringValue(QStringLiteral("log.txt"));
    panel.setDirectory(Paths::existingUserFolderOrHome(Paths::UserFolder::Desktop));
    panel.setIdentifier(QStringLiteral("log"));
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
