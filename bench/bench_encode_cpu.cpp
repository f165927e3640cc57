// The program's own CPU during an ordinary encode (a 720p clip through the real window and the
// real encoders), against the CPU of the job's programs, which the program reaps; and where the
// main thread's share goes.
// Usage: bench_encode_cpu [RUNS [SECONDS [camera|flat|both]]]; offscreen, or on the X server of
// REELPRESS_BENCH_DISPLAY, as a user meets it.
#include "BenchSupport.h"
#include "CpuByEvent.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <sys/resource.h>

namespace {

double threadCpuMilliseconds()
{
    return threadCpuNanoseconds() / 1e6;
}

} // namespace

struct Figures
{
    QList<double> shares, own, job, startCpu, mainCpu;
};

// Runs the clip `runs` times, every one counted: the first run's warming of caches and its
// first alert are what a user meets too. nullopt when a run makes no output.
std::optional<Figures> measure(BenchWindow &w, const QString &video, const QString &output,
                               int runs)
{
    w.delegate.VideoTxt->setText(video);
    w.delegate.OutputTxt->setText(output);
    Figures figures;
    for (int run = 1; run <= runs; ++run) {
        QFile::remove(output);
        QEventLoop loop;
        QObject::connect(&w.delegate, &AppDelegate::becameIdle, &loop, &QEventLoop::quit);
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        const double jobBefore = cpuSeconds(RUSAGE_CHILDREN);
        const double startBefore = threadCpuMilliseconds();
        w.delegate.Start();
        const double mainBefore = threadCpuMilliseconds();
        loop.exec();
        const double mainCpu = threadCpuMilliseconds() - mainBefore;
        const double selfCpu = cpuSeconds(RUSAGE_SELF) - selfBefore;
        const double jobCpu = cpuSeconds(RUSAGE_CHILDREN) - jobBefore;
        if (QFileInfo(output).size() <= 0 || jobCpu <= 0) {
            std::fprintf(stderr, "bench_encode_cpu: run %d produced no output\n", run);
            return std::nullopt;
        }
        figures.startCpu.append(mainBefore - startBefore);
        figures.mainCpu.append(mainCpu);
        figures.own.append(selfCpu);
        figures.job.append(jobCpu);
        figures.shares.append(100 * selfCpu / jobCpu);
        std::printf("run %d: program %.3f s CPU, job %.3f s CPU, %.3f %%\n", run, selfCpu, jobCpu,
                    figures.shares.last());
        std::fflush(stdout);
    }
    std::printf("  main thread per run: Start %.2f ms, then %.2f ms\n", median(figures.startCpu),
                median(figures.mainCpu));
    return figures;
}

// The longest time the main thread did not get to a 5 ms timer, from Start until the finish
// alert shows, and its own CPU time in it: in runs of their own, since the timer's wake-ups
// would count as the program's CPU. Where the main thread's CPU goes is counted in them too.
struct Stall
{
    double milliseconds = 0;
    double cpuMilliseconds = 0;
    double endedAt = 0; // milliseconds after Start
};

QList<Stall> measureStalls(CpuByEvent &application, BenchWindow &w, const QString &output, int runs)
{
    AlertSpy alert;
    application.installEventFilter(&alert);
    application.reset();
    application.setCounting(true);
    QList<Stall> stalls;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(output);
        alert.shown = false;
        QEventLoop loop;
        QObject::connect(&w.delegate, &AppDelegate::becameIdle, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        Stall longest;
        double lastTick = 0, lastCpu = threadCpuMilliseconds();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        application.ignore(&ticker);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = clock.nsecsElapsed() / 1e6, cpu = threadCpuMilliseconds();
            if (!alert.shown && now - lastTick > longest.milliseconds)
                longest = {now - lastTick, cpu - lastCpu, now};
            lastTick = now;
            lastCpu = cpu;
        });
        clock.start();
        ticker.start(5);
        w.delegate.Start();
        loop.exec();
        stalls.append(longest);
    }
    application.setCounting(false);
    application.ignore(nullptr);
    application.removeEventFilter(&alert);
    std::printf("  counted in the stall runs:\n");
    application.print(runs);
    return stalls;
}

int main(int argc, char *argv[])
{
    useBenchDisplay();
    TestHome home;
    CpuByEvent application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double clipSeconds = argc > 2 ? std::atof(argv[2]) : 10;
    const QByteArray clips = argc > 3 ? QByteArray(argv[3]) : QByteArray("both");
    const QString output = home.file(QStringLiteral("out.flv"));

    // Answers the finish alert when it shows: a poller would wake the program a hundred times a
    // second and count as the program's own CPU.
    AlertOnShow answerer;
    application.installEventFilter(&answerer);
    BenchWindow w;
    Goals goals;
    for (const QByteArray &kind : {QByteArray("camera"), QByteArray("flat")}) {
        if (clips != "both" && clips != kind)
            continue;
        const QString video = home.file(QString::fromLatin1(kind) + QStringLiteral(".mov"));
        const bool made = kind == "camera"
                              ? makeCameraLikeClip(video, clipSeconds)
                              : makeClip(video, clipSeconds, QStringLiteral("1280x720"));
        if (!made) {
            std::fprintf(stderr, "bench_encode_cpu: ffmpeg could not make the clip\n");
            return 1;
        }
        std::printf("%s clip:\n", kind == "camera" ? "camera-like" : "flat test pattern");
        const std::optional<Figures> figures = measure(w, video, output, runs);
        if (!figures)
            return 1;
        const QList<Stall> stalls = measureStalls(application, w, output, runs);
        QList<double> stallTimes;
        QString stallList;
        for (const Stall &stall : stalls) {
            stallTimes.append(stall.milliseconds);
            stallList += QStringLiteral(" %1 (CPU %2, ended %3 ms after Start)")
                             .arg(stall.milliseconds, 0, 'f', 1)
                             .arg(stall.cpuMilliseconds, 0, 'f', 1)
                             .arg(stall.endedAt, 0, 'f', 0);
        }
        const double longestStall = *std::max_element(stallTimes.begin(), stallTimes.end());
        std::printf("  longest main-thread stall from Start to the finish alert, ms:%s\n",
                    qPrintable(stallList));
        const double share = median(figures->shares);
        // The goal holds for a camera's clip and for the flat pattern, which costs x264 a
        // quarter as much and so shows the program's fixed costs four times as large.
        std::printf("summary encode_cpu (%s, %s): %d runs of a %.0f s 720p clip, median program "
                    "CPU %.3f s, job %.3f s, program/job %.3f %% (goal <= 0.1: %s); longest stall "
                    "%.1f ms, median %.1f (goal <= 16: %s)\n",
                    kind.constData(), qPrintable(QGuiApplication::platformName()), runs,
                    clipSeconds, median(figures->own), median(figures->job), share,
                    goals.verdict(share <= 0.1), longestStall, median(stallTimes),
                    goals.verdict(longestStall <= 16));
    }
    return goals.exitStatus();
}
