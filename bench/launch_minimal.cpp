// The comparator of bench_launch: the least a Qt program does to put a main window on the
// screen, with the same Qt, platform and session bus as the program. The launch probe times it
// as it times the program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Reelpress")));
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
