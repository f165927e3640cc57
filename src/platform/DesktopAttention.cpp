#include "DesktopAttention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace DesktopAttention {

void requestFor(QWidget *window)
{
    QApplication::alert(window);
}

void notify(const QString &summary, const QString &body)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The icon is named after the desktop entry.
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // Application name, no notification to replace, icon, summary, body, no actions, hints,
    // and the server's own time-out.
    call << QGuiApplication::applicationDisplayName() << quint32(0) << desktopEntry << summary
         << body << QStringList() << hints << qint32(-1);
    bus.send(call);
}

} // namespace DesktopAttention
