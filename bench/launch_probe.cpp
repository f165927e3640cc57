// Loaded into an unmodified Reelpress with LD_PRELOAD by bench_launch: it notes when the main
// window is first shown, exposed and drawn, in nanoseconds since REELPRESS_LAUNCH_EXEC_NS (the
// CLOCK_MONOTONIC reading taken just before exec), writes those and the memory figures to
// REELPRESS_LAUNCH_REPORT, and quits.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QWindow>
#include <ctime>

namespace {

qint64 sinceExec()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec -
           qEnvironmentVariable("REELPRESS_LAUNCH_EXEC_NS").toLongLong();
}

QByteArray statusField(const QByteArray &status, const char *field)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first();
    return "-1";
}

bool isMainWindowHandle(QObject *object)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(widget) && widget->windowHandle() == object)
            return true;
    return false;
}

class Probe : public QObject
{
public:
    Probe(qint64 applicationAt, QObject *parent) : QObject(parent), m_applicationAt(applicationAt)
    {}

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_shownAt < 0 && qobject_cast<QMainWindow *>(object))
            m_shownAt = sinceExec();
        if (event->type() == QEvent::Expose && m_exposedAt < 0 && isMainWindowHandle(object) &&
            static_cast<QWindow *>(object)->isExposed()) {
            m_exposedAt = sinceExec();
            // Widgets paint while the expose event is handled, so a queued call runs once the
            // first frame is in the backing store.
            QMetaObject::invokeMethod(this, &Probe::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report()
    {
        const qint64 drawnAt = sinceExec();
        QFile statusFile(QStringLiteral("/proc/self/status"));
        const QByteArray status = statusFile.open(QIODevice::ReadOnly) ? statusFile.readAll() : "";
        QFile out(qEnvironmentVariable("REELPRESS_LAUNCH_REPORT"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write("application=" + QByteArray::number(m_applicationAt) +
                      " shown=" + QByteArray::number(m_shownAt) + " exposed=" +
                      QByteArray::number(m_exposedAt) + " drawn=" + QByteArray::number(drawnAt) +
                      " hwm_kb=" + statusField(status, "VmHWM:") +
                      " rss_kb=" + statusField(status, "VmRSS:") + '\n');
        out.close();
        QCoreApplication::exit(0);
    }

    qint64 m_applicationAt;
    qint64 m_shownAt = -1;
    qint64 m_exposedAt = -1;
};

// Runs while QApplication is being built, before the program makes its window.
void startProbe()
{
    const qint64 applicationAt = sinceExec();
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new Probe(applicationAt, application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
