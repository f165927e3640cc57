#include "platform/ApplicationRunner.h"
#include "platform/SessionBus.h"
#include "platform/SingleInstance.h"
#include "platform/Translations.h"
#include "window/AppDelegate.h"
#include "window/CommandLine.h"
#include "window/ConsoleJob.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <cstdio>

namespace {

// A bus on this machine answers in a millisecond or two; a second is plenty.
constexpr int busAnswerMilliseconds = 1000;

void say(const QString &text)
{
    std::fputs(qPrintable(text), stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Reelpress"));
    QCoreApplication::setApplicationVersion(QStringLiteral(REELPRESS_VERSION));
    // Read before the application exists, since that needs a display; Qt's own options are
    // known to it.
    const CommandLine commandLine(CommandLine::argumentsOf(argc, argv));
    if (commandLine.asksForInformation() || commandLine.isWrong()) {
        // A core application needs no display, and lets the texts speak the user's language.
        const QCoreApplication core(argc, argv);
        Translations::installForUserLanguage();
        const CommandLine early(CommandLine::argumentsOf(argc, argv));
        if (early.isWrong()) {
            std::fputs(qPrintable(early.standardError()), stderr);
            return CommandLine::wrongUsageStatus;
        }
        std::fputs(qPrintable(early.standardOutput()), stdout);
        return 0;
    }
    if (commandLine.wantsNoWindow()) {
        // Without a window: no display, no session bus.
        QCoreApplication core(argc, argv);
        Translations::installForUserLanguage();
        ConsoleJob::Options options;
        options.videos = commandLine.files();
        options.output = commandLine.output();
        options.outputFolder = commandLine.outputFolder();
        options.logPath = commandLine.logPath();
        options.workFolder = commandLine.workFolder();
        options.progress = commandLine.wantsJsonProgress() ? ConsoleJob::Progress::Json
                                                           : ConsoleJob::Progress::Terminal;
        ConsoleJob job(options);
        return job.exec();
    }
    // Before the application, whose accessibility bridge connects to the bus, and before the
    // bus is asked for the running window.
    const bool busIsSilent = SessionBus::check(busAnswerMilliseconds) == SessionBus::State::Silent;
    if (busIsSilent)
        SessionBus::disregard();
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("reelpress"));
    Translations::installForUserLanguage();
    if (busIsSilent)
        say(commandLine.silentBusNote());
    // The window is built while the bus is asked whether one is open already; it shows only
    // once the answer is no. Files handed over meanwhile wait in the event loop.
    SingleInstance instance(QStringLiteral(REELPRESS_APP_ID));
    instance.beginClaim(commandLine.files());
    MainWindow window;
    AppDelegate delegate;
    window.connectTo(delegate);
    switch (instance.finishClaim()) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unanswered:
        say(commandLine.unansweredWindowNote(SingleInstance::handOverTimeoutMilliseconds / 1000.0));
        break;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
        break;
    }
    QObject::connect(&instance, &SingleInstance::filesHandedOver, &window,
                     &MainWindow::openVideosFromElsewhere);
    ApplicationRunner runner(window, delegate);
    runner.launch();
    window.useWorkFilesOf(delegate);
    window.openVideos(commandLine.files());
    return runner.exec();
}
