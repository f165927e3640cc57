// A thousand files handed over at once, as `reelpress *.mov` in a big folder or a drop of a whole
// folder's videos does: the longest stall of the main thread while they come in and are probed
// ahead, the time until the list holds them all, and how many ffprobes are alive at the peak.
// Usage: bench_many_files [FILES [ROUNDS]]
#include "BenchSupport.h"
#include "TestSupport.h"
#include "batch/VideoQueue.h"
#include "job/VideoFactsCache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The ffprobes alive now whose command line names the folder.
int probesAlive(const QString &folder)
{
    return int(processesNaming({QStringLiteral("ffprobe"), folder}).size());
}

struct Round
{
    double handOverMs = 0;
    double filledMs = 0;
    double longestStallMs = 0;
    int peakProbes = 0;
    double allProbedMs = 0;
    // When the longest stall ended, from the hand-over.
    double stallEndedAtMs = 0;
    double stallCpuMs = 0;
};

Round handOver(const QStringList &files, const QString &folder)
{
    BenchWindow w;
    VideoQueue &queue = *w.window.videoQueue();
    // A timer that should fire every millisecond: the longest gap between two firings is the
    // longest time the event loop could not answer.
    QElapsedTimer sinceTick;
    double longestStall = 0;
    double stallEndedAt = 0;
    // The main thread's own CPU time in the longest stall: little of it means the thread was
    // waiting for a core or the disk, not working.
    double stallCpu = 0;
    qint64 cpuAtTick = 0;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 cpu = threadCpuNanoseconds();
        if (sinceTick.isValid() && sinceTick.nsecsElapsed() / 1e6 > longestStall) {
            longestStall = sinceTick.nsecsElapsed() / 1e6;
            stallCpu = (cpu - cpuAtTick) / 1e6;
            stallEndedAt = clock.isValid() ? clock.nsecsElapsed() / 1e6 : -1;
        }
        cpuAtTick = cpu;
        sinceTick.start();
    });
    ticker.start(1);

    std::atomic_bool watching = true;
    std::atomic_int peak = 0;
    std::thread watcher([&] {
        while (watching) {
            peak = std::max(peak.load(), probesAlive(folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    Round round;
    QTimer::singleShot(20, [&] {
        clock.start();
        w.window.openVideosFromElsewhere(files);
        round.handOverMs = clock.nsecsElapsed() / 1e6;
    });
    while (!clock.isValid() || queue.rowCount() < files.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    round.filledMs = clock.nsecsElapsed() / 1e6;
    // Until every file has been probed ahead and no ffprobe is left.
    QElapsedTimer quiet;
    while (clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (probesAlive(folder) > 0) {
            quiet.invalidate();
            continue;
        }
        if (!quiet.isValid())
            quiet.start();
        if (quiet.elapsed() > 500)
            break;
    }
    round.allProbedMs = (clock.nsecsElapsed() / 1e6) - 500;
    watching = false;
    watcher.join();
    round.longestStallMs = longestStall;
    round.stallEndedAtMs = stallEndedAt;
    round.stallCpuMs = stallCpu;
    round.peakProbes = peak;
    return round;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    TestHome home;
    const QString folder = home.file(QStringLiteral("many"));
    QDir().mkpath(folder);
    const QString clip = folder + QStringLiteral("/clip.mov");
    if (!makeClip(clip, 0.5)) {
        std::fprintf(stderr, "bench_many_files: could not make a clip\n");
        return 1;
    }
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path =
            folder + QStringLiteral("/clip %1.mov").arg(i, 4, 10, QLatin1Char('0'));
        if (!QFile::copy(clip, path)) {
            std::fprintf(stderr, "bench_many_files: could not copy the clip\n");
            return 1;
        }
        files.append(path);
    }
    QList<double> stalls;
    QList<double> filled;
    QList<double> probed;
    int peak = 0;
    for (int i = 0; i < rounds; ++i) {
        const Round round = handOver(files, folder);
        std::printf("round %d: list filled in %.1f ms (hand-over %.1f ms), longest stall %.1f "
                    "ms (%.1f ms of CPU, ending at %.0f ms), %d ffprobes at the peak, all probed "
                    "after %.0f ms\n",
                    i + 1, round.filledMs, round.handOverMs, round.longestStallMs, round.stallCpuMs,
                    round.stallEndedAtMs, round.peakProbes, round.allProbedMs);
        std::fflush(stdout);
        stalls.append(round.longestStallMs);
        filled.append(round.filledMs);
        probed.append(round.allProbedMs);
        peak = std::max(peak, round.peakProbes);
    }
    Goals goals;
    const int allowed = VideoFactsCache::defaultProbesAtOnce();
    std::printf("summary many_files: %d files, median list filled %.1f ms (goal < 1000: %s), "
                "median longest stall %.1f ms (goal <= 100: %s), peak ffprobes %d (goal <= %d: "
                "%s), median all probed %.0f ms\n",
                count, median(filled), goals.verdict(median(filled) < 1000), median(stalls),
                goals.verdict(median(stalls) <= 100), peak, allowed, goals.verdict(peak <= allowed),
                median(probed));
    return goals.exitStatus();
}
