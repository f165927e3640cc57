// Launch time: the built program, run as the user runs it (fresh home each time; offscreen
// unless QT_QPA_PLATFORM says otherwise), from just before exec until its window is exposed, as
// the preloaded probe reports it. Then the same against a bare Qt main window
// (bench_launch_minimal), in alternating pairs, on a private session bus and with none.
#include "BenchSupport.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr char execVariable[] = "REELPRESS_LAUNCH_EXEC_NS=";
constexpr int execDigits = 20;

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Between fork and exec only async-signal-safe calls are allowed, hence no snprintf.
void writeDigits(char *to, qint64 value)
{
    for (int i = execDigits - 1; i >= 0; --i) {
        to[i] = char('0' + value % 10);
        value /= 10;
    }
}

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

struct Launch
{
    QMap<QByteArray, qint64> report;
    qint64 exitedNs = -1; // from just before fork
};

// bus: the session bus's address for the program, empty for none; without it the program has
// the bus of the environment.
Launch launchOnce(const QByteArray &program, const QByteArray &probe,
                  const std::optional<QByteArray> &bus = std::nullopt)
{
    QTemporaryDir home;
    const QByteArray homePath = home.path().toLocal8Bit();
    const QByteArray reportPath = homePath + "/report.txt";
    const QByteArray errorPath = homePath + "/stderr.txt";

    std::vector<QByteArray> variables;
    QByteArrayList replaced{"HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                            "XDG_CACHE_HOME=", "LD_PRELOAD=",      "REELPRESS_LAUNCH_"};
    if (bus)
        replaced.append("DBUS_SESSION_BUS_ADDRESS=");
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        variables.push_back("QT_QPA_PLATFORM=offscreen");
    // An empty address is one that libdbus refuses at once.
    if (bus)
        variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + *bus);
    variables.push_back("LD_PRELOAD=" + probe);
    variables.push_back("REELPRESS_LAUNCH_REPORT=" + reportPath);
    variables.push_back(QByteArray(execVariable) + QByteArray(execDigits, '0'));
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char *execDigitsAt = variables.back().data() + qstrlen(execVariable);
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};

    const int errorFd =
        ::open(errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const qint64 forkedAt = monotonicNanoseconds();
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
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
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            launch.exitedNs = monotonicNanoseconds() - forkedAt;
            break;
        }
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

// A session bus of the benchmark's own, whose configuration names no service of the machine's.
QProcess *privateBus = nullptr;

std::optional<QByteArray> startPrivateBus()
{
    privateBus = new QProcess;
    privateBus->setStandardInputFile(QProcess::nullDevice());
    privateBus->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--config-file=" BENCH_BUS_CONFIG)});
    while (privateBus->waitForReadyRead(5000)) {
        if (privateBus->canReadLine())
            return privateBus->readLine().trimmed();
    }
    return std::nullopt;
}

void stopPrivateBus()
{
    privateBus->terminate();
    privateBus->waitForFinished();
    delete privateBus;
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QByteArray program = REELPRESS_PROGRAM;
    const QByteArray probe = BENCH_LAUNCH_PROBE;
    // LD_PRELOAD splits its value on blanks and colons.
    if (probe.contains(' ') || probe.contains(':')) {
        std::fprintf(stderr, "bench_launch: the probe's path %s cannot go in LD_PRELOAD\n",
                     probe.constData());
        return 1;
    }

    // Warm-up, so every counted run finds the libraries in the page cache.
    if (launchOnce(program, probe).exitedNs < 0)
        return 1;

    QMap<QByteArray, QList<double>> ms;
    QList<double> peaks, exits;
    for (int i = 0; i < runs; ++i) {
        const Launch launch = launchOnce(program, probe);
        if (launch.exitedNs < 0)
            return 1;
        for (const char *key : {"application", "shown", "exposed", "drawn"})
            ms[key].append(launch.report.value(key) / 1e6);
        peaks.append(launch.report.value("hwm_kb") / 1024.0);
        exits.append(launch.exitedNs / 1e6);
        std::printf(
            "run %d: QApplication startup hook %.1f ms, window shown %.1f ms, exposed "
            "%.1f ms, drawn %.1f ms, process gone %.1f ms; VmHWM %.1f MiB, VmRSS %.1f MiB\n",
            i + 1, ms["application"].last(), ms["shown"].last(), ms["exposed"].last(),
            ms["drawn"].last(), exits.last(), peaks.last(), launch.report.value("rss_kb") / 1024.0);
        std::fflush(stdout);
    }
    const double exposed = median(ms["exposed"]);
    Goals goals;
    std::printf("summary launch: %d runs, median exec to window exposed %.1f ms (goal < 300: %s), "
                "shown %.1f ms, drawn %.1f ms, QApplication startup hook %.1f ms; median peak "
                "memory (VmHWM) when drawn %.1f MiB\n",
                runs, exposed, goals.verdict(exposed < 300), median(ms["shown"]),
                median(ms["drawn"]), median(ms["application"]), median(peaks));

    // Against a bare Qt window, on the same bus: what the program's own start costs, its
    // one-window check on the bus included.
    const std::optional<QByteArray> bus = startPrivateBus();
    if (!bus) {
        std::fprintf(stderr, "bench_launch: dbus-daemon did not start a private bus\n");
        return 1;
    }
    const QByteArray minimal = BENCH_LAUNCH_MINIMAL;
    QStringList verdicts;
    for (const auto &[name, address] :
         {std::pair<const char *, QByteArray>{"on a private session bus", *bus},
          std::pair<const char *, QByteArray>{"without a bus", QByteArray()}}) {
        QList<double> programTimes, minimalTimes, ratios;
        launchOnce(minimal, probe, address);
        for (int i = 0; i < runs; ++i) {
            // The order alternates, so neither side always finds the caches the other left.
            const bool programFirst = i % 2 == 0;
            Launch first = launchOnce(programFirst ? program : minimal, probe, address);
            Launch second = launchOnce(programFirst ? minimal : program, probe, address);
            if (first.exitedNs < 0 || second.exitedNs < 0)
                return 1;
            const double programMs = (programFirst ? first : second).report.value("exposed") / 1e6;
            const double minimalMs = (programFirst ? second : first).report.value("exposed") / 1e6;
            programTimes.append(programMs);
            minimalTimes.append(minimalMs);
            ratios.append(programMs / minimalMs);
            std::printf("pair %d %s (%s first): program exposed %.1f ms, bare Qt window %.1f ms, "
                        "ratio %.3f\n",
                        i + 1, name, programFirst ? "program" : "bare window", programMs, minimalMs,
                        ratios.last());
            std::fflush(stdout);
        }
        const double ratio = median(ratios);
        // The goal is the bus's: without one the program does what the bare window does.
        const bool onBus = !address.isEmpty();
        verdicts.append(QStringLiteral("%1: program %2 ms, bare Qt window %3 ms, median ratio "
                                       "%4%5")
                            .arg(QLatin1String(name))
                            .arg(median(programTimes), 0, 'f', 1)
                            .arg(median(minimalTimes), 0, 'f', 1)
                            .arg(ratio, 0, 'f', 3)
                            .arg(onBus ? QStringLiteral(" (goal <= 1.1: %1)")
                                             .arg(QLatin1String(goals.verdict(ratio <= 1.1)))
                                       : QString()));
    }
    stopPrivateBus();
    std::printf("summary launch against a bare Qt window: %d pairs each, exec to window exposed; "
                "%s\n",
                runs, qPrintable(verdicts.join(QStringLiteral("; "))));
    return goals.exitStatus();
}
