#include "platform/ApplicationRunner.h"
#include "platform/SingleInstance.h"
#include "platform/Translations.h"
#include "window/AppDelegate.h"
#include "window/CommandLine.h"
#include "window/ConsoleJob.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Reelpress"));
    QCoreApplication::setApplicationVersion(QStringLiteral(REELPRESS_VERSION));
    // Read before the application exists, since that needs a display.
    if (CommandLine(CommandLine::argumentsOf(argc, argv)).asksForInformation()) {
        // A core application needs no display, and lets the help speak the user's language.
        const QCoreApplication core(argc, argv);
        Translations::installForUserLanguage();
        const CommandLine early(CommandLine::argumentsOf(argc, argv));
        std::fputs(qPrintable(early.standardOutput()), stdout);
        return 0;
    }
    if (const CommandLine early(CommandLine::argumentsOf(argc, argv)); early.wantsNoWindow()) {
        // Without a window: no display, no session bus.
        QCoreApplication core(argc, argv);
        Translations::installForUserLanguage();
        if (early.isWrong()) {
            std::fputs(qPrintable(early.standardError()), stderr);
            return CommandLine::wrongUsageStatus;
        }
        ConsoleJob::Options options;
        options.videos = early.files();
        options.output = early.output();
        options.outputFolder = early.outputFolder();
        options.logPath = early.logPath();
        options.workFolder = early.workFolder();
        options.progress =
            early.wantsJsonProgress() ? ConsoleJob::Progress::Json : ConsoleJob::Progress::Terminal;
        ConsoleJob job(options);
        return job.exec();
    }
    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("reelpress"));
    Translations::installForUserLanguage();
    // Qt has taken its own options (-platform, -style…) out by now.
    const CommandLine commandLine(QCoreApplication::arguments());
    if (commandLine.isWrong()) {
        std::fputs(qPrintable(commandLine.standardError()), stderr);
        return CommandLine::wrongUsageStatus;
    }
    SingleInstance instance(QStringLiteral(REELPRESS_APP_ID));
    if (instance.claimOrHandOver(commandLine.files()) == SingleInstance::Role::HandedOver)
        return 0;

    MainWindow window;
    AppDelegate delegate;
    window.connectTo(delegate);
    QObject::connect(&instance, &SingleInstance::filesHandedOver, &window,
                     &MainWindow::openVideosFromElsewhere);
    ApplicationRunner runner(window, delegate);
    runner.launch();
    window.useWorkFilesOf(delegate);
    window.openVideos(commandLine.files());
    return runner.exec();
}
