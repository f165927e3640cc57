// Launch time: the built program, run as the user runs it (fresh home each time; offscreen, or
// on the X server of REELPRESS_BENCH_DISPLAY; on the session bus of the environment when
// REELPRESS_TEST_BUS is set), from just before exec until its window is exposed, as the preloaded
// probe reports it; against a minimal Qt window launched the same way, in pairs whose order
// alternates. Every run counts: no warm-up is dropped. Usage: bench_launch [PAIRS]
#include "BenchSupport.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Launches a program by fork and execve in a temporary home of its own, reads back the key=value
// report the preloaded probe writes there, and turns pairs of such launches into medians and
// verdicts. launchOnce prepares the whole environment before the fork, so that the child only has
// to overwrite the digits of a timestamp, then waits for the process and returns the report with
// the time the process took. A Launch whose exitedNs is negative is the one sign of failure, and
// main stops at the first. Reported times are in nanoseconds until main divides them by 1e6.
extern char **environ;

namespace {

// The '=' belongs to the constant, so its length is also the offset of the digits within the
// environment entry.
constexpr char execVariable[] = "REELPRESS_LAUNCH_EXEC_NS=";
// The largest qint64 has 19 digits, so 20 places hold every stamp; the width is fixed because the
// child can overwrite the string but not lengthen it.
constexpr int execDigits = 20;

// The monotonic clock is shared by all processes, so a stamp taken in the child can be compared
// with one taken after exec.
qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Between fork and exec only async-signal-safe calls are allowed, hence no snprintf.
void writeDigits(char *to, qint64 value)
{
    // Fills from the right and pads with zeros: 1234 becomes sixteen zeros and then 1234. No
    // terminator is written, so the string keeps its own; the value must not be negative.
    for (int i = execDigits - 1; i >= 0; --i) {
        to[i] = char('0' + value % 10);
        value /= 10;
    }
}

// Expects one line of words separated by blanks. A word without '=', or with nothing before it, is
// skipped, a repeated key keeps its last value, and a value that is no number reads as 0.
QMap<QByteArray, qint64> fields(const QByteArray &line)
{
    QMap<QByteArray, qint64> map;
    for (const QByteArray &pair : line.trimmed().split(' ')) {
        const qsizetype at = pair.indexOf('=');
        if (at > 0)
            map.insert(pair.left(at), pair.mid(at + 1).toLongLong());
    }
    return map;
}

// A default-constructed Launch stands for a failed run: the report is empty and exitedNs is -1.
struct Launch
{
    QMap<QByteArray, qint64> report;
    qint64 exitedNs = -1; // from just before fork
};

Launch launchOnce(const QByteArray &program, const QByteArray &probe)
{
    // The folder is deleted when the function returns, so the report and the error output have to
    // be read before that.
    QTemporaryDir home;
    const QByteArray homePath = home.path().toLocal8Bit();
    const QByteArray reportPath = homePath + "/report.txt";
    const QByteArray errorPath = homePath + "/stderr.txt";

    std::vector<QByteArray> variables;
    // Matched as prefixes: with its '=', HOME= spares a variable such as HOMEPAGE, while
    // REELPRESS_LAUNCH_ has none and so drops the whole family. Without this the child would get
    // some names twice, once inherited and once from below.
    const QByteArrayList replaced{"HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                  "XDG_CACHE_HOME=", "LD_PRELOAD=",      "REELPRESS_LAUNCH_"};
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const QByteArray &name) { return variable.startsWith(name); }))
            variables.push_back(variable);
    }
    variables.push_back("HOME=" + homePath);
    variables.push_back("XDG_CONFIG_HOME=" + homePath + "/.config");
    variables.push_back("XDG_DATA_HOME=" + homePath + "/.local/share");
    variables.push_back("XDG_CACHE_HOME=" + homePath + "/.cache");
    // A platform named in the caller's environment was copied above and stands.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back("LD_PRELOAD=" + probe);
    variables.push_back("REELPRESS_LAUNCH_REPORT=" + reportPath);
    // This has to stay the last entry, because the digits are found through variables.back()
    // below.
    variables.push_back(QByteArray(execVariable) + QByteArray(execDigits, '0'));
    std::vector<char *> envp;
    // envp points into the buffers of these arrays, so variables must not be changed or resized
    // from here until execve.
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char *execDigitsAt = variables.back().data() + qstrlen(execVariable);
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};

    // O_CLOEXEC closes the original descriptors at exec, but the copies made by dup2 do not carry
    // the flag, so the program keeps just its three standard streams.
    const int errorFd =
        ::open(errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Taken before fork, so exitedNs includes the cost of the fork, while the stamp the child
    // writes does not.
    const qint64 forkedAt = monotonicNanoseconds();
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        // The child changes its own copy of the memory; envp already points at this entry, so
        // execve passes the new digits on.
        writeDigits(execDigitsAt, monotonicNanoseconds());
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(errorFd);
    ::close(nullFd);
    if (pid < 0)
        return {};

    Launch launch;
    int status = 0;
    const qint64 limit = monotonicNanoseconds() + 30'000'000'000;
    // Polling instead of a blocking wait lets the limit be checked; the price is that an exit may
    // be noticed about one 200 µs sleep late.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            launch.exitedNs = monotonicNanoseconds() - forkedAt;
            break;
        }
        // The second waitpid reaps the killed child, which would otherwise stay behind as a
        // zombie.
        if (monotonicNanoseconds() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            std::fprintf(stderr, "bench_launch: the program did not quit within 30 s\n");
            return {};
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QFile report(QString::fromLocal8Bit(reportPath));
    if (report.open(QIODevice::ReadOnly))
        launch.report = fields(report.readAll());
    // A failed execve ends up here too, through the child's exit status 127. A negative "exposed"
    // counts as a missing one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !launch.report.contains("exposed") ||
        launch.report.value("exposed") < 0) {
        QFile errors(QString::fromLocal8Bit(errorPath));
        errors.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "bench_launch: the run failed (status %d); its error output:\n%s\n",
                     status, errors.readAll().constData());
        return {};
    }
    return launch;
}

} // namespace

int main(int argc, char *argv[])
{
    useBenchDisplay();
    // atoi gives 0 for text that is no number; raising it to 1 keeps the medians from being taken
    // over empty lists.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QByteArray program = REELPRESS_PROGRAM;
    const QByteArray probe = BENCH_LAUNCH_PROBE;
    // LD_PRELOAD splits its value on blanks and colons.
    if (probe.contains(' ') || probe.contains(':')) {
        std::fprintf(stderr, "bench_launch: the probe's path %s cannot go in LD_PRELOAD\n",
                     probe.constData());
        return 1;
    }

    const QByteArray minimal = BENCH_MINIMAL_WINDOW;
    QMap<QByteArray, QList<double>> ms;
    QList<double> peaks, exits, minimalExposed, ratios;
    for (int i = 0; i < runs; ++i) {
        // The first pair starts with the yardstick, so the libraries both load are as cold for it.
        const bool minimalFirst = i % 2 == 0;
        Launch launch, yardstick;
        if (minimalFirst) {
            yardstick = launchOnce(minimal, probe);
            launch = launchOnce(program, probe);
        } else {
            launch = launchOnce(program, probe);
            yardstick = launchOnce(minimal, probe);
        }
        if (launch.exitedNs < 0 || yardstick.exitedNs < 0)
            return 1;
        // launchOnce vouches for "exposed" alone; another key missing from the report would enter
        // its list as 0.
        for (const char *key : {"application", "shown", "exposed", "drawn"})
            ms[key].append(launch.report.value(key) / 1e6);
        peaks.append(launch.report.value("hwm_kb") / 1024.0);
        exits.append(launch.exitedNs / 1e6);
        minimalExposed.append(yardstick.report.value("exposed") / 1e6);
        // Taken within the pair, so a slowdown of the machine that hits both launches largely
        // cancels out: 220 ms against 200 ms gives 1.1, which still meets the goal.
        ratios.append(ms["exposed"].last() / minimalExposed.last());
        std::printf("pair %d: QApplication startup hook %.1f ms, window shown %.1f ms, exposed "
                    "%.1f ms, drawn %.1f ms, process gone %.1f ms; VmHWM %.1f MiB, VmRSS %.1f MiB; "
                    "minimal Qt window exposed %.1f ms; ratio %.3f\n",
                    i + 1, ms["application"].last(), ms["shown"].last(), ms["exposed"].last(),
                    ms["drawn"].last(), exits.last(), peaks.last(),
                    launch.report.value("rss_kb") / 1024.0, minimalExposed.last(), ratios.last());
        std::fflush(stdout);
    }
    const double exposed = median(ms["exposed"]);
    const double ratio = median(ratios);
    // Follows the same rule as launchOnce, so the summary names the platform that the launches
    // were given.
    const QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                    ? QByteArray("offscreen")
                                    : qgetenv("QT_QPA_PLATFORM");
    Goals goals;
    std::printf("summary launch (%s, %s): %d pairs, median exec to window exposed %.1f ms (goal < "
                "300: %s), a minimal Qt window %.1f ms, median ratio %.3f (goal <= 1.1: %s); "
                "shown %.1f ms, drawn %.1f ms, QApplication startup hook %.1f ms; median peak "
                "memory (VmHWM) when drawn %.1f MiB\n",
                platform.constData(),
                qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ? "no session bus"
                                                                        : "a session bus",
                runs, exposed, goals.verdict(exposed < 300), median(minimalExposed), ratio,
                goals.verdict(ratio <= 1.1), median(ms["shown"]), median(ms["drawn"]),
                median(ms["application"]), median(peaks));
    return goals.exitStatus();
}
