/*
 * Claims the names of a job's work files for a run and clears them afterwards, telling its own
 * files from others by a record with one line for each file: identity, a space, path. Work files
 * leave their names through removeFiles() and clear(), and the record changes only in
 * writeRecord(), which refuses when something other than a regular file stands there. prepare()
 * clears, creates and notes; noteOwn() is needed again once programs have put new files in place.
 * The object holds nothing but paths, so each call reads the state anew from the disk.
 */
#include "job/WorkFiles.h"

#include "job/StartCheck.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

WorkFiles::WorkFiles(const JobLocations &locations)
    : m_paths{locations.tempWavPath, locations.tempAacPath, locations.tempVideoPath},
      m_intermediates{locations.tempVideoPath + QStringLiteral(".x264.mkv")},
      m_folder(locations.homePath + QStringLiteral("/.cache/reelpress"))
{}

QStringList WorkFiles::paths() const
{
    return m_paths;
}

std::unique_ptr<FileLock> WorkFiles::lock(FileLock::Status *status, QString *error) const
{
    auto taken = FileLock::tryLock(lockPath(), status, error);
    // NotAFile does not leave this method: callers see Unavailable, with the reason in error.
    // status is always read, so it must not be null, while error may be.
    if (*status == FileLock::Status::NotAFile) {
        *status = FileLock::Status::Unavailable;
        // The entry is looked up after the attempt to lock, so it may have changed or gone by now;
        // the general wording then fills the sentence.
        QString there = kindName(Files::entryKindOf(lockPath()));
        if (there.isEmpty())
            there = kindName(Files::Kind::Other);
        if (error)
            *error =
                tr("it is %1, not a regular file, and Reelpress leaves it as it is").arg(there);
    }
    return taken;
}

QStringList WorkFiles::noted() const
{
    // A record that is not a regular file names nothing, so every file at the names is asked
    // about.
    QByteArray bytes;
    if (Files::readOwnFile(recordPath(), &bytes) != Files::Kind::File)
        return {};
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

QString WorkFiles::recordRefusal() const
{
    const Files::Kind there = Files::entryKindOf(recordPath());
    if (there == Files::Kind::Missing || there == Files::Kind::File)
        return {};
    return tr("Reelpress keeps the record of its work files in %1, but that is %2, not a regular "
              "file. Reelpress leaves it as it is and runs nothing; please move it away.")
        .arg(recordPath(), kindName(there));
}

bool WorkFiles::writeRecord(const QStringList &lines, QString *error) const
{
    if (const QString refusal = recordRefusal(); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    // With nothing to note, the record is removed instead of being left empty; noted() gives an
    // empty list either way.
    if (lines.isEmpty()) {
        const Files::Result removed = Files::removeFile(recordPath());
        *error = removed.error;
        return removed.ok;
    }
    if (!QDir().mkpath(m_folder)) {
        *error = tr("Could not make the folder %1.").arg(m_folder);
        return false;
    }
    // The old record leaves its name only for the time of the write. If that fails, putBack()
    // returns it, so the marks noted earlier are not lost with it.
    const QString before = setAsideBeforeReplacing(recordPath());
    const Files::Result written = Files::writeTextAtomically(
        recordPath(), lines.join(u'\n') + u'\n', Files::Link::Replace, Files::Durability::Cached);
    if (!written.ok)
        putBack(before, recordPath());
    if (!written.ok)
        *error = tr("Could not write the record of the work files %1: %2")
                     .arg(recordPath(), written.error);
    return written.ok;
}

bool WorkFiles::inUseElsewhere() const
{
    return FileLock::isHeld(lockPath());
}

// Identity and path must both match a noted line. If the record says "A /x.wav" and a file with
// identity B now stands at /x.wav, the line sought is "B /x.wav", and the file counts as foreign.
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

// Clears the names whoever owns the files there, so a caller that wants to ask about a user's
// files must call foreign() first.
QStringList WorkFiles::prepare() const
{
    // Nothing is touched while the record cannot be kept.
    if (const QString refusal = recordRefusal(); !refusal.isEmpty())
        return {refusal};
    // The record is written once, by noteOwn() below, unless a file could not be removed.
    QStringList failures = removeFiles(false, Record::LeftToCaller, Clearing::SetAside);
    // Nothing is created while a name could not be cleared, since the file still there may be the
    // user's.
    if (!failures.isEmpty())
        return failures;
    for (const QString &path : m_paths) {
        const Files::Result created = Files::createEmptyFile(path);
        if (!created.ok)
            failures.append(tr("Could not create the work file %1: %2").arg(path, created.error));
    }
    // Files that were created are noted even when another one failed, so that a later remove(true)
    // still recognises them.
    return failures + noteOwn();
}

// When the record fails, remove() runs with onlyOwn false: the new files are not in the record,
// and a removal by marks would pass them over.
QStringList WorkFiles::noteOwn() const
{
    QStringList lines;
    for (const QString &path : m_paths) {
        const QString identity = Files::identityOf(path);
        if (!identity.isEmpty())
            lines.append(identity + u' ' + path);
    }
    QString error;
    if (writeRecord(lines, &error))
        return {};
    // Unnoted, they would stay after quit as if they were the user's.
    return QStringList{error} + remove();
}

QStringList WorkFiles::remove(bool onlyOwn) const
{
    removeSetAside();
    return removeFiles(onlyOwn, Record::Updated, Clearing::Remove);
}

Files::Result WorkFiles::clear(const QString &path, Clearing clearing, QString *setAside) const
{
    const Files::Kind there = Files::entryKindOf(path);
    // Only a file or a link is moved; a folder at the name stays, as removing leaves it.
    if (clearing == Clearing::Remove || (there != Files::Kind::File && there != Files::Kind::Link))
        return Files::removeFile(path);
    // The folder must be a folder of its own here, not a link that leads elsewhere.
    const QString folder = setAsideFolder();
    // mkdir() makes one level only. Without m_folder it fails, the check below finds no folder,
    // and the file is removed instead of moved.
    if (Files::entryKindOf(folder) == Files::Kind::Missing)
        QDir().mkdir(folder);
    if (Files::entryKindOf(folder) != Files::Kind::Folder)
        return Files::removeFile(path);
    // rename() silently replaces a file at its target, and files of the same name from earlier
    // runs may still lie here, so a random number in base 36 (35 gives "z", 36 gives "10") keeps
    // the names apart.
    const QString target = QStringLiteral("%1/%2.%3")
                               .arg(folder, QFileInfo(path).fileName())
                               .arg(QRandomGenerator::global()->generate64(), 0, 36);
    // Another file system (EXDEV), or any other refusal: removed where it is.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return Files::removeFile(path);
    // Filled only after a successful move. After a plain removal it stays empty, and putBack()
    // then does nothing.
    if (setAside)
        *setAside = target;
    return {};
}

QString WorkFiles::setAsideBeforeReplacing(const QString &path) const
{
    QString setAside;
    if (Files::entryKindOf(path) == Files::Kind::File)
        clear(path, Clearing::SetAside, &setAside);
    return setAside;
}

void WorkFiles::putBack(const QString &setAside, const QString &path)
{
    // Whatever has come to stand at the name meanwhile is kept, since rename() would replace it.
    if (!setAside.isEmpty() && Files::entryKindOf(path) == Files::Kind::Missing)
        ::rename(QFile::encodeName(setAside).constData(), QFile::encodeName(path).constData());
}

void WorkFiles::removeSetAside() const
{
    const QString folder = setAsideFolder();
    // A link at this name is not followed, or the loop below would empty a folder elsewhere.
    if (Files::entryKindOf(folder) != Files::Kind::Folder)
        return;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        Files::removeFile(folder + u'/' + name);
}

QStringList WorkFiles::removeFiles(bool onlyOwn, Record record, Clearing clearing) const
{
    const QStringList own = noted();
    QStringList failures;
    QStringList kept;
    for (const QString &path : m_paths + m_intermediates) {
        // Intermediates are never noted in the record, so onlyOwn does not hold them back.
        const bool isWorkFile = m_paths.contains(path);
        // Taken before clear(), because afterwards the identity of the file can no longer be read
        // at this name.
        const QString line = Files::identityOf(path) + u' ' + path;
        if (onlyOwn && isWorkFile && !own.contains(line))
            continue;
        const Files::Result removed = clear(path, clearing);
        if (!removed.ok) {
            failures.append(tr("Could not remove the work file %1: %2").arg(path, removed.error));
            // A foreign file that could not be removed gets no mark here; otherwise it would pass
            // for Reelpress's own next time.
            if (isWorkFile && own.contains(line))
                kept.append(line);
        }
    }
    // A mark of a removed file is of no use, and a stale one could only mislead.
    if (own != kept && (record == Record::Updated || !failures.isEmpty())) {
        QString error;
        writeRecord(kept, &error);
    }
    return failures;
}
