// The least a Qt program does to show a window, the yardstick for Reelpress's launch: a main
// window with one label, found and timed by the same preloaded probe.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Reelpress")));
    window.show();
    return application.exec();
}
