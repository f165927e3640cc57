#include "job/DiskSpace.h"

#include <QStorageInfo>

std::optional<FullDisk> fullDiskAmong(const QStringList &folders)
{
    // Below this, the encoders' next buffer of output no longer fits.
    constexpr qint64 fewMegabytes = 4 * 1024 * 1024;
    for (const QString &folder : folders) {
        const QStorageInfo storage(folder);
        if (storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0 &&
            storage.bytesAvailable() < fewMegabytes)
            return FullDisk{folder, storage.bytesAvailable()};
    }
    return std::nullopt;
}
