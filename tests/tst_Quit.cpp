/*
 * Checks that the application quits in order whatever it is busy with: nothing, a finished job,
 * x264 at work, a flood of output, or a signal. Most cases go through closeWhen(), which polls a
 * condition while the event loop runs, closes the window once it holds and returns the exit code.
 * Meanwhile it notes the job's process group in m_group, which the cases then search for
 * survivors. The last case starts the real program as a child process instead, where a crash shows
 * as an exit status and does not end the test.
 */
#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/Paths.h"
#include "platform/Task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <unistd.h>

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
    void aSignalQuitsTheNormalWay_data();
    void aSignalQuitsTheNormalWay();
    void quitEndsAProgramThatIgnoresSigterm();
    void quitNeverCrashesWhileAnOutsiderStillPrints();

private:
    // Closes the window once `ready` holds, runs the event loop, and returns the exit code.
    int closeWhen(Application &app, const std::function<bool()> &ready);
    int closeWhenLogHolds(Application &app, const QString &text);
    // The process group of the job that ran when the window was closed.
    qint64 m_group = 0;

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

// Works in three steps: it prepares the answer, starts the poll, and runs the loop until the
// application quits, with 120 seconds as the limit. The application must already have been started
// on its job, if the case wants one.
int TestQuit::closeWhen(Application &app, const std::function<bool()> &ready)
{
    // Closing the window may ask while a job runs. The button must be named before that, since the
    // question comes up inside the event loop.
    m_env->answerer.press = QStringLiteral("Stop and Quit");
    QTimer poll;
    m_group = 0;
    // The lambda refers to locals of this function. That holds because `poll` is destroyed on
    // return, and the connection with it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Noted at each tick, before the condition is tested, because the task may be gone once
        // the loop has ended. It stays 0 when no task was ever seen, so cases with a job check
        // that it is above 0 where they need to be sure.
        if (app.delegate.EncodeTask)
            m_group = app.delegate.EncodeTask->processIdentifier();
        if (ready()) {
            // Stopped before the window is closed, so that a tick during a question cannot close
            // it a second time.
            poll.stop();
            app.window.close();
        }
    });
    poll.start(10);
    return app.runUntilQuit({}, 120000);
}

int TestQuit::closeWhenLogHolds(Application &app, const QString &text)
{
    return closeWhen(app, [&] { return app.delegate.LogTextView->string().contains(text); });
}

void TestQuit::closingTheWindowQuitsAndRemovesTheWorkFiles()
{
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    // The work files must be there after the job, or their absence after the quit would prove
    // nothing.
    for (const QString &path :
         {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
        QVERIFY2(QFile::exists(path), qPrintable(path));

    QCOMPARE(closeWhen(app, [] { return true; }), 0);
    for (const QString &path :
         {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    // Only the three work files go; the script and the finished video stay.
    QVERIFY(QFile::exists(m_env->home.file("encode.sh")));
    QVERIFY(QFile::exists(m_env->home.file("out.flv")));
}

void TestQuit::openingAndClosingLeavesTheUsersFilesAlone()
{
    // These have the names of the work files, but no job is started here, so they belong to the
    // user and must survive the quit.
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
    // This text in the log shows that x264 is running, so the quit hits it in the middle of its
    // work.
    QCOMPARE(closeWhenLogHolds(app, "x264 [info]"), 0);
    // Makes sure a group was really seen; without one, the search for survivors below would be
    // empty for the wrong reason.
    QVERIFY(m_group > 0);
    // Gone by the time the application is: nothing of the job may outlive it.
    QCOMPARE(ProcessGroups::liveMembers(m_group), QList<qint64>());
    QVERIFY(!QFile::exists(app.delegate.tempVideoPath));
    QVERIFY(!QFile::exists(app.delegate.tempWavPath));
}

void TestQuit::quittingDuringAFloodOfOutput()
{
    // Set before the job starts, so that it uses the test's own resource folder. The a.mov named
    // below is not created in this case.
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/flood"));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // Closes once the log holds more than 5,000,000 bytes, while output is still pouring in. The
    // bound of 100,000,000 below shows that the log did not go on growing without limit during the
    // quit.
    QCOMPARE(closeWhen(app, [&] { return app.delegate.LogTextView->utf8Size() > 5'000'000; }), 0);
    QCOMPARE(ProcessGroups::liveMembers(m_group), QList<qint64>());
    QVERIFY(app.delegate.LogTextView->utf8Size() < 100'000'000);
}

void TestQuit::aSignalQuitsTheNormalWay_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, as at logout") << SIGTERM;
    QTest::newRow("SIGINT, as Ctrl+C in a terminal") << SIGINT;
    QTest::newRow("SIGHUP, as a closed terminal") << SIGHUP;
}

void TestQuit::aSignalQuitsTheNormalWay()
{
    QFETCH(int, signal);
    const QString video = m_env->home.file("long.mov");
    QVERIFY(makeLongClip(video));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    bool sent = false;
    // The condition never holds, so closeWhen() does not close the window and the quit has to come
    // from the signal. The poll still serves to send that signal and to note the group.
    QCOMPARE(closeWhen(app,
                       [&] {
                           // The poll goes on every 10 ms while the application shuts down, and
                           // the log still holds the text, so without `sent` the signal would be
                           // sent over and over.
                           if (!sent &&
                               app.delegate.LogTextView->string().contains("x264 [info]")) {
                               sent = true;
                               ::kill(::getpid(), signal);
                           }
                           return false;
                       }),
             0);
    // Rules out a loop that ended with 0 for some other reason.
    QVERIFY(sent);
    // A signal's quit never asks.
    QCOMPARE(m_env->answerer.seen().size(), 0);
    QCOMPARE(ProcessGroups::liveMembers(m_group), QList<qint64>());
    for (const QString &path :
         {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
        QVERIFY2(!QFile::exists(path), qPrintable(path));
}

void TestQuit::quitEndsAProgramThatIgnoresSigterm()
{
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/ignores-term"));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // Waits until the program has said that it ignores TERM. An empty group afterwards shows that
    // the quit went beyond SIGTERM.
    QCOMPARE(closeWhenLogHolds(app, "ignoring TERM"), 0);
    QVERIFY(m_group > 0);
    QCOMPARE(ProcessGroups::liveMembers(m_group), QList<qint64>());
}

void TestQuit::quitNeverCrashesWhileAnOutsiderStillPrints()
{
    // The program's own layout, with an x264 that starts a printer in a session of its own: the
    // printer outlives the job and writes into its output while the application is torn down.
    const QString root = m_env->home.file("app");
    QVERIFY(QDir().mkpath(root + "/bin") && QDir().mkpath(root + "/libexec/reelpress"));
    QVERIFY(QFile::copy(REELPRESS_PROGRAM, root + "/bin/reelpress"));
    QVERIFY(QFile::copy(REELPRESS_TEST_RESOURCES "/own-session/x264",
                        root + "/libexec/reelpress/x264"));
    QVERIFY(QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LD_PRELOAD loads the driver into the real program when it starts. The environment is set on
    // the child alone, so the test process is not affected.
    environment.insert("LD_PRELOAD", m_env->home.file("drive.so"));
    environment.insert("REELPRESS_DRIVE_VIDEO", m_env->home.file("a.mov"));
    environment.insert("REELPRESS_DRIVE_OUTPUT", m_env->home.file("out.flv"));
    environment.insert("REELPRESS_DRIVE_REPORT", m_env->home.file("report.txt"));
    environment.insert("REELPRESS_DRIVE_CLOSE_WHEN", "tick\ntick\ntick");
    const QString printerPid = m_env->home.file("printer.pid");
    // Whether the printer writes at the very moment of the teardown is a matter of timing, so a
    // single good run would say little.
    for (int run = 1; run <= 20; ++run) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardInputFile(QProcess::nullDevice());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(root + "/bin/reelpress", {});
        QVERIFY(program.waitForFinished(30000));
        // The printer has left the job's session and would run on after each round, so it is
        // killed by the id it left. Removing the file keeps the next round from killing by an old
        // id, which could by then belong to another process.
        QFile pidFile(printerPid);
        if (pidFile.open(QIODevice::ReadOnly))
            ::kill(pidFile.readAll().trimmed().toInt(), SIGKILL);
        QFile::remove(printerPid);
        // A crash and a plain non-zero exit are told apart in the message, along with the number
        // of the run.
        QVERIFY2(
            program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
            qPrintable(QStringLiteral("run %1: %2 %3")
                           .arg(run)
                           .arg(program.exitStatus() == QProcess::CrashExit ? "crashed" : "exit")
                           .arg(program.exitCode())));
    }
}

QTEST_MAIN(TestQuit)
#include "tst_Quit.moc"
