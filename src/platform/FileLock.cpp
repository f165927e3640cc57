#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open file description lock: it belongs to this opening of the file alone, so a second
// opening, in this process or another, conflicts with it; and it can be looked at without
// taking it, which a look at a lock that is taken and dropped again cannot do safely (a child
// forked meanwhile would hold the lock until it runs its program).
struct flock wholeFile(short type)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// The opened lock file, -1 with errno when it cannot be opened, or -1 with errno 0 when what
// stands there is not a regular file. One put there between the look and the open is opened
// without waiting (a FIFO without a writer) and closed again.
int openLockFile(const QString &path, int flags)
{
    // A device is not even opened: opening one can be an act of its own.
    struct stat there
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
        errno = 0;
        return -1;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        // A link, or a folder opened for writing.
        if (errno == ELOOP || errno == EISDIR)
            errno = 0;
        return -1;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

} // namespace

FileLock::~FileLock()
{
    // Closing the only descriptor of this opening releases the lock.
    ::close(m_fd);
}

std::unique_ptr<FileLock> FileLock::tryLock(const QString &path, Status *status, QString *error)
{
    const auto unavailable = [&](int code) {
        *status = Status::Unavailable;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return nullptr;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return unavailable(errno ? errno : EACCES);
    const int fd = openLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0 && errno == 0) {
        *status = Status::NotAFile;
        return nullptr;
    }
    if (fd < 0)
        return unavailable(errno);
    struct flock lock = wholeFile(F_WRLCK);
    int result = 0;
    while ((result = ::fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EAGAIN || code == EACCES) {
            *status = Status::HeldElsewhere;
            return nullptr;
        }
        return unavailable(code);
    }
    *status = Status::Acquired;
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

bool FileLock::isHeld(const QString &path)
{
    const int fd = openLockFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
