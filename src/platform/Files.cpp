/*
 * Writes, removes, reads and identifies files, handing failures back as values with the system's
 * own reason. New contents go to a temporary file that is renamed over the target: writeBeside
 * does this with plain system calls for cached and durable writes, QSaveFile for the others. Both
 * would treat a link at the target differently, so writeBytesAtomically settles the link before
 * either runs. Identity rests on device and inode numbers, with resolvedPath standing in where a
 * file does not exist. No state is kept between calls.
 */
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Files {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What QSaveFile does, with the wait for the disk only when asked for. Every short write is a
// failure, so no truncated file is ever renamed into place.
Result writeBeside(const QString &target, const QByteArray &bytes, bool sync)
{
    const QByteArray path = QFile::encodeName(target);
    // The temporary shares the target's folder because a rename cannot cross file systems.
    // mkostemp overwrites the six X in this buffer, so afterwards it holds the real name for the
    // unlink and the rename.
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {false, reason(errno)};
    // Removes the temporary but leaves the descriptor alone, so a caller that still has it open
    // closes it first. The code comes in as a value because close and unlink may change errno.
    const auto fail = [&](int error) {
        ::unlink(temporary.constData());
        return Result{false, reason(error)};
    };
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that takes nothing without an error is a full disk as well.
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(error);
        }
        // A write may take only a part: of 10000 bytes with 4096 taken, the next round offers the
        // remaining 5904. A disk that is full then shows it by an error or by taking nothing.
        at += written;
        left -= written;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on a
    // file whose contents never arrived.
    if (sync && ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    // Some file systems report a failed write only at close, so the target is not touched until
    // close has succeeded.
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(temporary.constData(), path.constData()) != 0)
        return fail(errno);
    if (sync) {
        // The rename itself is on the disk once the folder is.
        const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return {};
}

QString resolvedPath(const QString &path);

} // namespace

Result writeBytesAtomically(const QString &path, const QByteArray &bytes, Link link,
                            Durability durability)
{
    // The link is removed first because QSaveFile would otherwise write through it to the file it
    // points to.
    if (link == Link::Replace && QFileInfo(path).isSymLink() && !QFile::remove(path))
        return {false, QStringLiteral("cannot replace the link")};
    // writeBeside renames over a link itself, so following one means passing its target: with /a/l
    // pointing to /b/f, the temporary is made in /b and renamed to /b/f.
    if (durability == Durability::Cached)
        return writeBeside(link == Link::Follow ? resolvedPath(path) : path, bytes, false);
    QSaveFile file(path);
    // Unbuffered, so a write that does not fit shows as a short write here: a buffered one
    // hides the error, and commit() would then rename a truncated file into place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, file.errorString()};
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        const QString error = file.error() != QFileDevice::NoError
                                  ? file.errorString()
                                  : QStringLiteral("the disk is full or the file is too large");
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {};
}

Result writeBytesDurably(const QString &path, const QByteArray &bytes)
{
    return writeBeside(path, bytes, true);
}

Result writeTextAtomically(const QString &path, const QString &text, Link link,
                           Durability durability)
{
    return writeBytesAtomically(path, text.toUtf8(), link, durability);
}

Result removeFile(const QString &path)
{
    QFile file(path);
    // exists() looks through a link, so a link whose target is gone seems missing; the second test
    // still gets it removed.
    if (!file.exists() && !QFileInfo(path).isSymLink())
        return {};
    if (!file.remove())
        return {false, file.errorString()};
    return {};
}

namespace {

// The absolute path with the links of its folder resolved, for a file that may not exist yet.
QString resolvedPath(const QString &path)
{
    // canonicalFilePath is empty for a missing file, and then only the folder is resolved. With /l
    // a link to /b, a missing /l/new.txt gives /b/new.txt; if the folder is missing too, its
    // absolute path is used as it stands.
    const QFileInfo info(QDir::current(), path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                           info.fileName());
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    if (::stat(QFile::encodeName(a).constData(), &first) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return resolvedPath(a) == resolvedPath(b);
}

QString identityOf(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Device 2049, inode 77 and a birth time of 1700000000 s and 5 ns give
    // "2049:77:b1700000000.000000005". The letter keeps a birth time from ever matching a change
    // time.
    const auto mark = [](quint64 device, quint64 inode, char kind, qint64 seconds,
                         uint nanoseconds) {
        return QStringLiteral("%1:%2:%3%4.%5")
            .arg(device)
            .arg(inode)
            .arg(QLatin1Char(kind))
            .arg(seconds)
            .arg(nanoseconds, 9, 10, QLatin1Char('0'));
    };
#ifdef STATX_BTIME
    struct statx found
    {
    };
    // Where statx is refused (an old kernel, a strict sandbox), lstat below still finds the file.
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_CTIME | STATX_BTIME, &found) == 0) {
        // The mask passed to statx is only a request; the returned one tells whether the file
        // system really supplied a birth time.
        const bool born = found.stx_mask & STATX_BTIME;
        const statx_timestamp &time = born ? found.stx_btime : found.stx_ctime;
        return mark(quint64(makedev(found.stx_dev_major, found.stx_dev_minor)), found.stx_ino,
                    born ? 'b' : 'c', time.tv_sec, time.tv_nsec);
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return {};
#endif
    struct stat status
    {
    };
    if (::lstat(name.constData(), &status) != 0)
        return {};
    return mark(quint64(status.st_dev), quint64(status.st_ino), 'c', status.st_ctim.tv_sec,
                uint(status.st_ctim.tv_nsec));
}

Result createEmptyFile(const QString &path)
{
    // O_EXCL makes the check and the creation one step, so of two callers only one succeeds, and
    // even a dangling link at the path is refused.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return {false, QString::fromLocal8Bit(std::strerror(errno))};
    ::close(fd);
    return {};
}

namespace {

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISFIFO(mode))
        return Kind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::Other;
}

} // namespace

Kind kindOf(const QString &path)
{
    struct stat status
    {
    };
    // Any failure of stat counts as Missing, including a link whose target is gone.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::Missing;
    return kindOfMode(status.st_mode);
}

Kind entryKindOf(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::Missing;
    return kindOfMode(status.st_mode);
}

Kind readOwnFile(const QString &path, QByteArray *bytes, QString *error)
{
    bytes->clear();
    const auto failed = [&](int code) {
        if (error)
            *error = reason(code);
        return Kind::Other;
    };
    // A device is not even opened: opening one can be an act of its own.
    if (const Kind there = entryKindOf(path); there != Kind::File)
        return there;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // The entry may have changed since the first look, for example into a link that O_NOFOLLOW
        // refuses. A second look names what is there now; if it is still a file, the saved code
        // explains the failure.
        const Kind there = entryKindOf(path);
        return there == Kind::File ? failed(code) : there;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    // fstat judges the file actually opened, which a later swap at the path cannot change.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return kindOfMode(status.st_mode);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            // Drops what earlier rounds read, so a failure never comes with half the contents.
            bytes->clear();
            return failed(code);
        }
        if (got == 0)
            break;
        bytes->append(buffer, got);
    }
    ::close(fd);
    return Kind::File;
}

} // namespace Files

namespace Files {

FileKey fileKeyOf(const QString &path)
{
    FileKey key;
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        key.inode = QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
    key.resolved = resolvedPath(path);
    return key;
}

bool isSameFile(const FileKey &a, const FileKey &b)
{
    // Two hard links share an inode and so match although their resolved paths differ. When either
    // file was missing as its key was taken, the paths decide.
    if (!a.inode.isEmpty() && !b.inode.isEmpty())
        return a.inode == b.inode;
    return a.resolved == b.resolved;
}

} // namespace Files
