// Stop while x264 is encoding: the time from pressing Stop until no process of the job's group
// is alive, watched in /proc from a thread of its own while the window runs as usual. Then the
// same with an encoder that ignores SIGTERM, which by design goes only at the SIGKILL 2 s later.
#include "BenchSupport.h"
#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/Task.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QByteArray readSmallFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

// "bash encode.sh", "bash x264" (the wrapper script), "x264": the program and, for an
// interpreter, the script it runs.
QString describe(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    // Arguments in /proc/PID/cmdline are separated by NUL bytes, so /usr/bin/bash followed by
    // /opt/encode.sh ends up as "bash encode.sh" once both paths are cut to their file names.
    const QList<QByteArray> words = readSmallFile(path).split('\0');
    if (words.isEmpty())
        return QStringLiteral("?");
    const QString program = QFileInfo(QString::fromLocal8Bit(words[0])).fileName();
    if (program == QLatin1String("bash") && words.size() > 1)
        return program + u' ' + QFileInfo(QString::fromLocal8Bit(words[1])).fileName();
    return program;
}

struct Member
{
    QString name;
    // Milliseconds from Stop until the watcher found the process gone; negative while it still
    // counts as alive.
    double goneMs = -1;
};

// Scans the group until it is empty; times are taken from the moment set in stoppedAt.
class GroupWatch
{
public:
    explicit GroupWatch(pid_t group) : m_group(group)
    {
        // Names are taken now, while the processes live, because a command line can't be read once
        // its process has gone.
        for (const qint64 pid : ProcessGroups::liveMembers(group))
            members.insert(pid_t(pid), {describe(pid_t(pid))});
    }

    // A scan of all /proc takes a millisecond or two on a busy machine, so the known members
    // are watched one by one and a full scan only confirms the end (or finds newcomers).
    void run()
    {
        // The thread starts before Stop and spins on the flag, so the cost of starting it stays
        // out of the measured time.
        m_thread = std::thread([this] {
            while (!m_stopSet.load())
                std::this_thread::yield();
            for (;;) {
                bool anyAlive = false;
                for (auto it = members.begin(); it != members.end(); ++it) {
                    if (it->goneMs >= 0)
                        continue;
                    if (ProcessGroups::liveGroupOf(it.key()) >= 0) {
                        anyAlive = true;
                        continue;
                    }
                    // This is when the absence was noticed, so it can be late by one pass and the
                    // sleep. A process with a time is skipped in later passes.
                    it->goneMs = millisecondsBetween(stoppedAt, Clock::now());
                }
                ++scans;
                if (!anyAlive) {
                    // A process forked since the last full scan isn't in members, so the known
                    // ones being gone doesn't prove the group empty. Newcomers join with goneMs at
                    // -1 and keep the loop going.
                    const QList<qint64> newcomers = ProcessGroups::liveMembers(m_group);
                    if (newcomers.isEmpty()) {
                        // The group is gone when its last member is: 3.1 and 5.4 ms give 5.4. With
                        // no members at all the result stays -1, which main treats as a failed
                        // run.
                        for (const Member &member : std::as_const(members))
                            allGoneMs = std::max(allGoneMs, member.goneMs);
                        return;
                    }
                    for (const qint64 pid : newcomers)
                        members.insert(pid_t(pid), {describe(pid_t(pid))});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    void markStopped()
    {
        // The time must be stored before the flag: the watcher reads stoppedAt without a lock once
        // it sees m_stopSet, and the atomic store is what makes the time visible to it.
        stoppedAt = Clock::now();
        m_stopSet = true;
    }
    // members, allGoneMs and scans belong to the watcher thread until this returns, so read them
    // afterwards. Destroying a GroupWatch whose thread is running and unjoined would terminate the
    // program.
    void join() { m_thread.join(); }

    QMap<pid_t, Member> members;
    Clock::time_point stoppedAt;
    double allGoneMs = -1;
    int scans = 0;

private:
    pid_t m_group;
    std::atomic<bool> m_stopSet = false;
    std::thread m_thread;
};

// Installed on the application, it keeps the time of the latest message box shown; a later box
// overwrites an earlier one. The filter returns false, so the event still reaches the box.
class AlertClock : public QObject
{
public:
    Clock::time_point shownAt;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(object))
            shownAt = Clock::now();
        return false;
    }
};

struct StopTimes
{
    double allGoneMs = -1;
    double alertMs = -1;
    QString lastName;
    QString members;
    double scanMs = 0;
};

// One run is two waits on the same loop: first until the log holds the text in running, then,
// after Stop, until the window is idle again.
StopTimes stopOnce(BenchWindow &w, const AlertClock &alert, const QString &video,
                   const QString &output, const QString &running)
{
    AppDelegate &d = w.delegate;
    QFile::remove(output);
    d.VideoTxt->setText(video);
    d.OutputTxt->setText(output);

    QEventLoop loop;
    QString seen;
    bool finished = false;
    const auto onChunk = QObject::connect(&d, &AppDelegate::logRefreshed, [&](const QString &c) {
        // Chunks are joined before the search, since the text may be split between two of them.
        seen += c;
        if (seen.contains(running))
            loop.quit();
    });
    const auto onFinish = QObject::connect(&d, &AppDelegate::becameIdle, [&] {
        // During the first wait this means the job ended before the text was seen; during the
        // second it is the expected end.
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(120000, &loop, [&] { loop.exit(1); });
    d.Start();
    const bool timedOut = loop.exec() != 0;
    // seen goes on holding the text, so a later chunk would otherwise quit the second wait before
    // the job has ended.
    QObject::disconnect(onChunk);
    if (timedOut || finished || !d.EncodeTask) {
        QObject::disconnect(onFinish);
        std::fprintf(stderr, "bench_stop_latency: x264 %s\n",
                     finished ? "was never seen running" : "did not start in time");
        return {};
    }

    // The task's pid doubles as the group id, so its process has to lead its own group.
    GroupWatch watch(pid_t(d.EncodeTask->processIdentifier()));
    // The order matters: members are listed while alive, and the clock is read before Stop, so the
    // time Stop itself takes is counted.
    watch.run();
    watch.markStopped();
    d.Stop();
    loop.exec();
    QObject::disconnect(onFinish);
    watch.join();

    StopTimes times;
    times.allGoneMs = watch.allGoneMs;
    times.alertMs = millisecondsBetween(watch.stoppedAt, alert.shownAt);
    // Average time per pass: 8 ms over 100 passes gives 0.08.
    times.scanMs = watch.allGoneMs / std::max(1, watch.scans);
    double latest = -1;
    QStringList parts;
    for (auto it = watch.members.cbegin(); it != watch.members.cend(); ++it) {
        parts.append(QStringLiteral("%1 %2 ms").arg(it->name).arg(it->goneMs, 0, 'f', 1));
        if (it->goneMs > latest) {
            latest = it->goneMs;
            times.lastName = it->name;
        }
    }
    times.members = parts.join(QStringLiteral(", "));
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    TestHome home;
    QApplication application(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so the medians have at least one
    // value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const double clipSeconds = argc > 2 ? std::atof(argv[2]) : 20;

    const QString video = home.file(QStringLiteral("clip.mov"));
    const QString output = home.file(QStringLiteral("out.flv"));
    if (!makeClip(video, clipSeconds, QStringLiteral("640x480"))) {
        std::fprintf(stderr, "bench_stop_latency: ffmpeg could not make the clip\n");
        return 1;
    }

    ModalAnswerer answerer;
    AlertClock alert;
    application.installEventFilter(&alert);
    BenchWindow w;

    QList<double> allGone, alerts;
    QMap<QString, int> lastCounts;
    for (int i = 0; i < runs; ++i) {
        const StopTimes t = stopOnce(w, alert, video, output, QStringLiteral("x264 [info]"));
        if (t.allGoneMs < 0)
            return 1;
        allGone.append(t.allGoneMs);
        alerts.append(t.alertMs);
        ++lastCounts[t.lastName];
        std::printf("run %d: group gone %.2f ms after Stop, alert shown at %.1f ms; gone: %s "
                    "(checked every %.3f ms)\n",
                    i + 1, t.allGoneMs, t.alertMs, qPrintable(t.members), t.scanMs);
        std::fflush(stdout);
    }
    QStringList last;
    for (auto it = lastCounts.cbegin(); it != lastCounts.cend(); ++it)
        last.append(QStringLiteral("%1 %2x").arg(it.key()).arg(it.value()));
    const double m = median(allGone);
    Goals goals;
    std::printf("summary stop_latency: %d runs, %.0f s 640x480 clip, median Stop to group gone "
                "%.2f ms (goal < 100: %s), median Stop to alert %.1f ms, last to go: %s\n",
                runs, clipSeconds, m, goals.verdict(m < 100), median(alerts),
                qPrintable(last.join(QStringLiteral(", "))));

    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/ignores-term"));
    // The window was built under the previous resource directory, so its locations are resolved
    // again before the next Start.
    w.delegate.resolveLocations();
    QList<double> stubborn;
    // At most three runs, as one is expected to last the whole grace period.
    for (int i = 0; i < std::min(runs, 3); ++i) {
        const StopTimes t =
            stopOnce(w, alert, video, output, QStringLiteral("x264 stand-in: ignoring TERM"));
        if (t.allGoneMs < 0)
            return 1;
        stubborn.append(t.allGoneMs);
        std::printf("ignoring TERM, run %d: group gone %.1f ms after Stop, alert shown at %.1f ms; "
                    "gone: %s\n",
                    i + 1, t.allGoneMs, t.alertMs, qPrintable(t.members));
        std::fflush(stdout);
    }
    const double s = median(stubborn);
    // The goal has a lower bound too: with a grace of 2000 ms, 1900 to 2500 passes, while a median
    // of 300 would mean the group went without waiting for SIGKILL.
    std::printf("summary stop_latency_ignoring_term: %lld runs, median Stop to group gone %.1f ms "
                "(goal about %d: between %d and %d: %s)\n",
                qsizetype(stubborn.size()), s, Task::groupGraceMilliseconds,
                Task::groupGraceMilliseconds - 100, Task::groupGraceMilliseconds + 500,
                goals.verdict(s >= Task::groupGraceMilliseconds - 100 &&
                              s <= Task::groupGraceMilliseconds + 500));
    return goals.exitStatus();
}
