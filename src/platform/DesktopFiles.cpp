#include "DesktopFiles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

QString uriOf(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

} // namespace

namespace DesktopFiles {

bool open(const QString &path)
{
    // What Qt's own desktop services do on X11 and Wayland, on every platform plugin: some
    // (offscreen, eglfs) open nothing.
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({uriOf(path)});
    opener.setStandardInputFile(QProcess::nullDevice());
    return opener.startDetached();
}

void showInFolder(const QStringList &paths, std::function<void()> onFailure)
{
    if (paths.isEmpty())
        return;
    const QString folder = QFileInfo(paths.first()).absolutePath();
    const auto openFolder = [folder, onFailure] {
        if (!open(folder) && onFailure)
            onFailure();
    };
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QStringList uris;
    for (const QString &path : paths)
        uris.append(uriOf(path));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // No start-up notification id: the file manager's window takes the focus as it can.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [openFolder](QDBusPendingCallWatcher *shown) {
                         shown->deleteLater();
                         // A file manager that is slow to answer may still show them; any
                         // other error means that none is there.
                         const QDBusError::ErrorType error = shown->error().type();
                         if (shown->isError() && error != QDBusError::NoReply &&
                             error != QDBusError::Timeout)
                             openFolder();
                     });
}

} // namespace DesktopFiles
