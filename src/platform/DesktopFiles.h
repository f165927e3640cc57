#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Hands files to the desktop: to the program that the user's desktop opens their type with, and
// to the file manager.
namespace DesktopFiles {

// Opens the file or folder through xdg-open, which asks the desktop for the program, without
// waiting for it. False when xdg-open could not be started.
bool open(const QString &path);

// Shows the files selected in their folder through the file manager's
// org.freedesktop.FileManager1 interface on the session bus. Where no file manager answers
// there, the first file's folder is opened instead; onFailure runs, on the main thread, when
// that could not be started either.
void showInFolder(const QStringList &paths, std::function<void()> onFailure = {});

} // namespace DesktopFiles
