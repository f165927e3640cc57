// A batch's own cost: ten short camera-like clips with sound converted by one Start in the real
// window against a bash loop that runs the same four lines for each clip, in pairs whose order
// alternates. Where the batch loses time is between one run's end and the next run's start, so
// each gap is split at the moments it passes: bash gone, its process group reaped, the next run
// begun and launched. Every pair counts; offscreen, or on the X server of REELPRESS_BENCH_DISPLAY.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "batch/BatchScheduler.h"
#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/JobScript.h"
#include "job/WorkFiles.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The moments of one batch, one of each kind per run. bash's end and the group's reaping are
// posted on the task's waiter thread; the rest happen on the main thread.
class BatchClock : public QObject
{
public:
    explicit BatchClock(AppDelegate &delegate) : m_delegate(delegate)
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        m_observers = {center.addObserver(TaskDidTerminateNotification, nullptr,
                                          [this](const Notification &) { note(m_bashGone); }),
                       center.addObserver(TaskGroupDidExitNotification, nullptr,
                                          [this](const Notification &) { note(m_groupGone); })};
        connect(&delegate, &AppDelegate::logRefreshed, this, &BatchClock::noteChunk);
        connect(&delegate, &AppDelegate::outputEnded, this, [this] { note(m_outputEnded); });
    }
    ~BatchClock() override
    {
        for (NotificationCenter::Token observer : m_observers)
            NotificationCenter::defaultCenter().removeObserver(observer);
    }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        for (QList<Clock::time_point> *moments :
             {&m_bashGone, &m_groupGone, &m_outputEnded, &m_over, &m_begun, &m_launched})
            moments->clear();
        m_awaitingRun = false;
        startedAt = shownAt = {};
    }

    // The run that the controller starts after naming its video is there by the next event.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(object))
            shownAt = Clock::now();
        const EncodingRun *run = m_delegate.scheduler()->currentRun();
        if (m_awaitingRun && run && run != m_runBefore)
            watch(run);
        return false;
    }

    // The medians over the runs but the last, in milliseconds after bash has gone, of the moments
    // up to the next run's launch; empty when a run missed one.
    QList<double> medianGaps(int runs) const
    {
        std::lock_guard lock(m_mutex);
        const QList<const QList<Clock::time_point> *> later{&m_outputEnded, &m_groupGone, &m_over};
        if (m_bashGone.size() != runs || m_begun.size() != runs || m_launched.size() != runs ||
            std::any_of(later.begin(), later.end(), [&](auto *m) { return m->size() != runs; }))
            return {};
        QList<double> gaps;
        for (const QList<Clock::time_point> *moments : later) {
            QList<double> values;
            for (int i = 0; i + 1 < runs; ++i)
                values.append(millisecondsBetween(m_bashGone[i], (*moments)[i]));
            gaps.append(median(values));
        }
        for (const QList<Clock::time_point> *moments : {&m_begun, &m_launched}) {
            QList<double> values;
            for (int i = 0; i + 1 < runs; ++i)
                values.append(millisecondsBetween(m_bashGone[i], (*moments)[i + 1]));
            gaps.append(median(values));
        }
        gaps.append(millisecondsBetween(startedAt, m_launched.first()));
        gaps.append(millisecondsBetween(m_bashGone.last(), shownAt));
        return gaps;
    }

    // From each bash's launch until it has gone, summed over the runs.
    double secondsInRuns() const
    {
        std::lock_guard lock(m_mutex);
        double sum = 0;
        for (qsizetype i = 0; i < m_bashGone.size() && i < m_launched.size(); ++i)
            sum += millisecondsBetween(m_launched[i], m_bashGone[i]) / 1e3;
        return sum;
    }

    Clock::time_point startedAt;
    Clock::time_point shownAt;
    // The script of each run, read as it starts.
    bool recordScripts = false;
    QStringList scriptsRun;

private:
    void note(QList<Clock::time_point> &moments)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        moments.append(now);
    }

    // The line that names a video comes just before its run starts.
    void noteChunk(const QString &chunk)
    {
        if (!chunk.startsWith(QStringLiteral("=== ")))
            return;
        note(m_begun);
        m_runBefore = m_delegate.scheduler()->currentRun();
        m_awaitingRun = true;
    }

    void watch(const EncodingRun *run)
    {
        m_awaitingRun = false;
        const auto onLaunch = [this] {
            note(m_launched);
            if (recordScripts)
                scriptsRun.append(readText(m_delegate.homePath + QStringLiteral("/encode.sh")));
        };
        // A video probed ahead of time launches within Start itself.
        if (run->task())
            onLaunch();
        else
            connect(run, &EncodingRun::launched, this, onLaunch);
        connect(run, &EncodingRun::over, this, [this] { note(m_over); });
    }

    AppDelegate &m_delegate;
    bool m_awaitingRun = false;
    const EncodingRun *m_runBefore = nullptr;
    mutable std::mutex m_mutex;
    QList<Clock::time_point> m_bashGone, m_groupGone, m_outputEnded, m_over, m_begun, m_launched;
    QList<NotificationCenter::Token> m_observers;
};

// One Start for the whole list; the time until its one alert shows.
double runBatch(BenchWindow &w, BatchClock &clock, const QStringList &videos,
                const QStringList &outputs, double *cpuSeconds)
{
    VideoQueue &queue = *w.window.videoQueue();
    queue.clearDoneRows();
    w.window.openVideos(videos);
    if (queue.rowCount() != videos.size())
        return -1;
    for (int row = 0; row < queue.rowCount(); ++row) {
        if (queue.outputPath(row) != outputs[row])
            return -1;
    }
    clock.reset();
    // A real event loop, as the application runs: QTest::qWait sleeps between its rounds.
    QEventLoop loop;
    QObject::connect(&w.delegate, &AppDelegate::becameIdle, &loop, &QEventLoop::quit);
    // A batch that cannot start would wait for ever.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    clock.startedAt = Clock::now();
    const double cpuBefore = ::cpuSeconds(RUSAGE_SELF);
    w.delegate.Start();
    loop.exec();
    *cpuSeconds = ::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    if (clock.shownAt == Clock::time_point())
        return -1;
    for (int row = 0; row < queue.rowCount(); ++row) {
        if (queue.state(row) != VideoQueue::State::Done)
            return -1;
    }
    return millisecondsBetween(clock.startedAt, clock.shownAt) / 1e3;
}

double runLoop(const QString &bashPath, const QString &loopScript, const QStringList &scripts)
{
    QProcess bash;
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.setStandardInputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    bash.start(bashPath, QStringList{loopScript} + scripts);
    bash.waitForFinished(-1);
    const Clock::time_point end = Clock::now();
    bash.readAll();
    return bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0
               ? millisecondsBetween(start, end) / 1e3
               : -1;
}

bool allExist(const QStringList &paths)
{
    return std::all_of(paths.begin(), paths.end(),
                       [](const QString &path) { return QFileInfo(path).size() > 0; });
}

void removeAll(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path);
}

} // namespace

int main(int argc, char *argv[])
{
    useBenchDisplay();
    TestHome home;
    QApplication application(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int clips = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    const double clipSeconds = argc > 3 ? std::atof(argv[3]) : 2;

    QDir(home.path()).mkpath(QStringLiteral("clips"));
    QDir(home.path()).mkpath(QStringLiteral("loop"));
    QStringList videos, outputs, scripts;
    for (int i = 1; i <= clips; ++i) {
        const QString name = QStringLiteral("clip%1").arg(i, 2, 10, QLatin1Char('0'));
        videos.append(home.file(QStringLiteral("clips/%1.mov").arg(name)));
        outputs.append(home.file(QStringLiteral("Videos/%1.flv").arg(name)));
        scripts.append(home.file(QStringLiteral("loop/%1.sh").arg(name)));
        if (!makeCameraLikeClip(videos.last(), clipSeconds)) {
            std::fprintf(stderr, "bench_batch: ffmpeg could not make the clips\n");
            return 1;
        }
    }

    ModalAnswerer answerer;
    BenchWindow w;
    AppDelegate &d = w.delegate;
    BatchClock clock(d);
    application.installEventFilter(&clock);

    // The loop runs each clip's four lines, as the batch writes them into ~/encode.sh, with bash
    // of its own, as the batch does.
    const JobLocations locations = d.locations();
    for (int i = 0; i < clips; ++i) {
        if (!Files::writeTextAtomically(scripts[i], jobScript(locations, videos[i], outputs[i])).ok)
            return 1;
    }
    const QString loopScript = home.file(QStringLiteral("loop.sh"));
    if (!Files::writeTextAtomically(loopScript,
                                    QStringLiteral("for script in \"$@\"; do\n  \"%1\" \"$script\" "
                                                   "|| exit\ndone\n")
                                        .arg(d.bashPath))
             .ok)
        return 1;

    // Each side starts with no outputs and no work files.
    double batchCpu = 0;
    const auto batch = [&] {
        removeAll(outputs);
        const double seconds = runBatch(w, clock, videos, outputs, &batchCpu);
        return allExist(outputs) ? seconds : -1;
    };
    const auto loop = [&] {
        removeAll(outputs);
        WorkFiles(d.locations()).remove();
        const double seconds = runLoop(d.bashPath, loopScript, scripts);
        // The loop's work files are not the program's own: Start would ask about each.
        WorkFiles(d.locations()).remove();
        return allExist(outputs) ? seconds : -1;
    };

    // After bash has gone: the reader's end of file, the group reaped, the run over, the next run
    // begun (its line in the log) and its bash launched, once the run has probed the video and
    // written the script. Then Start until the first launch, and the last bash gone until the
    // batch's alert.
    const QStringList steps{"output ended", "group reaped", "run over", "next begun",
                            "next launched"};
    const qsizetype firstLaunch = steps.size(), alert = steps.size() + 1;
    QList<double> batchTimes, loopTimes, ratios, inRuns, cpuPerClip;
    QList<QList<double>> gaps(steps.size() + 2);
    const auto describe = [&](const QList<double> &values) {
        QStringList texts;
        for (qsizetype step = 0; step < steps.size(); ++step)
            texts.append(QStringLiteral("%1 %2").arg(steps[step]).arg(values[step], 0, 'f', 1));
        return QStringLiteral("between runs, ms after bash has gone: %1; Start to the first "
                              "launch %2 ms; the last bash gone to the alert %3 ms")
            .arg(texts.join(QStringLiteral(", ")))
            .arg(values[firstLaunch], 0, 'f', 1)
            .arg(values[alert], 0, 'f', 1);
    };
    for (int i = 0; i < pairs; ++i) {
        const bool batchFirst = i % 2 == 0;
        double batchTime = 0, loopTime = 0;
        // Every pair counts, the first too: its cold caches are a user's first batch. In it, a
        // check that both sides run the very same lines.
        clock.recordScripts = i == 0;
        if (batchFirst) {
            batchTime = batch();
            loopTime = loop();
        } else {
            loopTime = loop();
            batchTime = batch();
        }
        if (i == 0) {
            clock.recordScripts = false;
            QStringList loopScripts;
            for (const QString &script : scripts)
                loopScripts.append(readText(script));
            if (clock.scriptsRun != loopScripts) {
                std::fprintf(stderr, "bench_batch: the batch and the loop ran different scripts\n");
                return 1;
            }
        }
        const QList<double> pairGaps = clock.medianGaps(clips);
        if (batchTime < 0 || loopTime < 0 || pairGaps.size() != gaps.size()) {
            std::fprintf(stderr, "bench_batch: pair %d did not convert every clip\n", i + 1);
            return 1;
        }
        batchTimes.append(batchTime);
        loopTimes.append(loopTime);
        ratios.append(batchTime / loopTime);
        inRuns.append(clock.secondsInRuns());
        cpuPerClip.append(batchCpu * 1e3 / clips);
        for (qsizetype step = 0; step < gaps.size(); ++step)
            gaps[step].append(pairGaps[step]);
        std::printf("pair %d (%s first): batch %.4f s (bash running %.4f s), loop %.4f s, "
                    "batch/loop %.4f; the program's CPU %.1f ms a clip; %s\n",
                    i + 1, batchFirst ? "batch" : "loop", batchTime, inRuns.last(), loopTime,
                    ratios.last(), cpuPerClip.last(), qPrintable(describe(pairGaps)));
        std::fflush(stdout);
    }
    const double ratio = median(ratios);
    Goals goals;
    QList<double> medians;
    for (const QList<double> &values : gaps)
        medians.append(median(values));
    std::printf("summary batch (%s): %d pairs, %d camera-like clips of %.1f s, median batch %.4f s "
                "(bash running %.4f s), median loop %.4f s, median batch/loop %.4f (goal <= 1.02: "
                "%s); the program's own CPU a clip %.1f ms (median); medians %s\n",
                qPrintable(QGuiApplication::platformName()), pairs, clips, clipSeconds,
                median(batchTimes), median(inRuns), median(loopTimes), ratio,
                goals.verdict(ratio <= 1.02), median(cpuPerClip), qPrintable(describe(medians)));
    return goals.exitStatus();
}
