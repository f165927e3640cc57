#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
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
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return unavailable(errno);
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) {
            *status = Status::HeldElsewhere;
            return nullptr;
        }
        return unavailable(code);
    }
    *status = Status::Acquired;
    return std::unique_ptr<FileLock>(new FileLock(fd));
}
