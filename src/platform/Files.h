#pragma once

#include <QString>

namespace Files {

struct Result
{
    bool ok = true;
    QString error; // the reason, when !ok
};

// What an atomic write does when the target is a symbolic link.
enum class Link {
    Follow,  // write the file the link points to, as editors do for a file the user chose
    Replace, // put the new file where the link was, leaving its target untouched
};

// Whether a write waits until its file is on the disk. A file the user keeps does. The
// program's own work files, written anew for every run, do not: while other programs write, the
// disk can take a good part of a second to answer, and the window would stand still meanwhile.
enum class Durability { OnDisk, Cached };

// Writes the whole text as UTF-8 beside the target, then renames it into place, so a reader
// never sees half a file. A short or failed write (a full disk, a file-size limit) is a failure
// and leaves the target as it was. A cached file is the writer's alone (mode 0600).
Result writeTextAtomically(const QString &path, const QString &text, Link link = Link::Follow,
                           Durability durability = Durability::OnDisk);
Result writeBytesAtomically(const QString &path, const QByteArray &bytes, Link link = Link::Follow,
                            Durability durability = Durability::OnDisk);

// Writes the bytes beside the target, waits until they are on the disk, then renames them into
// place (a link there is replaced, never followed), without QSaveFile, which can commit an empty
// file when the disk is full. A short or failed write leaves the target as it was. The new file
// is the writer's alone (mode 0600).
Result writeBytesDurably(const QString &path, const QByteArray &bytes);

// Removes one file; a missing file counts as removed. A link is removed, never its target.
Result removeFile(const QString &path);

// Whether the two paths name one file: the same device and inode when both exist, else the
// same absolute path once links in the existing part are resolved. A relative path is taken
// against the working folder.
bool isSameFile(const QString &a, const QString &b);

// A mark of the file itself (a link is not followed) that no later file at the path can share,
// or nothing when nothing is there: device, inode and birth time. A freed inode comes back for
// the next file, its birth time does not. Where the file system keeps no birth time, the change
// time stands in: a new file gets a later one, and so does the same file once it is written.
QString identityOf(const QString &path);

// Creates an empty file that must not exist yet.
Result createEmptyFile(const QString &path);

// What stands at the path, following links.
enum class Kind { Missing, File, Folder, Fifo, Device, Socket, Link, Other };
Kind kindOf(const QString &path);
// What stands at the path itself: a link is Link.
Kind entryKindOf(const QString &path);

// Reads a small file of the program's own, neither following a link nor waiting on a FIFO or a
// device: File with its bytes, Missing, or what else stands there, untouched. A file that cannot
// be opened or read is Other, with the reason.
Kind readOwnFile(const QString &path, QByteArray *bytes, QString *error = nullptr);

} // namespace Files

namespace Files {

// What isSameFile compares of one path, taken once, so that a path can be held against many
// others without asking the system again for each.
struct FileKey
{
    QString inode;    // "device:inode" when the file exists, links followed
    QString resolved; // the absolute path with the links in its existing part resolved
};
FileKey fileKeyOf(const QString &path);
bool isSameFile(const FileKey &a, const FileKey &b);

} // namespace Files
