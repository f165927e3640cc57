// Loaded into the real program with LD_PRELOAD, this reports what its window shows once it is
// up: the video field, whether the list shows, and the list's rows. It writes the report to
// REELPRESS_INSPECT_REPORT and closes the window, so the program quits as a user would make it.
// With REELPRESS_INSPECT_ROWS=N it waits until the list holds N rows; with
// REELPRESS_INSPECT_GEOMETRY=1 it adds where the window, its screen's available area and a few
// controls lie, in the screen's coordinates: "frame: x y width height".
#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>

namespace {

QMainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

QString rectangle(const QString &name, const QRect &rect)
{
    return QStringLiteral("%1: %2 %3 %4 %5\n")
        .arg(name)
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QString rectangleOf(const QString &name, const QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return name + QStringLiteral(": hidden\n");
    return rectangle(name, QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

QString geometry(const QMainWindow *window)
{
    const auto *log = window->findChild<QPlainTextEdit *>(QStringLiteral("LogTextView"));
    QString report = rectangle(QStringLiteral("available"), window->screen()->availableGeometry()) +
                     rectangle(QStringLiteral("frame"), window->frameGeometry()) +
                     rectangle(QStringLiteral("window"), window->geometry()) +
                     rectangleOf(QStringLiteral("start"),
                                 window->findChild<QPushButton *>(QStringLiteral("StartBtn"))) +
                     rectangleOf(QStringLiteral("log"), log) +
                     rectangleOf(QStringLiteral("list"),
                                 window->findChild<QTableView *>(QStringLiteral("QueueView")));
    if (log)
        report += QStringLiteral("log lines: %1\n")
                      .arg(log->viewport()->height() / log->fontMetrics().lineSpacing());
    return report;
}

void inspect(QTimer *timer)
{
    QMainWindow *window = mainWindow();
    if (!window)
        return;
    auto *video = window->findChild<QLineEdit *>(QStringLiteral("VideoTxt"));
    auto *list = window->findChild<QTableView *>(QStringLiteral("QueueView"));
    QAbstractItemModel *rows = list ? list->model() : nullptr;
    if (!video || !rows ||
        rows->rowCount() < qEnvironmentVariableIntValue("REELPRESS_INSPECT_ROWS"))
        return;
    timer->stop();
    QString report = QStringLiteral("video: %1\nlist shown: %2\n")
                         .arg(video->text(), list->isVisibleTo(window) ? QStringLiteral("yes")
                                                                       : QStringLiteral("no"));
    for (int row = 0; row < rows->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < rows->columnCount(); ++column)
            cells.append(rows->index(row, column).data(Qt::ToolTipRole).toString());
        report += QStringLiteral("row: ") + cells.join(u'\t') + u'\n';
    }
    if (qEnvironmentVariableIntValue("REELPRESS_INSPECT_GEOMETRY"))
        report += geometry(window);
    QFile file(qEnvironmentVariable("REELPRESS_INSPECT_REPORT"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(report.toUtf8());
    window->close();
}

void startInspector()
{
    qunsetenv("LD_PRELOAD");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto *timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, [timer] { inspect(timer); });
            timer->start(20);
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startInspector)
