/*
 * Lets one program per session own a D-Bus name and passes the files of later launches to it. A
 * launch first registers an object that answers Open and Activate, then tries to take the name;
 * when another program has it, the launch calls that program's object and turns the answer into a
 * Role. Both ends derive the same object path from the id, and the call carries a deadline by
 * which the receiver can tell that it comes too late. After beginClaim() the claim runs on its own
 * thread, which writes m_registered and m_claimed, so they are read only after a join.
 */
#include "SingleInstance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUrl>
#include <QVariantMap>
#include <chrono>

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
// When the caller stops waiting, on the system's monotonic clock, which all its programs share.
// A window that was stopped or busy until after it must leave the files to the caller, which by
// then has opened them in a window of its own.
const QString deadlineKey = QStringLiteral("x-reelpress-deadline-ms");

// The wall clock would not do here: setting it while a call is under way would move the deadline.
qint64 monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A call without a readable deadline is accepted, so other callers of the standard interface need
// not know the key. A call made at 10000 ms carries 11500: handled at 11500 it is still taken, at
// 11501 it is refused.
bool isPastItsDeadline(const QVariant &platformData)
{
    const QVariantMap data = qdbus_cast<QVariantMap>(platformData);
    bool given = false;
    const qint64 deadline = data.value(deadlineKey).toLongLong(&given);
    return given && monotonicMilliseconds() > deadline;
}

// Answers org.freedesktop.Application's Open and Activate; ActivateAction has no actions to run.
class Receiver : public QDBusVirtualObject
{
public:
    explicit Receiver(SingleInstance &instance) : m_instance(instance) {}

    // Returning false leaves the message to QtDBus as not handled here: other interfaces,
    // ActivateAction, and Open or Activate with a different signature.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != applicationInterface)
            return false;
        QStringList files;
        // Checking the signature first guarantees that constFirst() and constLast() below have
        // arguments to read.
        if (message.member() == QLatin1String("Open") &&
            message.signature() == QLatin1String("asa{sv}")) {
            for (const QString &uri : message.arguments().constFirst().toStringList()) {
                const QUrl url(uri);
                // Remote addresses are dropped. If nothing local remains, the signal goes out with
                // an empty list, just as for Activate.
                if (url.isLocalFile())
                    files.append(url.toLocalFile());
            }
        } else if (message.member() != QLatin1String("Activate") ||
                   message.signature() != QLatin1String("a{sv}")) {
            return false;
        }
        // The platform data comes last in both methods. A late call is refused before the signal
        // is queued, so it opens nothing here.
        if (isPastItsDeadline(message.arguments().constLast())) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
                                         QStringLiteral("The caller has stopped waiting.")));
            return true;
        }
        // Queued to the instance's thread, whichever thread the bus delivers on.
        QMetaObject::invokeMethod(
            &m_instance, [this, files] { emit m_instance.filesHandedOver(files); },
            Qt::QueuedConnection);
        // The reply confirms that the files were queued, not that they are open, so the caller
        // does not wait for the opening.
        connection.send(message.createReply());
        return true;
    }

    // Must be kept in step with the signatures that handleMessage() accepts.
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Application\">"
            "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" "
            "direction=\"in\"/></method>"
            "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "</interface>");
    }

private:
    // The instance owns this receiver through m_receiver, so the reference stays valid.
    SingleInstance &m_instance;
};

} // namespace

// An object path allows no hyphen: org.example.reel-press becomes /org/example/reel_press. The
// inner QString is a copy because replace() changes its string in place.
SingleInstance::SingleInstance(const QString &applicationId, QObject *parent)
    : QObject(parent), m_applicationId(applicationId),
      m_objectPath(u'/' + QString(applicationId).replace(u'.', u'/').replace(u'-', u'_')),
      m_receiver(std::make_unique<Receiver>(*this))
{}

SingleInstance::~SingleInstance()
{
    // Destroying a joinable std::thread terminates the program, and this one still writes to
    // members.
    if (m_claim.joinable())
        m_claim.join();
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(m_objectPath);
}

// Call it once before finishClaim(): assigning over a thread that is still joinable terminates the
// program. The list is captured by value, so the caller's may go.
void SingleInstance::beginClaim(const QStringList &files)
{
    m_claim = std::thread([this, files] { m_claimed = claimOrHandOver(files); });
}

// A second call returns the same role without waiting; without beginClaim() it is the initial
// Alone.
SingleInstance::Role SingleInstance::finishClaim()
{
    if (m_claim.joinable())
        m_claim.join();
    return m_claimed;
}

SingleInstance::Role SingleInstance::claimOrHandOver(const QStringList &files)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Role::Alone;
    // The object is there before the name, so that no call to the name can miss it.
    m_registered = bus.registerVirtualObject(m_objectPath, m_receiver.get());
    if (!m_registered)
        return Role::Alone;
    // Twice: the program that held the name may quit between our claim and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Not queueing matters: a queued program could be given the name later, after it had
        // already settled on another role.
        const auto claimed = bus.interface()->registerService(
            m_applicationId, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
            return Role::First;
        switch (handOver(files)) {
        case HandOver::Taken:
            return Role::HandedOver;
        case HandOver::Unanswered:
            return Role::Unanswered;
        case HandOver::NameGone:
            break;
        }
    }
    // Reached when the name was refused twice and neither hand-over found a program to take the
    // files.
    return Role::Alone;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList &files) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_applicationId, m_objectPath, applicationInterface,
        files.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (!files.isEmpty()) {
        QStringList uris;
        for (const QString &file : files)
            uris.append(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        call << uris;
    }
    // The same timeout sets the deadline and limits the blocking call, so receiver and caller give
    // up at about the same moment.
    call << QVariantMap{{deadlineKey, monotonicMilliseconds() + handOverTimeoutMilliseconds}};
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(call, QDBus::Block, handOverTimeoutMilliseconds);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return HandOver::Taken;
    const QString error = answer.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return HandOver::Unanswered;
    // Any other error counts as the name being gone and makes claimOrHandOver() try the claim
    // again.
    return HandOver::NameGone;
}
