#include "FileStatus.h"

#include <QFileInfo>

FileStatus FileStatus::of(const QString &path)
{
    FileStatus status;
    const QFileInfo info(path);
    if (!info.exists())
        return status;
    status.exists = true;
    status.size = info.size();
    status.m_modified = info.lastModified();
    // The change time moves with every write or truncation, even one that restores the
    // modification time.
    status.m_changed = info.metadataChangeTime();
    return status;
}
