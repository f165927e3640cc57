#include "job/WorkFiles.h"

#include "platform/FileLock.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>

WorkFiles::WorkFiles(const JobLocations &locations)
    : m_paths{locations.tempWavPath, locations.tempAacPath, locations.tempVideoPath},
      m_intermediates{locations.tempVideoPath + QStringLiteral(".x264.mkv")},
      m_folder(locations.homePath + QStringLiteral("/.cache/reelpress"))
{}

QStringList WorkFiles::paths() const
{
    return m_paths;
}

QStringList WorkFiles::noted() const
{
    QFile record(recordPath());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool WorkFiles::inUseElsewhere() const
{
    return FileLock::isHeld(lockPath());
}

QStringList WorkFiles::foreign() const
{
    const QStringList own = noted();
    QStringList found;
    for (const QString &path : m_paths) {
        const QString identity = Files::identityOf(path);
        if (!identity.isEmpty() && !own.contains(identity + u' ' + path))
            found.append(path);
    }
    return found;
}

QStringList WorkFiles::prepare() const
{
    QStringList failures = remove();
    if (!failures.isEmpty())
        return failures;
    for (const QString &path : m_paths) {
        const Files::Result created = Files::createEmptyFile(path);
        if (!created.ok)
            failures.append(tr("Could not create the work file %1: %2").arg(path, created.error));
    }
    noteOwn();
    return failures;
}

void WorkFiles::noteOwn() const
{
    QStringList lines;
    for (const QString &path : m_paths) {
        const QString identity = Files::identityOf(path);
        if (!identity.isEmpty())
            lines.append(identity + u' ' + path);
    }
    // A record that cannot be written only means that a later Start asks about these files.
    if (QDir().mkpath(m_folder))
        Files::writeTextAtomically(recordPath(), lines.join(u'\n') + u'\n', Files::Link::Follow,
                                   Files::Durability::Cached);
}

QStringList WorkFiles::remove(bool onlyOwn) const
{
    const QStringList own = onlyOwn ? noted() : QStringList();
    QStringList failures;
    for (const QString &path : m_paths + m_intermediates) {
        if (onlyOwn && m_paths.contains(path) &&
            !own.contains(Files::identityOf(path) + u' ' + path))
            continue;
        const Files::Result removed = Files::removeFile(path);
        if (!removed.ok)
            failures.append(tr("Could not remove the work file %1: %2").arg(path, removed.error));
    }
    return failures;
}
