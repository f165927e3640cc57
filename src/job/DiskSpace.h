#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A file system with less room than a step needs to write its file.
struct FullDisk
{
    QString folder;
    qint64 bytesLeft = 0;
};

// The first of the folders whose file system has less than a few megabytes left.
std::optional<FullDisk> fullDiskAmong(const QStringList &folders);
