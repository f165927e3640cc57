/*
 * Runs one encoding job at a time for the window and shows its progress, from the press of Start
 * to the closing alert. Start checks the two paths, records the run in m_run and has a bash script
 * written and launched. A reader thread then passes the job's output chunk by chunk to the main
 * thread, where refreshLog feeds the log and the bar. The end of the process arrives separately,
 * as a notification that leads to finishEncoding, and a run that fails before launch is sent to
 * the same place by endRunEarly. The control pointers must be filled in before
 * applicationDidFinishLaunching, which uses them unchecked.
 */
#include "AppDelegate.h"

#include "JobScript.h"
#include "ProgressDetails.h"
#include "TypedPath.h"
#include "platform/Alert.h"
#include "platform/DesktopAttention.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/LogView.h"
#include "platform/NumberReading.h"
#include "platform/Paths.h"
#include "platform/Pipe.h"
#include "platform/ProgressIndicator.h"
#include "platform/SystemLog.h"
#include "platform/Task.h"
#include "platform/Thread.h"
#include "platform/Utf8Decoder.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Unicode White_Space, the set a regular expression's \s stands for.
bool isWhiteSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

// Returns the token with its brackets, and an empty optional when the chunk has none. Because the
// match is greedy, "[1%][2%]" without a space between comes back as one token, while "[1%] [2%]"
// gives "[1%]".
std::optional<QString> parseString(const QString &chunk)
{
    // The leftmost match of \[\S+%] with a greedy \S+, found in one pass: within each run of
    // non-whitespace only its first '[' and its last "%]" can form the match, so no
    // backtracking is needed and a long run of brackets costs no more than any other text.
    const qsizetype size = chunk.size();
    qsizetype runStart = 0;
    while (runStart < size) {
        while (runStart < size && isWhiteSpace(chunk[runStart].unicode()))
            ++runStart;
        qsizetype runEnd = runStart;
        qsizetype firstBracket = -1;
        qsizetype lastPercent = -1;
        while (runEnd < size && !isWhiteSpace(chunk[runEnd].unicode())) {
            const char16_t c = chunk[runEnd].unicode();
            // Only the first bracket of the run is kept, whereas lastPercent below is overwritten
            // by each later "%]".
            if (c == u'[' && firstBracket < 0)
                firstBracket = runEnd;
            else if (c == u']' && runEnd > runStart && chunk[runEnd - 1] == QLatin1Char('%'))
                lastPercent = runEnd - 1;
            ++runEnd;
        }
        // At least one character must stand between the bracket and the percent sign. In "[5%]"
        // they are at 0 and 2, so it passes and mid takes 2 + 2 - 0 = 4 characters; in "[%]" they
        // are at 0 and 1, so it fails. A "%]" that comes before the first bracket fails too.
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
{
    m_taskObserver = NotificationCenter::defaultCenter().addObserver(
        TaskDidTerminateNotification, nullptr,
        [this](const Notification &notification) { finishedTask(notification); });
}

AppDelegate::~AppDelegate()
{
    // The callback captures this, so it is unregistered before any member goes away.
    NotificationCenter::defaultCenter().removeObserver(m_taskObserver);
    m_mainThread.close();
}

void AppDelegate::applicationDidFinishLaunching()
{
    LogTextView->setGrammarCheckingEnabled(false);
    LogTextView->setContinuousSpellCheckingEnabled(false);
    StopBtn->setEnabled(false);
    LogTextView->setReadOnly(true);
    progress->setIndeterminate(false);
    progress->setDoubleValue(0);
    progress->displayIfNeeded();
    // Has to come before the first job: the program paths, the work files and the home folder that
    // typed paths are resolved against are all empty until then.
    resolveLocations();
    // The title repeats the bar's text, at the pace the bar shows it.
    connect(progress, &ProgressIndicator::textShown, this, &AppDelegate::showProgressInTitle);
    showProgressInTitle();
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
    // macOS ships this tool itself; on other platforms one is looked up among the program's
    // resources, like x264 and ffmpeg.
    afconvertPath = QStringLiteral("/usr/bin/afconvert");
#else
    afconvertPath = resource(QStringLiteral("afconvert"));
#endif
    bashPath = QStringLiteral("/bin/bash");
    homePath = Paths::homeDirectory();
    // These names are the same for every run, which is why startEncoding clears them first and
    // refusalOf keeps the user's own files away from them.
    tempWavPath = homePath + QStringLiteral("/temp.wav");
    tempAacPath = homePath + QStringLiteral("/temp.m4a");
    tempVideoPath = homePath + QStringLiteral("/temp.mp4");
}

// Expects Start to have checked the paths, filled m_run and shown the running state. Every failure
// here leaves through endRunEarly, so the window still returns to idle.
void AppDelegate::startEncoding(const QString &videoPath, const QString &outputPath)
{
    // Set before any work file is touched, since applicationWillTerminate cleans up only when this
    // is true.
    m_startedJob = true;
    // The local variable hides the method of the same name, even in its own initializer, so the
    // call needs this->.
    const QString scriptPath = this->scriptPath();
    const QString script = jobScript(locations(), videoPath, outputPath);

    // A step that fails must not leave an earlier job's audio or video to be muxed instead.
    const QStringList stale = removeWorkFiles();
    if (!stale.isEmpty()) {
        endRunEarly(stale.join(u'\n'));
        return;
    }
    // A link there must not turn a file of the user's into the script.
    const Files::Result written =
        Files::writeTextAtomically(scriptPath, script, Files::Link::Replace);
    if (!written.ok) {
        endRunEarly(
            QStringLiteral("Could not write the job script %1: %2").arg(scriptPath, written.error));
        return;
    }

    // Replaces the task of the previous run, which was kept until now so that its exit status
    // could be read.
    EncodeTask = std::make_unique<Task>();
    EncodeTask->setLaunchPath(bashPath);
    EncodeTask->setArguments({scriptPath});
    Pipe pipe;
    EncodeTask->setStandardOutputAndError(&pipe);
    // The pipe is local to this function, so its reading end is moved out to live as long as the
    // reader thread needs it.
    auto readHandle = std::make_shared<FileHandle>(std::move(pipe.fileHandleForReading()));
    if (!EncodeTask->launch()) {
        endRunEarly(
            QStringLiteral("Could not start %1: %2").arg(bashPath, EncodeTask->launchError()));
        return;
    }
    detachNewThread([this, readHandle, mainThread = m_mainThread] {
        copyData(std::move(*readHandle), mainThread);
    });
}

void AppDelegate::endRunEarly(const QString &reason)
{
    // Tells runFacts to leave the exit status alone: EncodeTask may still be the previous run's
    // task, or one that never launched.
    m_run.started = false;
    refreshLog(reason + u'\n');
    emit outputEnded();
    // Takes the same last step as a job that ran, so the alert, the buttons and encodingFinished
    // behave alike in both cases.
    m_mainThread.perform([this] { finishEncoding(); }, MainThread::Wait::No);
}

// Runs on the reader thread and touches the controls only through mainThread. It ends at end of
// file, or as soon as a delivery is refused, in which case outputEnded is not emitted.
void AppDelegate::copyData(FileHandle readHandle, MainThread mainThread)
{
    // Keeps its state between reads, so a character split across two reads arrives whole.
    Utf8Decoder decoder;
    const auto deliver = [&](const QString &chunk) {
        // Waiting until the chunk is shown keeps the reference to it valid and the chunks in
        // order. An empty chunk, as when a read held only part of a character, counts as delivered
        // without calling refreshLog, which would set the bar to 0.
        return chunk.isEmpty() || mainThread.perform([this, &chunk] { refreshLog(chunk); },
                                                     MainThread::Wait::UntilDone);
    };
    for (;;) {
        const QByteArray bytes = readHandle.availableData();
        if (bytes.isEmpty())
            break;
        if (!deliver(decoder.decode(bytes)))
            return;
    }
    // Whatever the decoder still holds at end of file is delivered before outputEnded is
    // announced.
    if (deliver(decoder.finish()))
        mainThread.perform([this] { emit outputEnded(); }, MainThread::Wait::No);
}

void AppDelegate::finishedTask(const Notification &)
{
    // Passed on through m_mainThread because finishEncoding works on widgets and opens an alert.
    // It does not wait for the reader to reach end of file.
    m_mainThread.perform([this] { finishEncoding(); }, MainThread::Wait::No);
}

// The bar follows the latest chunk alone: one without a token sets the value to 0 and clears the
// detail text. When a chunk holds several tokens, the first one counts.
void AppDelegate::refreshLog(const QString &chunk)
{
    LogTextView->append(chunk);
    double value = 0;
    QString details;
    if (const std::optional<QString> token = parseString(chunk)) {
        // Cuts off the leading bracket and the closing "%]": "[45.2%]" has 7 characters, so 4 are
        // taken from position 1, giving "45.2".
        value = doubleValue(QStringView(*token).mid(1, token->size() - 3));
        details = speedAndRemaining(chunk, *token);
    }
    progress->setDoubleValue(value);
    progress->setDetailText(details);
    emit logRefreshed(chunk);
}

void AppDelegate::finishEncoding()
{
    // Cleared before the alert, so the title already drops the percentage while the alert is open.
    // The buttons keep their running state until showIdle, so no new job can be started from them
    // meanwhile.
    m_jobRunning = false;
    showProgressInTitle();
    const RunOutcome outcome(runFacts());
    const QString message = QStringLiteral("Mission is completed or terminated!");
    // Must precede runModal, which returns only once the user has answered.
    announceIfUnseen(message, outcome.informativeText());
    Alert alert;
    alert.setAlertStyle(outcome.kind() == RunOutcome::Kind::Failed ? Alert::Style::Warning
                                                                   : Alert::Style::Informational);
    alert.setMessageText(message);
    alert.setInformativeText(outcome.informativeText());
    alert.addButtonWithTitle(QStringLiteral("OK"));
    alert.runModal(m_window);
    showIdle();
    emit encodingFinished();
}

RunOutcome::Facts AppDelegate::runFacts() const
{
    RunOutcome::Facts facts;
    facts.started = m_run.started;
    facts.stopPressed = m_run.stopPressed;
    if (m_run.started && EncodeTask)
        facts.exitStatus = EncodeTask->exitStatus();
    facts.outputPath = m_run.outputPath;
    const FileStatus output = FileStatus::of(m_run.outputPath);
    facts.outputSize = output.size;
    // An output file that was there before and has the status recorded in Start does not count as
    // this run's result.
    facts.outputWrittenThisRun = output.exists && output != m_run.outputBefore;
    facts.wavSize = FileStatus::of(tempWavPath).size;
    facts.aacSize = FileStatus::of(tempAacPath).size;
    facts.videoSize = FileStatus::of(tempVideoPath).size;
    return facts;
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
    StartBtn->setText(QStringLiteral("Running..."));
    // Stop is enabled and focused before Start is disabled: a disabled Start would hand its
    // focus on to Save Log…, and a second press of Space would open a panel mid-encode.
    StopBtn->setEnabled(true);
    StopBtn->setFocus();
    StartBtn->setEnabled(false);
    showProgressInTitle();
}

void AppDelegate::showIdle()
{
    StartBtn->setText(QStringLiteral("Start"));
    // A disabled button cannot take the focus, so Start is enabled before setFocus. Asking for the
    // focus last puts it on Start, wherever disabling Stop had moved it.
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
    m_window->setWindowTitle(
        m_jobRunning ? progress->percentText() + QStringLiteral(" \u2013 ") + name : name);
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
    QStringList failures;
    // A failure does not end the loop, so one stubborn file does not keep the others from being
    // removed.
    for (const QString &path : {tempWavPath, tempAacPath, tempVideoPath}) {
        const Files::Result removed = Files::removeFile(path);
        if (!removed.ok)
            failures.append(
                QStringLiteral("Could not remove the work file %1: %2").arg(path, removed.error));
    }
    return failures;
}

void AppDelegate::applicationWillTerminate()
{
    // Opening and closing the window must never delete files of the user's own that happen to
    // carry the work files' names.
    if (!m_startedJob)
        return;
    // Nothing of the job may outlive the application, nor write a work file after its removal.
    if (EncodeTask) {
        // The job is first asked to end, and killed only if its process group is still there after
        // the grace period. Both waits come before removeWorkFiles, so that nothing is left to
        // write the files anew.
        EncodeTask->terminate();
        if (!EncodeTask->waitUntilGroupExit(Task::groupGraceMilliseconds)) {
            EncodeTask->kill();
            EncodeTask->waitUntilGroupExit(-1);
        }
    }
    removeWorkFiles();
}

void AppDelegate::openInto(QLineEdit *field)
{
    OpenPanel panel;
    panel.setCanChooseDirectories(false);
    panel.setCanCreateDirectories(false);
    panel.setCanChooseFiles(true);
    // The QPointer turns null if the field is destroyed before the panel is answered, and the
    // choice is then dropped. Cancelling leaves the field as it was.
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
    // Empty fields are caught on the raw text, before the paths are resolved and compared. A
    // refusal returns with the buttons and m_run unchanged.
    const QString refusal = VideoTxt->text().isEmpty() || OutputTxt->text().isEmpty()
                                ? QStringLiteral("Please input correct path! ")
                                : refusalOf(videoPath(), outputPath());
    if (!refusal.isEmpty()) {
        Alert alert;
        alert.setMessageText(QStringLiteral("Error"));
        alert.setInformativeText(refusal);
        alert.addButtonWithTitle(QStringLiteral("OK"));
        alert.runModal(m_window);
        return;
    }
    showRunning();
    // Filled before startEncoding, because endRunEarly may clear started during that call and
    // because the output's earlier status must be taken before the job can write to it.
    m_run = {true, false, outputPath(), FileStatus::of(outputPath())};
    startEncoding(videoPath(), outputPath());
}

QString AppDelegate::scriptPath() const
{
    return locations().scriptPath();
}

JobLocations AppDelegate::locations() const
{
    // The values are matched by position and are all strings, so the compiler would not notice two
    // that were swapped.
    return {x264Path, ffmpegPath,  afconvertPath, bashPath,
            homePath, tempWavPath, tempAacPath,   tempVideoPath};
}

QString AppDelegate::refusalOf(const QString &videoPath, const QString &outputPath) const
{
    // The job writes and removes these, so a user's file under one of their names would be lost.
    const QString jobFiles[] = {tempWavPath, tempAacPath, tempVideoPath, scriptPath()};
    const auto jobFileNamedBy = [&](const QString &path) -> QString {
        for (const QString &jobFile : jobFiles) {
            // Returns the job's own name for the file rather than the path given, so the messages
            // below show which work file is in the way.
            if (Files::isSameFile(path, jobFile))
                return jobFile;
        }
        return {};
    };
    if (Files::isSameFile(videoPath, outputPath))
        return QStringLiteral("The output file is the video itself. Please choose another output "
                              "file.");
    if (const QString jobFile = jobFileNamedBy(videoPath); !jobFile.isEmpty())
        return QStringLiteral("The video is %1, a work file that every run overwrites. Please "
                              "rename or move it first.")
            .arg(QDir::toNativeSeparators(jobFile));
    if (const QString jobFile = jobFileNamedBy(outputPath); !jobFile.isEmpty())
        return QStringLiteral("The output file is %1, a work file of every run. Please choose "
                              "another output file.")
            .arg(QDir::toNativeSeparators(jobFile));
    return {};
}

void AppDelegate::Stop()
{
    // A press after the process has ended is ignored, so a finished run is not marked as stopped.
    // The flag is set before terminate so that it is in place when the end is reported; the alert
    // then comes through finishedTask as usual.
    if (EncodeTask && EncodeTask->isRunning()) {
        m_run.stopPressed = true;
        EncodeTask->terminate();
    }
}

void AppDelegate::SaveLog()
{
    SavePanel panel;
    panel.setNameFieldStringValue(QStringLiteral("log.txt"));
    panel.setDirectory(Paths::existingUserFolderOrHome(Paths::UserFolder::Desktop));
    panel.beginWithCompletionHandler(m_window, [this](PanelResult result, const QString &path) {
        if (result != PanelResult::OK)
            return;
        // The log is read when the panel is answered, not when it opens, so lines that arrived in
        // between are saved too.
        const Files::Result written = Files::writeBytesAtomically(path, LogTextView->utf8());
        if (written.ok)
            return;
        // The user must not believe a log is saved that is not.
        Alert alert;
        alert.setMessageText(QStringLiteral("The log could not be saved."));
        alert.setInformativeText(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), written.error));
        alert.addButtonWithTitle(QStringLiteral("OK"));
        alert.runModal(m_window);
    });
}
