#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QTest>

// A test's private bus starts none of the services that the machine has installed: here a
// notification server in a folder of XDG_DATA_DIRS, as a desktop has one, which would take the
// name from a test's own server.
class TestPrivateBus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void anInstalledServiceIsNeverStarted();
    void theMachinesOwnBusWouldStartIt();

private:
    const QString m_started = QStringLiteral(REELPRESS_INSTALLED_SERVICES "/started");
};

void TestPrivateBus::init()
{
    QFile::remove(m_started);
}

void TestPrivateBus::anInstalledServiceIsNeverStarted()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus: run this case through ctest, which gives it one");
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    QCOMPARE(activatable.value(), QStringList{QStringLiteral("org.freedesktop.DBus")});
    const QDBusMessage answer =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.DBus.Peer"),
                                                QStringLiteral("Ping")),
                 QDBus::Block, 10000);
    QCOMPARE(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    QVERIFY(!QFile::exists(m_started));
}

void TestPrivateBus::theMachinesOwnBusWouldStartIt()
{
    // The same call on a bus of the machine's own configuration: what a test's bus must not do.
    QProcess bus;
    bus.setProcessChannelMode(QProcess::MergedChannels);
    bus.start(QStringLiteral("dbus-run-session"),
              {"--", "dbus-send", "--session", "--print-reply",
               "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
               "org.freedesktop.DBus.Peer.Ping"});
    QVERIFY(bus.waitForFinished(30000));
    QVERIFY2(QFile::exists(m_started), bus.readAll().constData());
}

QTEST_GUILESS_MAIN(TestPrivateBus)
#include "tst_PrivateBus.moc"
