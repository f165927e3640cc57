#pragma once

#include "job/JobScript.h"
#include "platform/FileLock.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>

// The job's work files in the home folder, and how Reelpress tells its own from a user's file of
// the same name: a run creates them itself, empty, before any program writes them, and notes a
// mark of each in a record beside the lock, one that no later file at the name can share (see
// Files::identityOf); when the run is over it notes them again, since a program may have put a
// new file in place. A file at a work file's name that the record does not name is not
// Reelpress's. The record and the lock are used only when they are regular files: whatever else
// stands at their names is left as it is.
class WorkFiles
{
    Q_DECLARE_TR_FUNCTIONS(WorkFiles)

public:
    explicit WorkFiles(const JobLocations &locations);

    QStringList paths() const;
    // The lock that one run at a time holds, for every program of the user.
    QString lockPath() const { return m_folder + QStringLiteral("/work.lock"); }
    QString recordPath() const { return m_folder + QStringLiteral("/work-files"); }

    // Takes the lock; when it cannot be had, the status and, when unavailable, why, in a few
    // words.
    std::unique_ptr<FileLock> lock(FileLock::Status *status, QString *error) const;
    // Whether another holder has the lock at this moment.
    bool inUseElsewhere() const;
    // The work files that exist and are not Reelpress's own.
    QStringList foreign() const;
    // Removes what stands at the names, creates the files empty and notes them; a line for
    // every failure. Files it created and could not note it removes again.
    QStringList prepare() const;
    // Notes the files now at the names as Reelpress's own. When the record cannot be written,
    // they are removed instead, so that none is left that a later quit would take for the
    // user's; a line for every failure.
    QStringList noteOwn() const;
    // Removes the files, each on its own, and forgets the removed ones; a line for every file
    // that is still there. With onlyOwn, a file that the record does not name stays. What
    // prepare() set aside goes too.
    QStringList remove(bool onlyOwn = false) const;
    // Removes what prepare() set aside; for beside the job that follows.
    void removeSetAside() const;
    // Moves a regular file at the path aside before a new one is renamed onto the name: a
    // rename that replaces a file written moments ago waits for its way to the disk. Returns
    // where it went, or nothing; putBack() returns it when the new file could not be written.
    QString setAsideBeforeReplacing(const QString &path) const;
    static void putBack(const QString &setAside, const QString &path);

private:
    // Whether removing updates the record, or leaves that to a caller that writes it anew at
    // once (the record is then only updated when a file stays).
    enum class Record { Updated, LeftToCaller };
    // How a file leaves its name: removed, or moved into the folder of files set aside. A work
    // file that a program has just written may still be on its way to the disk, and unlinking it
    // waits for that (several milliseconds while other programs write); moved, it is out of the
    // way at once, and removeSetAside() removes it later.
    enum class Clearing { Remove, SetAside };
    QStringList removeFiles(bool onlyOwn, Record record, Clearing clearing) const;
    // Clears the name; a file that cannot be set aside is removed. setAside, when given, tells
    // where it went.
    Files::Result clear(const QString &path, Clearing clearing, QString *setAside = nullptr) const;
    QString setAsideFolder() const { return m_folder + QStringLiteral("/set-aside"); }
    QStringList noted() const;
    // Why the record cannot be written, or nothing.
    QString recordRefusal() const;
    bool writeRecord(const QStringList &lines, QString *error) const;

    QStringList m_paths;
    // What the x264 stand-in writes beside its target, and leaves only when it is killed.
    QStringList m_intermediates;
    QString m_folder;
};
