#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString &resourceOverride()
{
    static QString path;
    return path;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

namespace Paths {

QString homeDirectory()
{
    return withoutTrailingSlash(QDir::homePath());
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
