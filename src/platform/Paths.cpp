/*
 * Works out folder paths from the environment, the user database, the executable's place and Qt's
 * standard locations. The home folder is the fallback for both the state folder and a missing user
 * folder. Resource lookups first consult one process-wide override, which has no lock. Nothing
 * here creates a folder.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

QString &resourceOverride()
{
    static QString path;
    return path;
}

QString userDatabaseHome()
{
    // sysconf gives -1 when it has no limit to report, hence the fallback size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A user without an entry is reported as success with a null result, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

QString withoutTrailingSlash(QString path)
{
    // Stopping at one character keeps the root folder as "/" instead of emptying it.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

namespace Paths {

QString homeDirectory()
{
    return chooseHomeDirectory(QFile::decodeName(qgetenv("HOME")), userDatabaseHome());
}

QString chooseHomeDirectory(const QString &homeVariable, const QString &userDatabaseHome)
{
    for (const QString &candidate : {homeVariable, userDatabaseHome}) {
        if (candidate.isEmpty() || !QDir::isAbsolutePath(candidate))
            continue;
        // Cleaned before the root check, so "/home/.." becomes "/" and is passed over for the next
        // candidate.
        const QString path = QDir::cleanPath(candidate);
        if (path != QDir::rootPath() && QFileInfo(path).isDir())
            return path;
    }
    return {};
}

QString stateFolder()
{
    // A relative value is invalid by the XDG rules and is ignored.
    const QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    // An unset variable gives an empty string, which is not absolute and so falls through to the
    // home folder.
    if (QDir::isAbsolutePath(state))
        return QDir::cleanPath(state) + QStringLiteral("/reelpress");
    const QString home = homeDirectory();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state/reelpress");
}

QString resourceDirectory()
{
    if (!resourceOverride().isEmpty())
        return resourceOverride();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/reelpress"));
}

void setResourceDirectory(const QString &path)
{
    resourceOverride() = withoutTrailingSlash(path);
}

QString translationsDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/reelpress/translations"));
}

std::optional<QString> pathForResource(const QString &name)
{
    // The name is appended as it is, and a folder of that name counts as found too.
    const QString path = resourceDirectory() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

QString userFolder(UserFolder folder)
{
    const auto location = folder == UserFolder::Movies ? QStandardPaths::MoviesLocation
                                                       : QStandardPaths::DesktopLocation;
    return withoutTrailingSlash(QStandardPaths::writableLocation(location));
}

QString existingUserFolderOrHome(UserFolder folder)
{
    const QString path = userFolder(folder);
    return QFileInfo(path).isDir() ? path : homeDirectory();
}

} // namespace Paths
