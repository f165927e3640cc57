#include "TestSupport.h"

#include "batch/VideoQueue.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The login manager's Inhibit: it hands out the write end of a pipe and keeps the read end,
// which reports a hang-up once every copy of the write end is closed, that is, once the
// inhibitor lock is let go.
class FakeLoginManager : public QDBusVirtualObject
{
public:
    ~FakeLoginManager() override
    {
        // The write ends are closed as soon as they are sent, so the read ends are what this
        // object still owns.
        for (const Inhibit &inhibit : m_taken)
            ::close(inhibit.readEnd);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false tells Qt D-Bus that the call was not handled here.
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
            message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        // O_CLOEXEC keeps both ends out of programs started meanwhile. A child that inherited the
        // write end would hold off the hang-up until it exited, and the lock would look held.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        QStringList arguments;
        for (const QVariant &argument : message.arguments())
            arguments.append(argument.toString());
        {
            // Recorded before the reply goes out, so a caller that has its descriptor is already
            // counted by taken().
            std::lock_guard lock(m_mutex);
            m_taken.append({arguments, ends[0]});
        }
        // QDBusUnixFileDescriptor duplicates the number it is given, so this side's own write end
        // must still be closed afterwards. Left open, it would keep released() false for good.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

    QString introspect(const QString &) const override { return {}; }

    // Counts the inhibits handed out so far. Released ones stay in the list, so a second request
    // shows up as 2 even after the first has ended.
    int taken() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_taken.size());
    }
    QStringList arguments(int inhibit) const
    {
        std::lock_guard lock(m_mutex);
        // An index past the end gives an empty list here, whereas released() uses at() and needs
        // an inhibit that was really taken.
        return m_taken.value(inhibit).arguments;
    }
    // Whether the inhibit's descriptor has been closed by everyone who held it.
    bool released(int inhibit) const
    {
        std::lock_guard lock(m_mutex);
        // A timeout of 0 makes this a look at the present state, not a wait. POLLHUP is reported
        // whether or not it is asked for, and testing for it tells a hang-up from mere readable
        // data.
        pollfd end{m_taken.at(inhibit).readEnd, POLLIN, 0};
        return ::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP);
    }

private:
    struct Inhibit
    {
        // The call's arguments as text, in the order they were sent.
        QStringList arguments;
        int readEnd = -1;
    };
    mutable std::mutex m_mutex;
    QList<Inhibit> m_taken;
};

// The desktop portal's Inhibit, whose request object ends the inhibit when it is closed.
class FakePortal : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Held for the whole call, so the count, the flags and the closed paths change together as
        // seen by the test.
        std::lock_guard lock(m_mutex);
        if (message.interface() == QLatin1String("org.freedesktop.portal.Inhibit") &&
            message.member() == QLatin1String("Inhibit")) {
            ++m_inhibits;
            // The flags are the second argument. If it were absent, value(1) would give an invalid
            // variant and the flags would read 0.
            m_flags = message.arguments().value(1).toUInt();
            // The count makes the request paths distinct: the first inhibit gets a path ending in
            // r1, the next r2. Closing is then a call on that path.
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(
                QStringLiteral("/org/freedesktop/portal/desktop/request/1/r%1").arg(m_inhibits)))));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request") &&
            message.member() == QLatin1String("Close")) {
            // The path is kept, not just a count, so the list tells which request was closed.
            m_closed.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    QString introspect(const QString &) const override { return {}; }

    int inhibits() const
    {
        std::lock_guard lock(m_mutex);
        return m_inhibits;
    }
    uint flags() const
    {
        std::lock_guard lock(m_mutex);
        return m_flags;
    }
    QStringList closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    int m_inhibits = 0;
    // From the latest Inhibit call; an earlier value is overwritten.
    uint m_flags = 0;
    QStringList m_closed;
};

const QString fakeConnection = QStringLiteral("fake-services");

} // namespace

// While something converts, the session is asked not to suspend, and the ask is let go when the
// batch ends or pauses and at quit; where nobody answers, the runs go on as ever. The test's own
// private bus stands in for the system bus as well.
class TestSleepInhibit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inhibitWhileConverting_data();
    void inhibitWhileConverting();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

// What the row puts on the bus. SilentSystemBus differs from Nothing in that a connection can be
// made but gets no reply.
enum class Services { LoginManager, PortalOnly, Nothing, SilentSystemBus };
enum class Ending { BatchEnds, Stop, StopAfterThisVideo, Quit };
// Lets the enums travel through the test's data table, which stores its cells as variants.
Q_DECLARE_METATYPE(Services)
Q_DECLARE_METATYPE(Ending)

void TestSleepInhibit::initTestCase()
{
    // A failure here makes QTest skip the rows, which could tell nothing without a bus.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test needs its private bus");
}

void TestSleepInhibit::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestSleepInhibit::cleanup()
{
    // Runs after a failed row too. The connection outlives the test function's local handle, and
    // dropping it gives up the service names, so the next row starts with neither service present.
    QDBusConnection::disconnectFromBus(fakeConnection);
    m_env.reset();
}

void TestSleepInhibit::inhibitWhileConverting_data()
{
    QTest::addColumn<Services>("services");
    QTest::addColumn<Ending>("ending");
    QTest::newRow("login manager, the batch ends") << Services::LoginManager << Ending::BatchEnds;
    QTest::newRow("login manager, Stop") << Services::LoginManager << Ending::Stop;
    QTest::newRow("login manager, Stop After This Video")
        << Services::LoginManager << Ending::StopAfterThisVideo;
    QTest::newRow("login manager, quit") << Services::LoginManager << Ending::Quit;
    QTest::newRow("portal only, Stop") << Services::PortalOnly << Ending::Stop;
    QTest::newRow("neither, the batch ends") << Services::Nothing << Ending::BatchEnds;
    QTest::newRow("a system bus that never answers, Stop")
        << Services::SilentSystemBus << Ending::Stop;
}

void TestSleepInhibit::inhibitWhileConverting()
{
    QFETCH(Services, services);
    QFETCH(Ending, ending);
    const QByteArray privateBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection fake =
        QDBusConnection::connectToBus(QString::fromUtf8(privateBus), fakeConnection);
    QVERIFY(fake.isConnected());
    FakeLoginManager loginManager;
    FakePortal portal;
    int silent = -1;
    // The object is registered before the name, so whoever finds the service on the bus also finds
    // something to answer at its path.
    if (services == Services::LoginManager) {
        QVERIFY(
            fake.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &loginManager));
        QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    if (services == Services::PortalOnly) {
        // SubPath brings calls on paths below this one to the same object. The Close call needs
        // that, since it goes to .../desktop/request/r-something and not to the desktop path
        // itself.
        QVERIFY(fake.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                           &portal, QDBusConnection::SubPath));
        QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    if (services == Services::SilentSystemBus) {
        // Listens, so a connection is taken, and never says a word.
        const QByteArray path = QFile::encodeName(m_env->home.file("silent-bus"));
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        // Strictly smaller, so at least one zero byte from the initialiser is left to end the
        // path.
        QVERIFY(size_t(path.size()) < sizeof where.sun_path);
        std::memcpy(where.sun_path, path.constData(), size_t(path.size()));
        silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(silent >= 0);
        QVERIFY(::bind(silent, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0);
        // Connections complete in the kernel's queue without an accept(), so a client can connect
        // and then waits for an answer.
        QVERIFY(::listen(silent, 8) == 0);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);
    } else {
        // With the session and system addresses equal, one fake connection can offer either
        // service.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", privateBus);
    }

    const QStringList videos{m_env->home.file("a.mov"), m_env->home.file("b.mov")};
    // These two endings need a queue of two videos. Stop and Quit use one long clip, so the
    // conversion is still under way when they are pressed.
    const bool batch = ending == Ending::BatchEnds || ending == Ending::StopAfterThisVideo;
    if (batch) {
        QVERIFY(makeClip(videos[0], 2));
        QVERIFY(makeClip(videos[1], 1));
    } else {
        QVERIFY(makeLongClip(videos[0]));
    }
    Application app;
    if (batch) {
        app.window.openVideos(videos);
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    } else {
        app.start(videos[0], m_env->home.file("Videos/a.flv"));
    }
    QVERIFY(app.isRunning());

    // In the rows with neither service the portal object is not registered, so this stays 0.
    const auto taken = [&] {
        return services == Services::LoginManager ? loginManager.taken() : portal.inhibits();
    };
    if (services == Services::LoginManager || services == Services::PortalOnly) {
        QVERIFY2(waitFor([&] { return taken() == 1; }, 20000), "no inhibit was taken");
        // The inhibit has to arrive while the conversion is running, not at its end.
        QVERIFY(app.isRunning());
    }
    if (services == Services::LoginManager) {
        QCOMPARE(loginManager.arguments(0),
                 (QStringList{"sleep", "Reelpress", "Converting videos", "block"}));
        QVERIFY(!loginManager.released(0));
    }
    // Compared as a whole, so an additional bit fails as well: 4 with 8 added would be 12.
    if (services == Services::PortalOnly)
        QCOMPARE(portal.flags(), 4u);

    switch (ending) {
    case Ending::BatchEnds:
        QVERIFY(app.waitForFinish());
        QCOMPARE(app.window.videoQueue()->state(1), VideoQueue::State::Done);
        break;
    case Ending::Stop:
        QTest::mouseClick(app.delegate.StopBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        break;
    case Ending::StopAfterThisVideo:
        app.delegate.StopAfterBtn->click();
        QVERIFY(app.waitForFinish());
        // Paused, with the second video waiting.
        QCOMPARE(app.window.videoQueue()->state(1), VideoQueue::State::Waiting);
        break;
    case Ending::Quit:
        // Set before the window is closed, because closing a running conversion raises the
        // question this answers.
        m_env->answerer.press = QStringLiteral("Stop and Quit");
        QCOMPARE(app.closeAndRunUntilQuit(), 0);
        break;
    }
    if (services == Services::LoginManager)
        QVERIFY2(waitFor([&] { return loginManager.released(0); }, 10000),
                 "the inhibitor lock was left held");
    if (services == Services::PortalOnly)
        QVERIFY2(waitFor([&] { return portal.closed().size() == 1; }, 10000),
                 "the portal's inhibit was left held");
    // Once for the whole batch, and never again once let go.
    QTest::qWait(100);
    // The comparison gives 1 for the rows with a service and 0 for the others. In the two-video
    // rows, 1 means that the second video did not bring a second request.
    QCOMPARE(taken(), services == Services::LoginManager || services == Services::PortalOnly);
    if (silent >= 0)
        ::close(silent);
}

QTEST_MAIN(TestSleepInhibit)
#include "tst_SleepInhibit.moc"
