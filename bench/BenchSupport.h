#pragma once

#include "TestSupport.h"
#include "platform/ApplicationRunner.h"
#include "window/AppDelegate.h"
#include "window/MainWindow.h"

#include <QEvent>
#include <QFile>
#include <QList>
#include <algorithm>
#include <ctime>
#include <memory>
#include <sys/resource.h>

// The test support makes every process a server's before main: offscreen, with no display and
// no session bus. A benchmark measures what a user meets, so REELPRESS_BENCH_DISPLAY (which
// bench/run.sh sets) gives it back an X server, before the application is made; the bus stays
// when REELPRESS_TEST_BUS is set, as for a test.
inline void useBenchDisplay()
{
    const QByteArray display = qgetenv("REELPRESS_BENCH_DISPLAY");
    if (display.isEmpty())
        return;
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
}

// The real window and controller, launched as main() does it, and nothing recorded besides.
struct BenchWindow
{
    BenchWindow()
    {
        window.connectTo(delegate);
        runner = std::make_unique<ApplicationRunner>(window, delegate);
        runner->launch();
    }
    MainWindow window;
    AppDelegate delegate;
    std::unique_ptr<ApplicationRunner> runner;
};

// The calling thread's own CPU time so far.
inline qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// CPU time so far, every thread's, of this process (RUSAGE_SELF) or of the children it has
// reaped (RUSAGE_CHILDREN).
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Notes when the finish alert shows: the stall it makes is the alert's, not the feed's.
class AlertSpy : public QObject
{
public:
    bool shown = false;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->inherits("QMessageBox"))
            shown = true;
        return false;
    }
};

// The verdict on each goal a benchmark checks; the exit status says whether all were met.
class Goals
{
public:
    const char *verdict(bool met)
    {
        m_allMet = m_allMet && met;
        return met ? "met" : "NOT met";
    }
    int exitStatus() const { return m_allMet ? 0 : 1; }

private:
    bool m_allMet = true;
};

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A "Vm...:" field of /proc/self/status, in bytes.
inline qint64 procStatusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Camera footage: noise from the sensor in every frame, which costs x264 what real video costs.
// The flat test pattern costs it a third of that and so shows the program's fixed costs large.
inline bool makeCameraLikeClip(const QString &path, double seconds)
{
    return runFfmpeg({"-f",       "lavfi",
                      "-i",       "testsrc2=size=1280x720:rate=25,noise=alls=4:allf=t",
                      "-f",       "lavfi",
                      "-i",       "sine=frequency=440:sample_rate=48000",
                      "-t",       QString::number(seconds),
                      "-pix_fmt", "yuv420p",
                      "-c:v",     "libx264",
                      "-preset",  "veryfast",
                      "-crf",     "20",
                      "-c:a",     "aac",
                      "-y",       path});
}
