#include "platform/TypedPath.h"

QString typedPath(const QString &text, const QString &homePath)
{
    if (!text.startsWith(QLatin1String("~/")))
        return text;
    // A home of "/" must not give "//clip.mov".
    const qsizetype keep = homePath.endsWith(QLatin1Char('/')) ? 2 : 1;
    return homePath + text.mid(keep);
}
