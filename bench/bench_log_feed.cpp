// The log feed: stand-ins for ffmpeg and x264 flood the real job with encoder-shaped output,
// and the real window has to take it all. Each size runs in a fresh process of its own, so its
// peak memory is its own.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "platform/LogView.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace {

QString floodDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources/flood");
}

// Three programs of the script flood (ffmpeg twice, x264 once); afconvert writes nothing.
constexpr int floodingPrograms = 3;

// Runs the event loop for the given time instead of sleeping, so the work left over from opening
// the window is done before the first run and does not show up as a stall in it.
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the flood runs times in one window, whose log keeps growing as a user's would, and
// prints a line for each run.
int feedOnce(int argc, char *argv[], double megabytes, int runs)
{
    TestHome home;
    QApplication application(argc, argv);
    Paths::setResourceDirectory(floodDirectory());
    // Cut to whole bytes for each program, and the total is rebuilt from that: 10 MB gives
    // 3,333,333 for each and 9,999,999 for the run. The log's size is later compared with this
    // total exactly.
    const qint64 perProgram = qint64(megabytes * 1e6 / floodingPrograms);
    const qint64 perRun = perProgram * floodingPrograms;
    qputenv("REELPRESS_FLOOD_BYTES", QByteArray::number(perProgram));

    ModalAnswerer answerer;
    BenchWindow w;
    const LogView &log = *w.delegate.LogTextView;
    w.delegate.VideoTxt->setText(home.file(QStringLiteral("in.mov")));
    w.delegate.OutputTxt->setText(home.file(QStringLiteral("out.flv")));
    AlertSpy alert;
    application.installEventFilter(&alert);
    settle(300);

    for (int run = 1; run <= runs; ++run) {
        // The log keeps the text of earlier runs, so with 9,999,999 bytes a run the third one
        // waits for 29,999,997.
        const qint64 expected = perRun * run;
        QElapsedTimer clock;
        qint64 lastTick = 0, longestGap = 0, doneAt = 0, longestAt = 0, floodGap = 0;
        // The main thread's own CPU time over the longest gap tells work (close to the gap)
        // from waiting: for the window system, a lock, or a machine too busy to run it.
        qint64 lastTickCpu = 0, longestGapCpu = 0;
        alert.shown = false;
        // Called at each firing of the ticker and once by hand when the log is full. lastTick
        // starts at 0, the moment the clock starts, so the wait for the first firing counts as a
        // gap too.
        const auto tick = [&](qint64 now) {
            const qint64 cpu = threadCpuNanoseconds();
            if (now - lastTick > longestGap) {
                longestGap = now - lastTick;
                longestGapCpu = cpu - lastTickCpu;
                longestAt = now;
            }
            // Tested when a gap ends, so the gap during which the alert came up counts in
            // longestGap but not here.
            if (!alert.shown)
                floodGap = std::max(floodGap, now - lastTick);
            lastTick = now;
            lastTickCpu = cpu;
        };
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] { tick(clock.nsecsElapsed()); });

        // The last bytes may reach the log before or after the job becomes idle; whichever of the
        // two handlers runs second quits the loop.
        bool complete = false, finished = false;
        int chunks = 0;
        QObject::connect(&w.delegate, &AppDelegate::logRefreshed, &loop, [&] {
            ++chunks;
            if (complete || log.utf8Size() < expected)
                return;
            complete = true;
            doneAt = clock.nsecsElapsed();
            // Closes the gap still open since the last firing; stopping the ticker then keeps
            // anything after the full log out of the figures.
            tick(doneAt);
            ticker.stop();
            if (finished)
                loop.quit();
        });
        QObject::connect(&w.delegate, &AppDelegate::becameIdle, &loop, [&] {
            finished = true;
            if (complete)
                loop.quit();
        });
        // Exit code 1 tells the ten-minute limit from a normal quit, which gives 0. With the loop
        // as its context, the pending timer cannot fire into a later run.
        QTimer::singleShot(600000, &loop, [&] { loop.exit(1); });

        // Read before Start as the base for the peak; from the second run on it includes what the
        // earlier runs left in memory.
        const qint64 idle = procStatusBytes("VmRSS:");
        // Restarts the high-water mark, so the peak is the flood's alone.
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
        clearRefs.close();

        clock.start();
        // Has to be taken together with the clock's start, since the first gap's CPU time is
        // counted from here.
        lastTickCpu = threadCpuNanoseconds();
        // Even an idle loop shows gaps of about 5 ms, so that is the floor of the stall figures.
        ticker.start(5);
        w.delegate.Start();
        const bool timedOut = loop.exec() != 0;
        const qint64 peak = procStatusBytes("VmHWM:");
        // Compared for equality, so surplus bytes fail the run just as lost ones do.
        if (timedOut || log.utf8Size() != expected) {
            std::fprintf(stderr, "bench_log_feed: %lld of %lld bytes reached the log%s\n",
                         qint64(log.utf8Size()), expected, timedOut ? " (timed out)" : "");
            return 1;
        }
        // When the longest stall ended, in seconds after Start, the thread's CPU time in it,
        // and the longest stall before the finish alert showed.
        std::printf("mb=%g bytes=%lld seconds=%.6f stall_ms=%.2f chunks=%d idle=%lld peak=%lld "
                    "stall_end=%.3f stall_cpu_ms=%.2f flood_stall_ms=%.2f run=%d\n",
                    megabytes, perRun, doneAt / 1e9, longestGap / 1e6, chunks, idle, peak,
                    longestAt / 1e9, longestGapCpu / 1e6, floodGap / 1e6, run);
        std::fflush(stdout);
    }
    return 0;
}

// Splits each word at its first '=' and keeps the values as text, because the line mixes whole
// numbers and fractions; the caller converts each as it needs.
QMap<QString, QString> fields(const QByteArray &line)
{
    QMap<QString, QString> map;
    for (const QByteArray &pair : line.trimmed().split(' ')) {
        const qsizetype at = pair.indexOf('=');
        if (at > 0)
            map.insert(QString::fromLatin1(pair.left(at)), QString::fromLatin1(pair.mid(at + 1)));
    }
    return map;
}

double floodAloneMegabytesPerSecond(const QString &name, qint64 bytes)
{
    QProcess flood;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("REELPRESS_FLOOD_BYTES"), QString::number(bytes));
    flood.setProcessEnvironment(environment);
    flood.setStandardOutputFile(QProcess::nullDevice());
    flood.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    flood.start(floodDirectory() + u'/' + name, {});
    flood.waitForFinished(-1);
    return flood.exitCode() == 0 ? bytes / 1e6 / (clock.nsecsElapsed() / 1e9) : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Decided before any application object exists, because feedOnce creates its own QApplication
    // and a process may have just one. It is passed an argc of 1, so Qt does not see these
    // arguments. "--once 10 3" feeds 10 MB three times into one window.
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--once") == 0)
        return feedOnce(1, argv, std::atof(argv[2]), argc == 4 ? std::atoi(argv[3]) : 1);

    QCoreApplication application(argc, argv);
    QList<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(std::atof(argv[i]));
    if (sizes.isEmpty())
        sizes = {10, 100};

    for (const char *name : {"ffmpeg", "x264"})
        std::printf("flood stand-in alone as %s: %.0f MB/s into /dev/null\n", name,
                    floodAloneMegabytesPerSecond(QString::fromLatin1(name), 200'000'000));

    Goals goals;
    QList<QMap<QString, QString>> results;
    for (const double size : sizes) {
        QProcess once;
        // Only the error output goes straight through; standard output stays with this process,
        // which has to parse it.
        once.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        once.start(QCoreApplication::applicationFilePath(), {"--once", QString::number(size)});
        once.waitForFinished(-1);
        const QMap<QString, QString> r = fields(once.readAllStandardOutput());
        // The check for "seconds" also catches a run that exits with 0 but printed no result line.
        if (once.exitCode() != 0 || !r.contains(QStringLiteral("seconds"))) {
            std::fprintf(stderr, "bench_log_feed: the run of %g MB failed\n", size);
            return 1;
        }
        results.append(r);
        const double bytes = r["bytes"].toDouble(), seconds = r["seconds"].toDouble();
        const double idle = r["idle"].toDouble(), peak = r["peak"].toDouble();
        // Growth over idle, not the peak itself: 60 MB idle and a 90 MB peak for a 10 MB log make
        // about 3 bytes for each log byte.
        const double perByte = (peak - idle) / bytes, stall = r["stall_ms"].toDouble();
        const double floodStall = r["flood_stall_ms"].toDouble();
        std::printf("summary log_feed %g MB: %.3f s, %.1f MB/s, %d chunks, longest stall %.1f ms "
                    "before the finish alert (goal <= 16: %s), %.1f ms with it, RSS idle %.1f "
                    "MB, peak %.1f MB, %.2f bytes of peak over idle per log byte (goal <= 4: "
                    "%s)\n",
                    size, seconds, bytes / 1e6 / seconds, r["chunks"].toInt(), floodStall,
                    goals.verdict(floodStall <= 16), stall, idle / 1e6, peak / 1e6, perByte,
                    goals.verdict(perByte <= 4));
        std::fflush(stdout);
    }
    // Checks that the time grows in line with the size, with a tenth to spare: for 10 and 100 MB
    // the limit is 11, where strictly linear growth gives 10. The first and last sizes are taken
    // in the order given, not sorted.
    if (results.size() >= 2) {
        const double growth =
            results.last()["seconds"].toDouble() / results.first()["seconds"].toDouble();
        const double limit = 1.1 * sizes.last() / sizes.first();
        std::printf("summary log_feed time(%g)/time(%g) = %.2f (goal <= %.3g: %s)\n", sizes.last(),
                    sizes.first(), growth, limit, goals.verdict(growth <= limit));
    }
    return goals.exitStatus();
}
