// The job's own cost: one clip encoded through the real window against the same script run by
// bash directly, in pairs whose order alternates.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "job/MediaHelper.h"
#include "job/WorkFiles.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The moment the finish alert is shown is when the user learns that the job is over; the moment
// bash has gone splits that into the script's run and the job's own finish.
class JobClock : public QObject
{
public:
    JobClock()
    {
        m_observer = NotificationCenter::defaultCenter().addObserver(
            TaskDidTerminateNotification, nullptr,
            [this](const Notification &) { m_exitedAt = Clock::now().time_since_epoch().count(); });
    }
    ~JobClock() override { NotificationCenter::defaultCenter().removeObserver(m_observer); }

    Clock::time_point shownAt;
    Clock::time_point exitedAt() const { return Clock::time_point(Clock::duration(m_exitedAt)); }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(object))
            shownAt = Clock::now();
        return false;
    }

private:
    NotificationCenter::Token m_observer = 0;
    std::atomic<Clock::rep> m_exitedAt = 0;
};

struct JobTimes
{
    double total = -1; // Start until the finish alert shows
    double finish = 0; // bash gone until the finish alert shows
};

JobTimes runJob(BenchWindow &w, const JobClock &clock, const QString &video, const QString &output)
{
    // A real event loop, as the application runs: QTest::qWait sleeps between its rounds,
    // which would hold up every chunk the reader hands over.
    QEventLoop loop;
    QObject::connect(&w.delegate, &AppDelegate::becameIdle, &loop, &QEventLoop::quit);
    w.delegate.VideoTxt->setText(video);
    w.delegate.OutputTxt->setText(output);
    const Clock::time_point start = Clock::now();
    w.delegate.Start();
    loop.exec();
    return {secondsBetween(start, clock.shownAt), secondsBetween(clock.exitedAt(), clock.shownAt)};
}

double runDirect(const QString &script)
{
    QProcess bash;
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.setStandardInputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    bash.start(QStringLiteral("/bin/bash"), {script});
    bash.waitForFinished(-1);
    const Clock::time_point end = Clock::now();
    bash.readAll();
    return bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0
               ? secondsBetween(start, end)
               : -1;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    TestHome home;
    QApplication application(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const double clipSeconds = argc > 2 ? std::atof(argv[2]) : 4;

    const QString video = home.file(QStringLiteral("clip.mov"));
    const QString output = home.file(QStringLiteral("out.flv"));
    if (!makeClip(video, clipSeconds)) {
        std::fprintf(stderr, "bench_job_overhead: ffmpeg could not make the clip\n");
        return 1;
    }

    ModalAnswerer answerer;
    JobClock clock;
    application.installEventFilter(&clock);
    BenchWindow w;
    AppDelegate &d = w.delegate;
    const QString directScript = home.file(QStringLiteral("direct.sh"));
    const QString script =
        MediaHelper::all2wav(d.ffmpegPath, video, d.tempWavPath) + u'\n' +
        MediaHelper::wav2aac(d.afconvertPath, d.tempWavPath, d.tempAacPath) + u'\n' +
        MediaHelper::all2H264(d.x264Path, video, d.tempVideoPath) + u'\n' +
        MediaHelper::muxVideo(d.ffmpegPath, d.tempVideoPath, d.tempAacPath, output) + u'\n';
    if (!Files::writeTextAtomically(directScript, script).ok)
        return 1;

    // Each run starts from the state the job itself leaves before its script runs.
    const auto job = [&] {
        QFile::remove(output);
        const JobTimes times = runJob(w, clock, video, output);
        return QFileInfo(output).size() > 0 ? times : JobTimes{};
    };
    const auto direct = [&] {
        QFile::remove(output);
        WorkFiles(d.locations()).remove();
        const double seconds = runDirect(directScript);
        // Work files that bash made by itself are no run's, and the next Start would ask.
        WorkFiles(d.locations()).remove();
        return QFileInfo(output).size() > 0 ? seconds : -1;
    };

    // Warm-up: caches, and a check that both sides run the very same script.
    if (job().total < 0 || direct() < 0 ||
        readText(home.file(QStringLiteral("encode.sh"))) != script) {
        std::fprintf(stderr, "bench_job_overhead: warm-up failed or the scripts differ\n");
        return 1;
    }

    QList<double> jobTimes, finishTimes, directTimes, ratios;
    for (int i = 0; i < pairs; ++i) {
        const bool jobFirst = i % 2 == 0;
        JobTimes jobTime;
        double directTime = 0;
        if (jobFirst) {
            jobTime = job();
            directTime = direct();
        } else {
            directTime = direct();
            jobTime = job();
        }
        if (jobTime.total < 0 || directTime < 0) {
            std::fprintf(stderr, "bench_job_overhead: pair %d produced no output\n", i + 1);
            return 1;
        }
        jobTimes.append(jobTime.total);
        finishTimes.append(jobTime.finish);
        directTimes.append(directTime);
        ratios.append(jobTime.total / directTime);
        std::printf("pair %d (%s first): job %.4f s (bash gone to alert %.1f ms), direct %.4f s, "
                    "job/direct %.4f\n",
                    i + 1, jobFirst ? "job" : "direct", jobTime.total, jobTime.finish * 1e3,
                    directTime, ratios.last());
        std::fflush(stdout);
    }
    const double ratio = median(ratios);
    Goals goals;
    std::printf("summary job_overhead: %d pairs, %.1f s clip, median job %.4f s, median direct "
                "%.4f s, median bash gone to alert %.1f ms, median job/direct %.4f (goal <= 1.01: "
                "%s)\n",
                pairs, clipSeconds, median(jobTimes), median(directTimes),
                median(finishTimes) * 1e3, ratio, goals.verdict(ratio <= 1.01));
    return goals.exitStatus();
}
