#include "TestSupport.h"

#include "batch/VideoQueue.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Stands in for the desktop's file manager and records what it was asked to show.
class FileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        shown.append(uris);
        startupIds.append(startupId);
    }
};

// Stands in for the notification server: it says what it can show, and records the actions
// each notification offered.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    QList<QStringList> actions;
    static constexpr uint firstId = 41;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &,
                const QStringList &offered, const QVariantMap &, int)
    {
        actions.append(offered);
        return firstId + uint(actions.size()) - 1;
    }
};

// The fakes of the desktop on the test's private bus, on a connection of their own, as a
// desktop's programs are; and an xdg-open on PATH that notes what it was handed.
class FakeDesktop
{
public:
    FakeDesktop(const TestHome &home, bool withFileManager, bool withNotifications)
        : m_opened(home.file("opened.txt")), m_path(qgetenv("PATH")),
          bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name()))
    {
        qputenv("PATH", QByteArray(REELPRESS_TEST_RESOURCES "/desktop:") + m_path);
        qputenv("REELPRESS_TEST_OPENED", QFile::encodeName(m_opened));
        if (withFileManager) {
            bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                               QDBusConnection::ExportAllSlots);
            bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        }
        if (withNotifications) {
            bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                               QDBusConnection::ExportAllSlots);
            bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }
    }
    ~FakeDesktop()
    {
        QDBusConnection::disconnectFromBus(name());
        qputenv("PATH", m_path);
        qunsetenv("REELPRESS_TEST_OPENED");
    }

    static QString name() { return QStringLiteral("fake desktop"); }

    // What xdg-open was handed, one entry a call.
    QStringList opened() const
    {
        QFile file(m_opened);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The server's side of a click on a notification's button.
    void invokeAction(uint id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << key;
        bus.send(signal);
    }

private:
    QString m_opened;
    QByteArray m_path;

public:
    QDBusConnection bus;
    FileManager fileManager;
    NotificationServer notifications;
};

QString uriOf(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// What a converted file offers: to open it in the desktop's program for it, and to show it in
// its folder, from the finish alert, the list's rows and the desktop notification.
class TestOpenResult : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theDoneAlertOffersTheOutput_data();
    void theDoneAlertOffersTheOutput();
    void aConvertedRowOpensAndShowsByKeyboard();
    void aNotificationButtonShowsTheOutput_data();
    void aNotificationButtonShowsTheOutput();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestOpenResult::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestOpenResult::cleanup()
{
    m_env.reset();
}

void TestOpenResult::theDoneAlertOffersTheOutput_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("fileManager");
    QTest::addColumn<QString>("opened"); // "file", "folder" or nothing
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("xdgOpen");
    QTest::addColumn<QString>("refusal"); // the alert that follows, if any; OUT is the output
    QTest::newRow("OK, the default, does nothing more") << "" << true << "" << false << true << "";
    QTest::newRow("Open") << "Open" << true << "file" << false << true << "";
    QTest::newRow("Show in Folder") << "Show in Folder" << true << "" << true << true << "";
    QTest::newRow("Show in Folder, no file manager on the bus")
        << "Show in Folder" << false << "folder" << false << true << "";
    QTest::newRow("Open, no xdg-open")
        << "Open" << true << "" << false << false
        << "OUT/clip flv.flv could not be opened: xdg-open, which asks the desktop for the "
           "program, could not be started.";
    QTest::newRow("Show in Folder, neither a file manager nor xdg-open")
        << "Show in Folder" << false << "" << false << false
        << "OUT could not be shown: no file manager answered, and xdg-open could not be started.";
}

void TestOpenResult::theDoneAlertOffersTheOutput()
{
    QFETCH(QString, press);
    QFETCH(bool, fileManager);
    QFETCH(QString, opened);
    QFETCH(bool, shown);
    QFETCH(bool, xdgOpen);
    QFETCH(QString, refusal);
    FakeDesktop desktop(m_env->home, fileManager, false);
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    const QString output = m_env->home.file("Videos/clip flv.flv");
    m_env->answerer.press = press;
    // A desktop without xdg-open (xdg-utils), from the moment the run has ended.
    QTemporaryDir emptyFolder;
    if (!xdgOpen)
        m_env->answerer.whileOpen = [&](QMessageBox *) {
            qputenv("PATH", QFile::encodeName(emptyFolder.path()));
        };

    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    const AlertSeen alert = m_env->answerer.seen().first();
    QCOMPARE(alert.buttons, QStringList({"OK", "Open", "Show in Folder"}));
    if (opened == QLatin1String("file"))
        QTRY_COMPARE(desktop.opened(), QStringList({uriOf(output)}));
    if (opened == QLatin1String("folder"))
        QTRY_COMPARE(desktop.opened(), QStringList({uriOf(m_env->home.file("Videos"))}));
    if (shown) {
        QTRY_COMPARE(desktop.fileManager.shown, QList<QStringList>({{uriOf(output)}}));
        QCOMPARE(desktop.fileManager.startupIds, QStringList({QString()}));
    }
    // The bus keeps the order of one sender's calls: a ping of the file manager's connection
    // that comes back after every call that it was sent.
    const QDBusMessage pong = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        desktop.bus.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
        QStringLiteral("Ping")));
    QCOMPARE(pong.type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    if (!shown)
        QVERIFY(desktop.fileManager.shown.isEmpty());
    if (opened.isEmpty())
        QCOMPARE(desktop.opened(), QStringList());
    if (refusal.isEmpty()) {
        QCOMPARE(m_env->answerer.seen().size(), 1);
        return;
    }
    QTRY_COMPARE(m_env->answerer.seen().size(), 2);
    QCOMPARE(m_env->answerer.seen().last().text, QStringLiteral("Error"));
    QCOMPARE(m_env->answerer.seen().last().informativeText,
             refusal.replace(QStringLiteral("OUT"), m_env->home.file("Videos")));
}

void TestOpenResult::aConvertedRowOpensAndShowsByKeyboard()
{
    FakeDesktop desktop(m_env->home, true, false);
    const QStringList videos{m_env->home.file("a.mov"), m_env->home.file("b.mov"),
                             m_env->home.file("gone.mov")};
    QVERIFY(makeClip(videos[0], 1));
    QVERIFY(makeClip(videos[1], 1));
    Application app;
    VideoQueue &queue = *app.window.videoQueue();
    auto *view = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    QVERIFY(view);
    app.window.openVideos(videos);
    QTRY_COMPARE(queue.rowCount(), 3);
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish());
    QCOMPARE(queue.state(0), VideoQueue::State::Done);
    QCOMPARE(queue.state(1), VideoQueue::State::Done);
    QCOMPARE(queue.state(2), VideoQueue::State::Failed);
    const QStringList outputs{uriOf(queue.outputPath(0)), uriOf(queue.outputPath(1))};

    // The row's menu begins with them.
    QStringList menu;
    for (QAction *action : view->actions())
        menu.append(action->text());
    QCOMPARE(menu.mid(0, 2), QStringList({"Open", "Show in Folder"}));

    const auto select = [&](std::initializer_list<int> rows) {
        app.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        view->setCurrentIndex(queue.index(*rows.begin(), 0));
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(queue.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setFocus();
    };
    select({0});
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(desktop.opened(), QStringList({outputs[0]}));
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    QTRY_COMPARE(desktop.fileManager.shown, QList<QStringList>({{outputs[0]}}));

    // Of several rows, the converted ones, in one window of the file manager.
    select({0, 1, 2});
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    QTRY_COMPARE(desktop.fileManager.shown.size(), 2);
    QCOMPARE(desktop.fileManager.shown.last(), outputs);

    // A failed row has no file to offer.
    select({2});
    QList<QAction *> actions = view->actions().mid(0, 2);
    QVERIFY(!actions[0]->isEnabled() && !actions[1]->isEnabled());
    QTest::keyClick(view, Qt::Key_Return);

    // A double-click opens a converted row.
    const QRect cell = view->visualRect(queue.index(1, 1));
    // Qt Test sends the second press alone; a real double-click begins with a click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_COMPARE(desktop.opened(), QStringList(outputs));

    // A file that has gone since is named, not handed on.
    QVERIFY(QFile::remove(queue.outputPath(0)));
    select({0});
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(m_env->answerer.seen().size(), 2);
    QCOMPARE(m_env->answerer.seen().last().informativeText,
             queue.outputPath(0) + QStringLiteral(" is no longer there."));
    QCOMPARE(desktop.opened(), QStringList(outputs));
}

void TestOpenResult::aNotificationButtonShowsTheOutput_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("a server that shows buttons")
        << QStringList{"actions", "body"} << QStringList{"open", "Open", "show", "Show in Folder"};
    QTest::newRow("a server without buttons") << QStringList{"body"} << QStringList();
}

void TestOpenResult::aNotificationButtonShowsTheOutput()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QStringList, actions);
    FakeDesktop desktop(m_env->home, true, true);
    desktop.notifications.capabilities = capabilities;
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    const QString output = m_env->home.file("Videos/clip.flv");

    Application app;
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    QTRY_COMPARE(desktop.notifications.actions.size(), 1);
    QCOMPARE(desktop.notifications.actions.first(), actions);
    if (actions.isEmpty())
        return;
    // Every client hears every notification's signals; only its own count.
    desktop.invokeAction(NotificationServer::firstId + 1, QStringLiteral("show"));
    desktop.invokeAction(NotificationServer::firstId, QStringLiteral("show"));
    QTRY_COMPARE(desktop.fileManager.shown, QList<QStringList>({{uriOf(output)}}));
    QCOMPARE(desktop.opened(), QStringList());
}

QTEST_MAIN(TestOpenResult)
#include "tst_OpenResult.moc"
