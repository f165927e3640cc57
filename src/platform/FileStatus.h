#pragma once

#include <QString>

// What the file system says about one path at one moment, following links. Two statuses are
// equal only when they describe the same file, unchanged in between: the same device and inode,
// the same size, and the same modification and change times to the nanosecond.
struct FileStatus
{
    static FileStatus of(const QString &path);

    bool exists = false;
    qint64 size = -1; // -1 when the file does not exist

    bool operator==(const FileStatus &) const = default;

private:
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_modifiedSeconds = 0;
    qint64 m_modifiedNanoseconds = 0;
    qint64 m_changedSeconds = 0;
    qint64 m_changedNanoseconds = 0;
};
