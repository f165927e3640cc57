#pragma once

#include <QString>
#include <memory>

// An exclusive advisory lock on a file of its own (an open file description lock). The kernel
// drops it when the last descriptor of that opening is closed, so a crash never leaves it held;
// a child that inherits the descriptor holds it as well, for as long as it lives. Another
// holder, in this process or another, is refused. Only a regular file serves: a link is never
// followed, and a FIFO, a device or a folder at the path is left alone without waiting on it.
class FileLock
{
public:
    enum class Status { Acquired, HeldElsewhere, NotAFile, Unavailable };

    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Creates the file and its folder when they are missing. The lock when acquired; otherwise
    // nothing, with the status and, when unavailable, the reason.
    static std::unique_ptr<FileLock> tryLock(const QString &path, Status *status,
                                             QString *error = nullptr);

    // Whether some holder has the lock at this moment; looking does not take it.
    static bool isHeld(const QString &path);

    // The descriptor of the opening that holds the lock, for a child to inherit.
    int descriptor() const { return m_fd; }

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
