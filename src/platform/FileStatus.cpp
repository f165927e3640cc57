#include "FileStatus.h"

#include <QFile>
#include <sys/stat.h>

FileStatus FileStatus::of(const QString &path)
{
    FileStatus status;
    struct stat found
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &found) != 0)
        return status;
    status.exists = true;
    status.size = found.st_size;
    // Another file put in place, a link pointed elsewhere, has another inode even when its size
    // and times are the same.
    status.m_device = found.st_dev;
    status.m_inode = found.st_ino;
    status.m_modifiedSeconds = found.st_mtim.tv_sec;
    status.m_modifiedNanoseconds = found.st_mtim.tv_nsec;
    // The change time moves with every write or truncation, even one that restores the
    // modification time.
    status.m_changedSeconds = found.st_ctim.tv_sec;
    status.m_changedNanoseconds = found.st_ctim.tv_nsec;
    return status;
}
