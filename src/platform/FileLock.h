#pragma once

#include <QString>
#include <memory>

// An exclusive advisory lock on a file of its own (an open file description lock). The kernel
// drops it when the process dies, so a crash never leaves it held. Another holder, in this
// process or another, is refused.
class FileLock
{
public:
    enum class Status { Acquired, HeldElsewhere, Unavailable };

    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Creates the file and its folder when they are missing. The lock when acquired; otherwise
    // nothing, with the status and, when unavailable, the reason.
    static std::unique_ptr<FileLock> tryLock(const QString &path, Status *status,
                                             QString *error = nullptr);

    // Whether some holder has the lock at this moment; looking does not take it.
    static bool isHeld(const QString &path);

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
