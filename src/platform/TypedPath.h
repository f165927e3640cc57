#pragma once

#include <QString>

// A path as typed into a path field: a leading "~/" stands for the home folder, as in every
// file field on the desktop. Any other "~" is part of the name.
QString typedPath(const QString &text, const QString &homePath);
