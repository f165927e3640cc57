#pragma once

#include <QDateTime>
#include <QString>

// What the file system says about one path at one moment, following links. Two statuses are
// equal only when they describe the same file, unchanged in between.
struct FileStatus
{
    static FileStatus of(const QString &path);

    bool exists = false;
    qint64 size = -1; // -1 when the file does not exist

    bool operator==(const FileStatus &) const = default;

private:
    QDateTime m_modified;
    QDateTime m_changed;
};
