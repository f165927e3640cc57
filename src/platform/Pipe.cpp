#include "Pipe.h"

#include <cerrno>
#include <fcntl.h>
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

Pipe::Pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = errno;
        return;
    }
    m_read = FileHandle(fds[0]);
    m_write = FileHandle(fds[1]);
}
