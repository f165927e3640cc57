#include "AppDelegate.h"
#include "MainWindow.h"
#include "platform/ApplicationRunner.h"
#include "platform/Translations.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelpress"));
    QApplication::setDesktopFileName(QStringLiteral("reelpress"));
    Translations::installForUserLanguage();
    MainWindow window;
    AppDelegate delegate;
    window.connectTo(delegate);
    ApplicationRunner runner(window, delegate);
    runner.launch();
    return runner.exec();
}
