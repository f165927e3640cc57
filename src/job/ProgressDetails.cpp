/*
 * Picks the speed and the time left out of a chunk of x264's output: it cuts out the rest of the
 * line after the token, then matches two patterns on it independently, so either part may be
 * missing.
 */
#include "job/ProgressDetails.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

QString speedAndRemaining(const QString &chunk, const QString &token)
{
    const qsizetype at = chunk.indexOf(token);
    if (at < 0)
        return {};
    const qsizetype from = at + token.size();
    // A carriage return ends the line as well, so a later progress update in the same chunk is not
    // read.
    qsizetype to = from;
    while (to < chunk.size() && chunk[to] != QLatin1Char('\r') && chunk[to] != QLatin1Char('\n'))
        ++to;
    const QString line = chunk.mid(from, to - from);

    static const QRegularExpression speed(QStringLiteral("(?:^|\\s)(\\d+(?:\\.\\d+)?) fps\\b"));
    // An eta cut off at the chunk's end, such as "0:00:1", does not match.
    static const QRegularExpression remaining(QStringLiteral("\\beta (\\d+:\\d\\d:\\d\\d)\\b"));
    QStringList parts;
    if (const QRegularExpressionMatch match = speed.match(line); match.hasMatch())
        parts.append(
            QCoreApplication::translate("ProgressDetails", "%1 fps").arg(match.captured(1)));
    if (const QRegularExpressionMatch match = remaining.match(line); match.hasMatch())
        parts.append(
            QCoreApplication::translate("ProgressDetails", "%1 left").arg(match.captured(1)));
    return parts.join(QCoreApplication::translate("ProgressDetails", ", "));
}
