// The program's own CPU during an ordinary encode (a 720p clip through the real window and the
// real encoders), against the CPU of the job's programs, which the program reaps.
#include "BenchSupport.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

class AlertOnShow : public QObject
{
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (auto *box = qobject_cast<QMessageBox *>(object);
            box && event->type() == QEvent::Show && !box->buttons().isEmpty())
            QMetaObject::invokeMethod(box->buttons().first(), &QAbstractButton::click,
                                      Qt::QueuedConnection);
        return false;
    }
};

int main(int argc, char *argv[])
{
    TestHome home;
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double clipSeconds = argc > 2 ? std::atof(argv[2]) : 10;
    const QString video = home.file(QStringLiteral("clip.mov"));
    const QString output = home.file(QStringLiteral("out.flv"));
    if (!makeClip(video, clipSeconds, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "bench_encode_cpu: ffmpeg could not make the clip\n");
        return 1;
    }

    // Answers the finish alert when it shows: a poller would wake the program a hundred times a
    // second and count as the program's own CPU.
    AlertOnShow answerer;
    application.installEventFilter(&answerer);
    BenchWindow w;
    w.delegate.VideoTxt->setText(video);
    w.delegate.OutputTxt->setText(output);
    QList<double> shares, own, job;
    for (int run = 0; run <= runs; ++run) {
        QFile::remove(output);
        QEventLoop loop;
        QObject::connect(&w.delegate, &AppDelegate::encodingFinished, &loop, &QEventLoop::quit);
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        const double jobBefore = cpuSeconds(RUSAGE_CHILDREN);
        w.delegate.Start();
        loop.exec();
        const double selfCpu = cpuSeconds(RUSAGE_SELF) - selfBefore;
        const double jobCpu = cpuSeconds(RUSAGE_CHILDREN) - jobBefore;
        if (QFileInfo(output).size() <= 0 || jobCpu <= 0) {
            std::fprintf(stderr, "bench_encode_cpu: run %d produced no output\n", run);
            return 1;
        }
        // The first run warms the caches and lays out the window's first alert.
        if (run == 0)
            continue;
        own.append(selfCpu);
        job.append(jobCpu);
        shares.append(100 * selfCpu / jobCpu);
        std::printf("run %d: program %.3f s CPU, job %.3f s CPU, %.3f %%\n", run, selfCpu, jobCpu,
                    shares.last());
        std::fflush(stdout);
    }
    Goals goals;
    const double share = median(shares);
    std::printf("summary encode_cpu: %d runs of a %.0f s 720p clip, median program CPU %.3f s, "
                "job %.3f s, program/job %.3f %% (goal <= 0.25: %s)\n",
                runs, clipSeconds, median(own), median(job), share, goals.verdict(share <= 0.25));
    return goals.exitStatus();
}
