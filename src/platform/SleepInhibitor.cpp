/*
 * Keeps the computer from sleeping while that is wanted, through the login manager on the system
 * bus or, failing that, the desktop portal on the session bus. request() picks the next step from
 * the stored state; the bus check and a login manager's refusal lead back into it, while a
 * portal's refusal ends the attempt. Since the wish can change while a call is under way, a
 * successful answer is compared with m_wanted before the hold is kept. The hold is a descriptor or
 * a portal request's path, and release() ends either.
 */
#include "SleepInhibitor.h"

#include "SessionBus.h"
#include "Thread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's Inhibit flag for suspending the session.
constexpr uint portalSuspendFlag = 4;

// Qt keeps connections by name for the whole program, so each gets its own number; disconnecting
// one inhibitor then leaves another's connection alone.
QString connectionName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("reelpress-sleep-inhibitor-%1").arg(++count);
}

} // namespace

SleepInhibitor::SleepInhibitor(QObject *parent) : QObject(parent) {}

SleepInhibitor::~SleepInhibitor()
{
    m_mainThread.close();
    // A call still under way reports to nobody.
    qDeleteAll(findChildren<QDBusPendingCallWatcher *>());
    // With the watchers gone, no answer to a call can store a new hold after this.
    release();
    if (!m_systemConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_systemConnection);
}

// A variable that is set but empty is returned as it is. The check finds no entry in it and
// reports Missing, which leads to the portal.
QByteArray SleepInhibitor::systemBusAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        return qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return QByteArrayLiteral("unix:path=/var/run/dbus/system_bus_socket");
}

// The wish is stored first because request() and the answers read it. Withdrawing it does not
// cancel a call under way; the answer's handler then releases what it was given.
void SleepInhibitor::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    if (inhibited)
        request();
    else
        release();
}

void SleepInhibitor::request()
{
    if (!m_wanted || m_asking || isHeld())
        return;
    switch (m_systemBus) {
    case SystemBus::Unknown: {
        // Qt's own connection would wait without a deadline on a bus that never answers.
        m_systemBus = SystemBus::Checking;
        const QByteArray address = systemBusAddress();
        // The check may block for up to answerMilliseconds, hence the thread. It works on copies
        // of the address and m_mainThread, and leaves the change of state to useSystemBus().
        detachNewThread([this, address, mainThread = m_mainThread] {
            const bool answers =
                SessionBus::checkAddress(address, answerMilliseconds) == SessionBus::State::Answers;
            mainThread.perform([this, answers, address] { useSystemBus(answers, address); },
                               MainThread::Wait::No);
        });
        return;
    }
    // A wish made during the check is not lost: useSystemBus() ends by calling request(), which
    // reads m_wanted afresh.
    case SystemBus::Checking:
        return;
    case SystemBus::Answers:
        if (!m_loginManagerRefused) {
            askLoginManager();
            return;
        }
        break;
    case SystemBus::Absent:
        break;
    }
    // Once both ways have refused, the wish stays set without a hold, and later requests ask
    // neither again.
    if (!m_portalRefused)
        askPortal();
}

void SleepInhibitor::useSystemBus(bool answers, const QByteArray &address)
{
    // Absent stands unless Qt's own connection succeeds too, as the check used a separate socket
    // that is already closed.
    m_systemBus = SystemBus::Absent;
    if (answers) {
        m_systemConnection = connectionName();
        if (QDBusConnection::connectToBus(QString::fromUtf8(address), m_systemConnection)
                .isConnected())
            m_systemBus = SystemBus::Answers;
    }
    request();
}

void SleepInhibitor::askLoginManager()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QCoreApplication::applicationName()
         << tr("Converting videos") << QStringLiteral("block");
    m_asking = true;
    // The call is asynchronous so that the event loop keeps running. Being a child of this object,
    // the watcher is found and deleted by the destructor.
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection(m_systemConnection).asyncCall(call, answerMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                // Cleared before request() below, which would otherwise return at once and never
                // reach the portal.
                m_asking = false;
                // The reply's descriptor is closed when the reply goes, at the end of this
                // handler, so the hold needs a duplicate to last.
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                // Our own copy, which no program of a job inherits.
                const int descriptor =
                    reply.isError() || !reply.value().isValid()
                        ? -1
                        : ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                // Covers an error reply, an invalid descriptor and a failed duplication alike.
                if (descriptor < 0) {
                    m_loginManagerRefused = true;
                    request();
                    return;
                }
                m_descriptor = descriptor;
                // Let go in the meantime.
                if (!m_wanted)
                    release();
            });
}

void SleepInhibitor::askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_portalRefused = true;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << portalSuspendFlag
         << QVariantMap{{QStringLiteral("reason"), tr("Converting videos")}};
    m_asking = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                m_asking = false;
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // Unlike after the login manager's refusal, request() is not called: there is no
                // further way to try.
                if (reply.isError() || reply.value().path().isEmpty()) {
                    m_portalRefused = true;
                    return;
                }
                // The path is kept because Close must be sent to this very object.
                m_portalRequest = reply.value().path();
                if (!m_wanted)
                    release();
            });
}

// Each field is reset once its hold is ended, so a repeated call does nothing.
void SleepInhibitor::release()
{
    // Zero is a valid descriptor, so only negative values mean none. The login manager lifts its
    // lock when the last copy of the descriptor is closed.
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_portalRequest.isEmpty()) {
        // The portal ends an inhibit when its request is closed, or when this program leaves
        // the bus.
        QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
            portalService, m_portalRequest, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Close")));
        m_portalRequest.clear();
    }
}
