#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/Paths.h"
#include "platform/Task.h"

#include <QFile>
#include <QTest>

// Each case runs the application's own event loop until closing the window quits it.
class TestQuit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void closingTheWindowQuitsAndRemovesTheWorkFiles();
    void openingAndClosingLeavesTheUsersFilesAlone();
    void quittingWhileX264RunsLeavesNoProgramBehind();
    void quittingDuringAFloodOfOutput();

private:
    // Closes the window once `ready` holds, runs the event loop, and returns the exit code.
    int closeWhen(Application &app, const std::function<bool()> &ready);

    std::unique_ptr<CaseEnvironment> m_env;
};

void TestQuit::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestQuit::cleanup()
{
    m_env.reset();
}

int TestQuit::closeWhen(Application &app, const std::function<bool()> &ready)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ready()) {
            poll.stop();
            app.window.close();
        }
    });
    poll.start(10);
    // A safety net, so a quit that never comes fails the case instead of hanging the suite.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(99); });
    return app.runner->exec();
}

void TestQuit::closingTheWindowQuitsAndRemovesTheWorkFiles()
{
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    for (const QString &path :
         {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
        QVERIFY2(QFile::exists(path), qPrintable(path));

    QCOMPARE(closeWhen(app, [] { return true; }), 0);
    for (const QString &path :
         {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QVERIFY(QFile::exists(m_env->home.file("encode.sh")));
    QVERIFY(QFile::exists(m_env->home.file("out.flv")));
}

void TestQuit::openingAndClosingLeavesTheUsersFilesAlone()
{
    for (const char *name : {"temp.wav", "temp.m4a", "temp.mp4"}) {
        QFile file(m_env->home.file(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
    }
    Application app;
    QCOMPARE(closeWhen(app, [] { return true; }), 0);
    for (const char *name : {"temp.wav", "temp.m4a", "temp.mp4"})
        QVERIFY2(QFile::exists(m_env->home.file(name)), qPrintable(name));
}

void TestQuit::quittingWhileX264RunsLeavesNoProgramBehind()
{
    const QString video = m_env->home.file("long.mov");
    QVERIFY(makeLongClip(video));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    qint64 group = 0;
    QCOMPARE(closeWhen(app,
                       [&] {
                           group = app.delegate.EncodeTask->processIdentifier();
                           return app.delegate.LogTextView->string().contains("x264 [info]");
                       }),
             0);
    QVERIFY(group > 0);
    QVERIFY(waitFor([&] { return processesInGroup(group).isEmpty(); }, 5000));
    QVERIFY(!QFile::exists(app.delegate.tempVideoPath));
    QVERIFY(!QFile::exists(app.delegate.tempWavPath));
}

void TestQuit::quittingDuringAFloodOfOutput()
{
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/flood"));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    qint64 group = 0;
    QCOMPARE(closeWhen(app,
                       [&] {
                           group = app.delegate.EncodeTask->processIdentifier();
                           return app.delegate.LogTextView->utf8Size() > 5'000'000;
                       }),
             0);
    QVERIFY(waitFor([&] { return processesInGroup(group).isEmpty(); }, 5000));
    QVERIFY(app.delegate.LogTextView->utf8Size() < 100'000'000);
}

QTEST_MAIN(TestQuit)
#include "tst_Quit.moc"
