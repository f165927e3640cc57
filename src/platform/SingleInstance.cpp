#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUrl>
#include <QVariantMap>

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// Answers org.freedesktop.Application's Open and Activate; ActivateAction has no actions to run.
class Receiver : public QDBusVirtualObject
{
public:
    explicit Receiver(SingleInstance &instance) : m_instance(instance) {}

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != applicationInterface)
            return false;
        QStringList files;
        if (message.member() == QLatin1String("Open") &&
            message.signature() == QLatin1String("asa{sv}")) {
            for (const QString &uri : message.arguments().constFirst().toStringList()) {
                const QUrl url(uri);
                if (url.isLocalFile())
                    files.append(url.toLocalFile());
            }
        } else if (message.member() != QLatin1String("Activate") ||
                   message.signature() != QLatin1String("a{sv}")) {
            return false;
        }
        // Queued to the instance's thread, whichever thread the bus delivers on.
        QMetaObject::invokeMethod(
            &m_instance, [this, files] { emit m_instance.filesHandedOver(files); },
            Qt::QueuedConnection);
        connection.send(message.createReply());
        return true;
    }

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
    SingleInstance &m_instance;
};

} // namespace

SingleInstance::SingleInstance(const QString &applicationId, QObject *parent)
    : QObject(parent), m_applicationId(applicationId),
      m_objectPath(u'/' + QString(applicationId).replace(u'.', u'/').replace(u'-', u'_')),
      m_receiver(std::make_unique<Receiver>(*this))
{}

SingleInstance::~SingleInstance()
{
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(m_objectPath);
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
        const auto claimed = bus.interface()->registerService(
            m_applicationId, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
            return Role::First;
        if (handOver(files))
            return Role::HandedOver;
    }
    return Role::Alone;
}

bool SingleInstance::handOver(const QStringList &files) const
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
    call << QVariantMap();
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(call, QDBus::Block, handOverTimeoutMilliseconds);
    return answer.type() == QDBusMessage::ReplyMessage;
}
