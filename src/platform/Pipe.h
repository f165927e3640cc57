#pragma once

#include <QByteArray>

// Owns one end of a pipe.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    int descriptor() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void close();

    // Blocks until at least one byte arrives or the other end is closed; returns at most
    // 64 KiB. Empty only at end of file.
    QByteArray availableData();
    // Waits at most this long for a byte or the other end's close; true if one came.
    bool waitForData(int milliseconds);

private:
    int m_fd = -1;
};

// A pipe whose ends are not inherited by child processes unless handed over on purpose.
class Pipe
{
public:
    Pipe();

    bool isValid() const { return m_read.isValid() && m_write.isValid(); }
    int error() const { return m_error; }

    FileHandle &fileHandleForReading() { return m_read; }
    FileHandle &fileHandleForWriting() { return m_write; }

private:
    FileHandle m_read;
    FileHandle m_write;
    int m_error = 0;
};
