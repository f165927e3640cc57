#include "DesktopAttention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The notifications sent with actions that the user may still pick. The server's signals go to
// every client, so each is matched by the id the server gave this program's notification.
class PendingActions : public QObject
{
    Q_OBJECT
public:
    static PendingActions &instance()
    {
        static PendingActions *actions = new PendingActions(qApp);
        return *actions;
    }

    // Before the first notification with actions goes out, so that no click can come before
    // the bus passes the server's signals on.
    void listen()
    {
        if (m_listening)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(closed(uint, uint)));
        m_listening = true;
    }

    void expect(uint id, QObject *receiver, std::function<void(const QString &)> onAction)
    {
        m_pending.insert(id, {receiver, std::move(onAction)});
    }

private slots:
    void actionInvoked(uint id, const QString &key)
    {
        const auto found = m_pending.constFind(id);
        if (found == m_pending.constEnd())
            return;
        const Pending pending = *found;
        m_pending.erase(found);
        if (pending.receiver)
            pending.onAction(key);
    }

    void closed(uint id, uint) { m_pending.remove(id); }

private:
    using QObject::QObject;

    struct Pending
    {
        QPointer<QObject> receiver;
        std::function<void(const QString &)> onAction;
    };
    QHash<uint, Pending> m_pending;
    bool m_listening = false;
};

void send(const QDBusConnection &bus, const QString &summary, const QString &body,
          const QStringList &actions, QObject *receiver,
          const std::function<void(const QString &)> &onAction)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The icon is named after the desktop entry.
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // Application name, no notification to replace, icon, summary, body, actions, hints, and
    // the server's own time-out.
    call << QGuiApplication::applicationDisplayName() << quint32(0) << desktopEntry << summary
         << body << actions << hints << qint32(-1);
    if (actions.isEmpty()) {
        bus.send(call);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [receiver, onAction](QDBusPendingCallWatcher *sent) {
                         sent->deleteLater();
                         const QDBusPendingReply<uint> id = *sent;
                         if (!id.isError())
                             PendingActions::instance().expect(id.value(), receiver, onAction);
                     });
}

} // namespace

namespace DesktopAttention {

void requestFor(QWidget *window)
{
    QApplication::alert(window);
}

void notify(const QString &summary, const QString &body, const QList<NotificationAction> &actions,
            QObject *receiver, std::function<void(const QString &key)> onAction)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (actions.isEmpty() || !receiver || !onAction) {
        send(bus, summary, body, {}, nullptr, {});
        return;
    }
    PendingActions::instance().listen();
    QStringList keysAndTitles;
    for (const NotificationAction &action : actions)
        keysAndTitles << action.key << action.title;
    // A server that shows no buttons may show the keys as text, so it is asked first.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [=, onAction = std::move(onAction)](QDBusPendingCallWatcher *asked) {
                         asked->deleteLater();
                         const QDBusPendingReply<QStringList> capabilities = *asked;
                         // A server that cannot say is sent the plain notification.
                         const bool showsActions =
                             !capabilities.isError() &&
                             capabilities.value().contains(QStringLiteral("actions"));
                         send(bus, summary, body, showsActions ? keysAndTitles : QStringList(),
                              receiver, onAction);
                     });
}

} // namespace DesktopAttention

#include "DesktopAttention.moc"
