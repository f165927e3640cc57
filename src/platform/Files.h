#pragma once

#include <QString>

namespace Files {

struct Result
{
    bool ok = true;
    QString error; // the reason, when !ok
};

// Writes the whole text as UTF-8 beside the target, then renames it into place, so a reader
// never sees half a file.
Result writeTextAtomically(const QString &path, const QString &text);
Result writeBytesAtomically(const QString &path, const QByteArray &bytes);

// Removes one file; a missing file counts as removed.
Result removeFile(const QString &path);

} // namespace Files
