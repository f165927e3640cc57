// The log feed of this build against the feed of an older build (bench/feed_against.sh makes
// one from a commit), run alternately on the same flood, so both meet the same machine. Each
// run is bench_log_feed --once in a fresh process; its own CPU (every thread, none of the job's
// programs) is read from its CPU clock the moment it reports that the log is complete.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

struct Run
{
    double seconds = 0;
    double cpu = 0;
    double stall = 0;
    // The main thread's CPU time within the longest stall, when it ended, and the longest
    // before the finish alert showed; older builds report none of them (-1).
    double stallCpu = -1;
    double stallEnd = -1;
    double floodStall = -1;
};

std::optional<Run> feedOnce(const QString &program, double megabytes)
{
    QProcess once;
    once.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    once.start(program, {QStringLiteral("--once"), QString::number(megabytes)});
    if (!once.waitForStarted(-1))
        return std::nullopt;
    clockid_t cpuClock;
    if (clock_getcpuclockid(pid_t(once.processId()), &cpuClock) != 0)
        return std::nullopt;
    QByteArray line;
    double cpu = -1;
    while (!line.endsWith('\n') && once.waitForReadyRead(-1)) {
        line += once.readLine();
        if (line.endsWith('\n')) {
            timespec now{};
            clock_gettime(cpuClock, &now);
            cpu = double(now.tv_sec) + now.tv_nsec / 1e9;
        }
    }
    once.waitForFinished(-1);
    QMap<QByteArray, double> fields;
    for (const QByteArray &pair : line.trimmed().split(' ')) {
        const qsizetype at = pair.indexOf('=');
        if (at > 0)
            fields.insert(pair.left(at), pair.mid(at + 1).toDouble());
    }
    if (once.exitCode() != 0 || cpu < 0 || !fields.contains("seconds"))
        return std::nullopt;
    return Run{fields["seconds"],
               cpu,
               fields["stall_ms"],
               fields.value("stall_cpu_ms", -1),
               fields.value("stall_end", -1),
               fields.value("flood_stall_ms", -1)};
}

QList<double> column(const QList<Run> &runs, double Run::*field)
{
    QList<double> values;
    for (const Run &run : runs)
        values.append(run.*field);
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_feed_against OLDER_BENCH_LOG_FEED [PAIRS [MB...]]\n");
        return 2;
    }
    const QString older = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString current = QCoreApplication::applicationDirPath() + "/bench_log_feed";
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 10;
    QList<double> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.append(std::atof(argv[i]));
    if (sizes.isEmpty())
        sizes = {10, 100};

    Goals goals;
    for (const double size : sizes) {
        QList<Run> now, before;
        QList<double> timeRatios, cpuRatios;
        for (int pair = 0; pair < pairs; ++pair) {
            // The order alternates, so that neither build always runs on a warmer machine.
            std::optional<Run> a, b;
            if (pair % 2 == 0) {
                a = feedOnce(current, size);
                b = feedOnce(older, size);
            } else {
                b = feedOnce(older, size);
                a = feedOnce(current, size);
            }
            if (!a || !b) {
                std::fprintf(stderr, "bench_feed_against: a run of %g MB failed\n", size);
                return 1;
            }
            now.append(*a);
            before.append(*b);
            timeRatios.append(a->seconds / b->seconds);
            cpuRatios.append(a->cpu / b->cpu);
            std::printf("%g MB pair %d: now %.3f s, CPU %.3f s, stall %.1f ms (its CPU %.1f ms, "
                        "ended %.3f s after Start; %.1f ms before the alert); before %.3f s, "
                        "CPU %.3f s, stall %.1f ms\n",
                        size, pair + 1, a->seconds, a->cpu, a->stall, a->stallCpu, a->stallEnd,
                        a->floodStall, b->seconds, b->cpu, b->stall);
            std::fflush(stdout);
        }
        const QList<double> stallsNow = column(now, &Run::stall);
        const QList<double> floodStallsNow = column(now, &Run::floodStall);
        const QList<double> stallsBefore = column(before, &Run::stall);
        const auto longest = [](const QList<double> &values) {
            return *std::max_element(values.begin(), values.end());
        };
        const double timeRatio = median(timeRatios), cpuRatio = median(cpuRatios);
        const double floodStall = longest(floodStallsNow);
        // The older build cannot tell the finish alert's stall from the feed's, so both builds
        // are also compared on the longest stall of all.
        std::printf(
            "summary feed_against %g MB, %d pairs: median time %.3f s against %.3f s, "
            "ratio %.3f (goal <= 1.0: %s); median CPU %.3f s against %.3f s, ratio %.3f "
            "(goal <= 1.0: %s); longest stall before the finish alert %.1f ms (goal <= "
            "16: %s); longest stall of all %.1f ms, median %.1f, before %.1f ms, "
            "median %.1f\n",
            size, pairs, median(column(now, &Run::seconds)), median(column(before, &Run::seconds)),
            timeRatio, goals.verdict(timeRatio <= 1.0), median(column(now, &Run::cpu)),
            median(column(before, &Run::cpu)), cpuRatio, goals.verdict(cpuRatio <= 1.0), floodStall,
            goals.verdict(floodStall >= 0 && floodStall <= 16), longest(stallsNow),
            median(stallsNow), longest(stallsBefore), median(stallsBefore));
        std::fflush(stdout);
    }
    return goals.exitStatus();
}
