#pragma once

#include <QString>
#include <optional>

// Where things live: the user's folders, the application's resource folder and its translations.
namespace Paths {

// The user's home folder: absolute, no trailing slash. HOME when it names an existing folder,
// else the user database's; empty when neither does. Never the root folder.
QString homeDirectory();

// The rule of homeDirectory(), given the two candidates.
QString chooseHomeDirectory(const QString &homeVariable, const QString &userDatabaseHome);

// <folder of the executable>/../libexec/reelpress, unless overridden.
QString resourceDirectory();

// Points resource lookups elsewhere; an empty path restores the default.
void setResourceDirectory(const QString &path);

// <folder of the executable>/../share/reelpress/translations: the program's .qm files.
QString translationsDirectory();

// The path of the file of exactly this name in the resource folder, or nothing.
std::optional<QString> pathForResource(const QString &name);

// $XDG_STATE_HOME/reelpress (~/.local/state/reelpress without it): what the program keeps
// between sessions of its own, such as the list of a batch. Empty without either.
QString stateFolder();

enum class UserFolder { Movies, Desktop };

QString userFolder(UserFolder folder);

// The user folder when it exists, else the home folder: a panel given a missing folder would
// open in the working folder instead.
QString existingUserFolderOrHome(UserFolder folder);

} // namespace Paths
