#include "Task.h"

#include "NotificationCenter.h"
#include "Pipe.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

struct Task::State
{
    mutable std::mutex mutex;
    std::condition_variable exited;
    pid_t pid = -1;
    bool running = false;
    int waitStatus = 0;
};

Task::Task() : m_state(std::make_shared<State>()) {}

Task::~Task() = default;

namespace {

class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

bool Task::launch()
{
    m_launchError.clear();
    if (!m_pipe || !m_pipe->fileHandleForWriting().isValid()) {
        m_launchError = m_pipe && m_pipe->error()
                            ? QString::fromLocal8Bit(std::strerror(m_pipe->error()))
                            : QStringLiteral("no output pipe");
        return false;
    }
    const int writeFd = m_pipe->fileHandleForWriting().descriptor();

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, writeFd, STDERR_FILENO);
    // The child holds nothing else of ours open, so no stray descriptor delays end of file.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // The programs get the signal dispositions they would get from a shell.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, signal);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETSIGMASK);

    const QByteArray program = m_launchPath.toLocal8Bit();
    std::vector<QByteArray> argumentBytes{program};
    for (const QString &argument : m_arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes,
                                   argv.data(), environ);
    m_pipe->fileHandleForWriting().close();
    if (result != 0) {
        m_launchError = QString::fromLocal8Bit(std::strerror(result));
        return false;
    }

    {
        std::lock_guard lock(m_state->mutex);
        m_state->pid = pid;
        m_state->running = true;
    }
    std::thread([state = m_state, sender = static_cast<const void *>(this)] {
        siginfo_t info{};
        // Wait without reaping first: while the child is unreaped its pid, and so its process
        // group id, cannot be reused, and terminate() may still signal the group safely.
        while (waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(state->mutex);
            state->running = false;
            while (waitpid(state->pid, &state->waitStatus, 0) < 0 && errno == EINTR) {
            }
        }
        state->exited.notify_all();
        NotificationCenter::defaultCenter().post({TaskDidTerminateNotification, sender});
    }).detach();
    return true;
}

bool Task::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

std::optional<int> Task::exitStatus() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->pid < 0 || m_state->running || !WIFEXITED(m_state->waitStatus))
        return std::nullopt;
    return WEXITSTATUS(m_state->waitStatus);
}

qint64 Task::processIdentifier() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pid;
}

void Task::signalGroup(int signal)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->running)
        ::kill(-m_state->pid, signal);
}

void Task::terminate()
{
    signalGroup(SIGTERM);
}

void Task::kill()
{
    signalGroup(SIGKILL);
}

bool Task::waitUntilExit(int milliseconds) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->exited.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this] { return !m_state->running; });
}
