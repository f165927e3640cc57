#pragma once

#include "job/JobScript.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The job's work files in the home folder, and how Reelpress tells its own from a user's file of
// the same name: a run creates them itself, empty, before any program writes them, and notes
// each one's device and inode in a record beside the lock; when the run is over it notes them
// again, since a program may have put a new file in place. A file at a work file's name that the
// record does not name is not Reelpress's.
class WorkFiles
{
    Q_DECLARE_TR_FUNCTIONS(WorkFiles)

public:
    explicit WorkFiles(const JobLocations &locations);

    QStringList paths() const;
    // The lock that one run at a time holds, for every program of the user.
    QString lockPath() const { return m_folder + QStringLiteral("/work.lock"); }
    QString recordPath() const { return m_folder + QStringLiteral("/work-files"); }

    // Whether another holder has the lock at this moment.
    bool inUseElsewhere() const;
    // The work files that exist and are not Reelpress's own.
    QStringList foreign() const;
    // Removes what stands at the names, creates the files empty and notes them; a line for
    // every failure.
    QStringList prepare() const;
    // Notes the files now at the names as Reelpress's own.
    void noteOwn() const;
    // Removes the files, each on its own; a line for every file that is still there. With
    // onlyOwn, a file that the record does not name stays.
    QStringList remove(bool onlyOwn = false) const;

private:
    QStringList noted() const;

    QStringList m_paths;
    // What the x264 stand-in writes beside its target, and leaves only when it is killed.
    QStringList m_intermediates;
    QString m_folder;
};
