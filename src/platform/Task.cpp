#include "Task.h"

#include "NotificationCenter.h"
#include "Pipe.h"
#include "ProcessGroups.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

struct Task::State
{
    mutable std::mutex mutex;
    std::condition_variable groupExited;
    pid_t pid = -1;
    bool running = false;
    // The child has been reaped, after the last program of its group: the id may be reused.
    bool released = true;
    // The child's exit code, when it exited rather than died of a signal.
    std::optional<int> exitCode;
};

Task::Task() : m_state(std::make_shared<State>()) {}

Task::~Task() = default;

namespace {

// The child holds nothing else of ours open, so no stray descriptor delays end of file: nothing
// from the given one on. Gives the spawn flags this needs, if any.
short closeOtherDescriptorsInChild([[maybe_unused]] posix_spawn_file_actions_t &actions,
                                   [[maybe_unused]] int from)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, from);
    return 0;
#elif defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    return POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    // Plain POSIX: our own descriptors are opened close-on-exec, which has to do.
    return 0;
#endif
}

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

// Polls until the group has no live member, at most the given time (forever when negative).
bool waitForEmptyGroup(pid_t group, int milliseconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (ProcessGroups::hasLiveMembers(group)) {
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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
    int firstClosed = STDERR_FILENO + 1;
    if (m_inherited >= 0) {
        // A copy made by dup2 is open across exec, also when it is the descriptor itself.
        posix_spawn_file_actions_adddup2(&setup.actions, m_inherited, inheritedDescriptorNumber);
        firstClosed = inheritedDescriptorNumber + 1;
    }
    const short closeFlags = closeOtherDescriptorsInChild(setup.actions, firstClosed);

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
                                                    POSIX_SPAWN_SETSIGMASK | closeFlags);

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
        m_state->released = false;
    }
    std::thread([state = m_state, sender = static_cast<const void *>(this)] {
        siginfo_t info{};
        // Wait without reaping first: while the child is unreaped its pid, and so its process
        // group id, cannot be reused, and the group may still be signalled safely.
        while (waitid(P_PID, state->pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(state->mutex);
            state->running = false;
            if (info.si_code == CLD_EXITED)
                state->exitCode = info.si_status;
        }
        NotificationCenter::defaultCenter().post({TaskDidTerminateNotification, sender});

        // A program that ignores SIGTERM, or one whose parent died, would otherwise run on.
        if (ProcessGroups::hasLiveMembers(state->pid)) {
            ::kill(-state->pid, SIGTERM);
            if (!waitForEmptyGroup(state->pid, groupGraceMilliseconds)) {
                ::kill(-state->pid, SIGKILL);
                waitForEmptyGroup(state->pid, -1);
            }
        }
        {
            std::lock_guard lock(state->mutex);
            int status = 0;
            while (waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
            }
            state->released = true;
        }
        state->groupExited.notify_all();
        NotificationCenter::defaultCenter().post({TaskGroupDidExitNotification, sender});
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
    if (m_state->pid < 0 || m_state->running)
        return std::nullopt;
    return m_state->exitCode;
}

qint64 Task::processIdentifier() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pid;
}

void Task::signalGroup(int signal)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->released)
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

bool Task::waitUntilGroupExit(int milliseconds) const
{
    std::unique_lock lock(m_state->mutex);
    const auto released = [this] { return m_state->released; };
    if (milliseconds < 0) {
        m_state->groupExited.wait(lock, released);
        return true;
    }
    return m_state->groupExited.wait_for(lock, std::chrono::milliseconds(milliseconds), released);
}
