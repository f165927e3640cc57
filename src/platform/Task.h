#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Pipe;

// A child process that leads its own process group, with standard input from /dev/null and
// both output streams into one pipe. A waiter thread reaps it and posts
// TaskDidTerminateNotification, with this task as the sender, on that thread.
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

    // Closes this process's copy of the pipe's write end, so end of file comes once the child
    // and everything it started are gone. On failure, launchError() says why.
    bool launch();
    QString launchError() const { return m_launchError; }

    bool isRunning() const;
    // The child's exit status once it has exited by itself; nothing before that, or when a
    // signal ended it.
    std::optional<int> exitStatus() const;
    qint64 processIdentifier() const;

    // SIGTERM to the whole process group, so the programs that the child is running end too.
    void terminate();
    // SIGKILL to the whole process group.
    void kill();
    // Waits at most the given time for the child to exit; true when it has.
    bool waitUntilExit(int milliseconds) const;

private:
    struct State;
    void signalGroup(int signal);

    QString m_launchPath;
    QStringList m_arguments;
    Pipe *m_pipe = nullptr;
    QString m_launchError;
    std::shared_ptr<State> m_state;
};
