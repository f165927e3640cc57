// The window's own CPU for each progress line of x264's, apart from everything an encode costs
// besides: a stand-in for the encoders writes x264's progress lines at x264's own pace into the
// real job and the real window, and runs with no lines give what a run costs without them.
// Usage: bench_progress_lines [PAIRS [LINES [MILLISECONDS]]]; offscreen, or on the X server of
// REELPRESS_BENCH_DISPLAY, as a user meets it.
#include "BenchSupport.h"
#include "CpuByEvent.h"
#include "TestSupport.h"
#include "platform/Paths.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The program's CPU for one run with this many progress lines.
double runOnce(BenchWindow &w, int lines)
{
    qputenv("REELPRESS_PACED_LINES", QByteArray::number(lines));
    QEventLoop loop;
    QObject::connect(&w.delegate, &AppDelegate::becameIdle, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, [&] { loop.exit(1); });
    const double before = cpuSeconds(RUSAGE_SELF);
    w.delegate.Start();
    if (loop.exec() != 0)
        return -1;
    return (cpuSeconds(RUSAGE_SELF) - before) * 1e3;
}

} // namespace

int main(int argc, char *argv[])
{
    useBenchDisplay();
    TestHome home;
    CpuByEvent application(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 80;
    const QByteArray pace = argc > 3 ? QByteArray(argv[3]) : QByteArray("250");
    qputenv("REELPRESS_PACED_MS", pace);
    Paths::setResourceDirectory(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/resources/flood"));
    AlertOnShow answerer;
    application.installEventFilter(&answerer);
    BenchWindow w;
    w.delegate.VideoTxt->setText(home.file(QStringLiteral("in.mov")));
    w.delegate.OutputTxt->setText(home.file(QStringLiteral("out.flv")));

    QList<double> perLine, without;
    for (int pair = 1; pair <= pairs; ++pair) {
        const double none = runOnce(w, 0);
        const double with = runOnce(w, lines);
        if (none < 0 || with < 0) {
            std::fprintf(stderr, "bench_progress_lines: a run did not end\n");
            return 1;
        }
        without.append(none);
        perLine.append((with - none) / lines);
        std::printf("pair %d: %d lines %.2f ms of CPU, none %.2f ms, %.3f ms a line\n", pair, lines,
                    with, none, perLine.last());
        std::fflush(stdout);
    }
    // Where a run's CPU goes, from one more run with lines, counted.
    application.setCounting(true);
    if (runOnce(w, lines) >= 0)
        application.print(1);
    application.setCounting(false);
    std::printf("summary progress_lines (%s): %d pairs, %d lines %s ms apart: median %.3f ms of "
                "the program's CPU a line, %.2f ms a run without lines\n",
                qPrintable(QGuiApplication::platformName()), pairs, lines, pace.constData(),
                median(perLine), median(without));
    return 0;
}
