#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Pipe;

// A child process that leads its own process group, with standard input from /dev/null and
// both output streams into one pipe. When the child exits, a waiter thread posts
// TaskDidTerminateNotification, with this task as the sender, on that thread; then it ends
// whatever is left of the group (SIGTERM, SIGKILL after the grace time) and reaps the child.
// Until then the unreaped child keeps the group's id from being reused, so signalling the group
// never reaches a stranger. Then it posts TaskGroupDidExitNotification. A program that left the
// group on purpose (setsid) is out of reach.
class Task
{
public:
    Task();
    ~Task();
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;

    void setLaunchPath(const QString &path) { m_launchPath = path; }
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    // Both standard output and standard error go to the pipe's write end.
    void setStandardOutputAndError(Pipe *pipe) { m_pipe = pipe; }
    // One more descriptor that the child and everything it starts inherit, as descriptor 3 (the
    // same open file: a lock on it is held until the last of them is gone); -1 for none.
    void setInheritedDescriptor(int descriptor) { m_inherited = descriptor; }
    static constexpr int inheritedDescriptorNumber = 3;

    // Closes this process's copy of the pipe's write end, so end of file comes once the child
    // and everything it started are gone. On failure, launchError() says why.
    bool launch();
    QString launchError() const { return m_launchError; }

    // The child itself; programs of its group may outlive it.
    bool isRunning() const;
    // The child's exit status once it has exited by itself; nothing before that, or when a
    // signal ended it.
    std::optional<int> exitStatus() const;
    qint64 processIdentifier() const;

    // SIGTERM to the whole process group, so the programs that the child is running end too.
    void terminate();
    // SIGKILL to the whole process group.
    void kill();
    // Waits at most the given time (forever when negative) until no process of the group is
    // alive any more; true when none is.
    bool waitUntilGroupExit(int milliseconds) const;

    // How long the programs left in the group get after SIGTERM before SIGKILL.
    static constexpr int groupGraceMilliseconds = 2000;

private:
    struct State;
    void signalGroup(int signal);

    QString m_launchPath;
    QStringList m_arguments;
    Pipe *m_pipe = nullptr;
    int m_inherited = -1;
    QString m_launchError;
    std::shared_ptr<State> m_state;
};
