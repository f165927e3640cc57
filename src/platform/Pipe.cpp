#include "Pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

FileHandle::FileHandle(FileHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileHandle::~FileHandle()
{
    close();
}

void FileHandle::close()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

QByteArray FileHandle::availableData()
{
    constexpr qsizetype chunkSize = 64 * 1024;
    QByteArray bytes(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(m_fd, bytes.data(), chunkSize);
        if (count < 0 && errno == EINTR)
            continue;
        // A read error ends the stream just as end of file does.
        bytes.truncate(count > 0 ? count : 0);
        return bytes;
    }
}

bool FileHandle::waitForData(int milliseconds)
{
    pollfd watched{m_fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

namespace {

// Both ends close on exec, so a child gets only what it is handed explicitly.
int openCloseOnExecPipe(int fds[2])
{
#if defined(__linux__)
    return ::pipe2(fds, O_CLOEXEC);
#else
    // pipe2 is not POSIX: set the flag right after. Another thread's spawn in between could
    // inherit the ends; this program spawns only from the main thread.
    if (::pipe(fds) != 0)
        return -1;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = error;
            return -1;
        }
    }
    return 0;
#endif
}

} // namespace

Pipe::Pipe()
{
    int fds[2];
    if (openCloseOnExecPipe(fds) != 0) {
        m_error = errno;
        return;
    }
    m_read = FileHandle(fds[0]);
    m_write = FileHandle(fds[1]);
}
