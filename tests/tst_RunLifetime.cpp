/*
 * Checks when a conversion counts as over, who is told, and what a close, a signal or a missing
 * home folder does to it. The tests that stop or close a running conversion build an Application,
 * start it on a file in the test's home folder, wait for a log line that shows the program at
 * work, then act and look at alerts, process group and work files. Alerts are read from the
 * answerer in m_env, which init() builds anew and cleanup() drops, so no count carries over. A
 * changed resource directory or HOME is set before the Application is built.
 */
#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Task.h"
#include "platform/TerminationSignals.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString question = QStringLiteral("A conversion is running. Stop it and quit?");

// Whether /proc says the process ignores, or has a handler for, the signal.
bool signalListed(qint64 pid, const char *field, int signal)
{
    // The mask in the status line is hexadecimal, with signal n at bit n - 1. For SIGTERM, 15, a
    // mask of 4000 shifted right by 14 gives 1, so the signal is listed.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has already gone has no status file and counts as not listing the signal, so
    // a caller that polls goes on until its own time limit.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return (line.mid(qstrlen(field)).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) &
                   1;
    }
    return false;
}

} // namespace

// When a run is over, who hears of it, and what quitting does to runs that are not over.
class TestRunLifetime : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startWaitsForTheLastProgramOfTheRun();
    void quitEndsARunThatIsStillStopping();
    void aRunReportsOnlyToItsOwnController();
    void closingMidRunAsksFirst_data();
    void closingMidRunAsksFirst();
    void signalsIgnoredAtStartStayIgnored_data();
    void signalsIgnoredAtStartStayIgnored();
    void signalHandlersGiveBackWhatTheyFound();
    void theHomeFolderIsOneThatExists_data();
    void theHomeFolderIsOneThatExists();
    void withoutAHomeFolderStartRunsNothing();
    void aHandOffOnTheMainThreadRunsAtOnce();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestRunLifetime::init()
{
    // Qt Test calls this before each data row too, so rows of one test share neither alerts nor
    // home folder.
    m_env = std::make_unique<CaseEnvironment>();
}

void TestRunLifetime::cleanup()
{
    // Dropped here rather than by the next assignment in init(), which would build the new
    // environment while the old one still existed.
    m_env.reset();
}

void TestRunLifetime::startWaitsForTheLastProgramOfTheRun()
{
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/ignores-term"));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // Stop has to wait for this line: a TERM sent before the program ignores it would end the
    // program at once, and nothing would outlive bash.
    QVERIFY(app.waitForLog(QStringLiteral("ignoring TERM")));
    // Taken before Stop, while the task is there to ask. The number also serves as the id of the
    // process group, which is how members that outlive the first process are found.
    const qint64 group = app.delegate.EncodeTask->processIdentifier();
    app.delegate.Stop();
    QVERIFY(waitFor([&] { return m_env->answerer.seen().size() == 1; }, 10000));

    // The encoder outlives bash by the grace time; all that while Start must not be offered.
    bool offeredEarly = false;
    QStringList titles;
    QVERIFY(waitFor(
        [&] {
            // The flag is never set back, so a single poll that finds a live member and an enabled
            // Start fails the test, whatever later polls see.
            const bool alive = ProcessGroups::hasLiveMembers(group);
            if (alive && app.delegate.StartBtn->isEnabled())
                offeredEarly = true;
            // Only changes are recorded: polls that read A, A, B, A leave A, B, A. A title shown
            // just for the grace time is thus still in the list once the run is idle.
            if (titles.isEmpty() || titles.last() != app.delegate.StartBtn->text())
                titles.append(app.delegate.StartBtn->text());
            return app.isIdle();
        },
        10000));
    QVERIFY(!offeredEarly);
    QVERIFY(titles.contains(QStringLiteral("Stopping\u2026")));
    QCOMPARE(ProcessGroups::liveMembers(group), QList<qint64>());
    QCOMPARE(app.finishes, 1);
    QVERIFY(m_env->answerer.seen().first().informativeText.startsWith(QStringLiteral("Stopped: ")));
}

void TestRunLifetime::quitEndsARunThatIsStillStopping()
{
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/ignores-term"));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForLog(QStringLiteral("ignoring TERM")));
    const qint64 group = app.delegate.EncodeTask->processIdentifier();
    QTest::mouseClick(app.delegate.StopBtn, Qt::LeftButton);
    // The alert comes as soon as bash has gone; the program that ignores SIGTERM lives on, and
    // Start waits for it.
    QVERIFY(waitFor([&] { return m_env->answerer.seen().size() == 1; }, 10000));
    QVERIFY(waitFor([&] { return app.delegate.StartBtn->text() == u"Stopping\u2026"; }, 5000));
    // Without a live member here, the quit below would have nothing left to end and the checks
    // after it would prove nothing.
    QVERIFY(ProcessGroups::hasLiveMembers(group));

    QCOMPARE(app.closeAndRunUntilQuit(), 0);
    QCOMPARE(ProcessGroups::liveMembers(group), QList<qint64>());
    for (const char *name : {"temp.wav", "temp.m4a", "temp.mp4"})
        QVERIFY2(!QFile::exists(m_env->home.file(QString::fromLatin1(name))), name);
}

void TestRunLifetime::aRunReportsOnlyToItsOwnController()
{
    const QString longVideo = m_env->home.file("long.mov");
    const QString shortVideo = m_env->home.file("short.mov");
    QVERIFY(makeLongClip(longVideo));
    QVERIFY(makeClip(shortVideo, 1));
    Application busy;
    // Its own home folder, so the two runs share no work file.
    TestHome otherHome;
    // Has to come after otherHome, because an Application settles its home folder while it is
    // being built.
    Application other;
    busy.start(longVideo, m_env->home.file("long.flv"));
    // The encoder's own log line shows that the long run is in its encoding step, so it is still
    // going when the short one ends.
    QVERIFY(busy.waitForLog(QStringLiteral("x264 [info]")));
    other.start(shortVideo, otherHome.file("short.flv"));
    QVERIFY(other.waitForFinish());
    // One alert and no finish counted for busy show that the end of the short run reached its own
    // controller only. Were the notice heard by both, busy.finishes would be 1 here.
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(busy.finishes, 0);
    QVERIFY(busy.isRunning());
    QVERIFY(m_env->answerer.seen().first().informativeText.startsWith(QStringLiteral("Done: ")));

    busy.delegate.Stop();
    QVERIFY(busy.waitForFinish());
    // The same check the other way round: the end of the stopped run adds one alert, the second,
    // and leaves the count of the other controller at 1.
    QCOMPARE(other.finishes, 1);
    QCOMPARE(m_env->answerer.seen().size(), 2);
}

void TestRunLifetime::closingMidRunAsksFirst_data()
{
    QTest::addColumn<QKeySequence>("keys"); // empty: the window's close button
    QTest::addColumn<QString>("answer");
    QTest::newRow("close button, Stop and Quit") << QKeySequence() << "Stop and Quit";
    QTest::newRow("Ctrl+Q, Stop and Quit") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "Stop and Quit";
    QTest::newRow("Ctrl+W, Stop and Quit") << QKeySequence(Qt::CTRL | Qt::Key_W) << "Stop and Quit";
    // The one row in which the conversion goes on to its end, so its output can be examined.
    QTest::newRow("Ctrl+Q, Cancel") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "Cancel";
}

void TestRunLifetime::closingMidRunAsksFirst()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, answer);
    const QString video = m_env->home.file("long.mov");
    const QString output = m_env->home.file("out.flv");
    QVERIFY(makeLongClip(video));
    Application app;
    app.window.activateWindow();
    // Shortcuts reach only the active window, so without this wait the Ctrl+Q and Ctrl+W rows
    // could send their keys to nothing.
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    app.start(video, output);
    QVERIFY(app.waitForLog(QStringLiteral("x264 [info]")));
    const qint64 group = app.delegate.EncodeTask->processIdentifier();
    m_env->answerer.press = answer;
    QString defaultButton;
    QString escapeButton;
    // The button texts are copied while the box is open, as the box itself need not exist later.
    // Other alerts are passed over: in the Cancel row the closing "Done" alert follows and would
    // overwrite what was noted about the question.
    m_env->answerer.whileOpen = [&](QMessageBox *box) {
        if (box->text() != question)
            return;
        // A box may have no default or escape button, and the pointer is then null. The empty text
        // makes the comparison at the end fail instead of crashing the test.
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
    };
    const auto close = [&] {
        if (keys.isEmpty())
            app.window.close();
        else
            QTest::keySequence(app.window.windowHandle(), keys);
    };

    if (answer == QLatin1String("Cancel")) {
        close();
        QVERIFY(app.window.isVisible());
        QVERIFY(app.isRunning());
        QVERIFY(app.waitForFinish());
        // In this row the question is the first alert and the outcome the last, hence last() here
        // and first() below.
        QVERIFY(m_env->answerer.seen().last().informativeText.startsWith(QStringLiteral("Done: ")));
        QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
    } else {
        QCOMPARE(app.runUntilQuit(close), 0);
        QVERIFY(!app.window.isVisible());
        QCOMPARE(ProcessGroups::liveMembers(group), QList<qint64>());
        for (const QString &path :
             {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
            QVERIFY2(!QFile::exists(path), qPrintable(path));
    }
    const AlertSeen asked = m_env->answerer.seen().first();
    QCOMPARE(asked.text, question);
    QCOMPARE(asked.buttons, (QStringList{"Cancel", "Stop and Quit"}));
    QCOMPARE(defaultButton, QStringLiteral("Cancel"));
    QCOMPARE(escapeButton, QStringLiteral("Cancel"));
}

void TestRunLifetime::signalsIgnoredAtStartStayIgnored_data()
{
    QTest::addColumn<bool>("underNohup");
    QTest::newRow("under nohup") << true;
    QTest::newRow("from a terminal") << false;
}

void TestRunLifetime::signalsIgnoredAtStartStayIgnored()
{
    QFETCH(bool, underNohup);
    QProcess program;
    program.setStandardInputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setWorkingDirectory(m_env->home.path());
    // nohup ignores SIGHUP and then replaces itself with the program. The process id stays the
    // same and an ignored signal stays ignored across exec, so pid is the program's in both rows.
    if (underNohup)
        program.start(QStringLiteral("nohup"), {REELPRESS_PROGRAM});
    else
        program.start(REELPRESS_PROGRAM, QStringList());
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();
    // SIGTERM's handler is the last one the program sets up.
    QVERIFY(waitFor([&] { return signalListed(pid, "SigCgt:", SIGTERM); }, 30000));
    // The two masks must disagree: under nohup SIGHUP is ignored and not caught, otherwise it is
    // caught and not ignored.
    QCOMPARE(signalListed(pid, "SigIgn:", SIGHUP), underNohup);
    QCOMPARE(signalListed(pid, "SigCgt:", SIGHUP), !underNohup);

    ::kill(pid, SIGHUP);
    // From a terminal the SIGHUP alone has to end the program. Under nohup it must have no effect,
    // so a second signal is needed or the wait below would run out.
    if (underNohup) {
        // The kernel drops an ignored signal when it is sent; TERM still quits the normal way.
        QVERIFY(signalListed(pid, "SigCgt:", SIGTERM));
        ::kill(pid, SIGTERM);
    }
    QVERIFY(program.waitForFinished(30000));
    // A process killed by a signal is reported as CrashExit, so this tells a quit through the
    // handler from the signal's default action.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestRunLifetime::signalHandlersGiveBackWhatTheyFound()
{
    // The word struct is required, since sigaction is also the name of a function. The braces zero
    // the flags and the mask.
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    // Slot 0 keeps what SIGHUP had before it was set to ignored, slot 1 what SIGINT has; a null
    // new action only reads. The test thus covers one ignored signal and one left as found.
    struct sigaction before[2]{};
    ::sigaction(SIGHUP, &ignore, &before[0]);
    ::sigaction(SIGINT, nullptr, &before[1]);
    {
        // The inner block ends the life of this object, so the checks after it see what its
        // destructor put back.
        TerminationSignals handlers([](int) {});
        struct sigaction now
        {
        };
        ::sigaction(SIGHUP, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_IGN);
        ::sigaction(SIGINT, nullptr, &now);
        QVERIFY(now.sa_handler != before[1].sa_handler);
    }
    struct sigaction after
    {
    };
    ::sigaction(SIGHUP, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
    ::sigaction(SIGINT, nullptr, &after);
    QVERIFY(after.sa_handler == before[1].sa_handler);
    ::sigaction(SIGHUP, &before[0], nullptr);
}

void TestRunLifetime::theHomeFolderIsOneThatExists_data()
{
    // The first two columns hold short names, not paths; the test turns them into paths. Only
    // "home" and "db" are created, so "missing" names a folder that does not exist.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("chosen"); // "home", "db" or "" for none
    QTest::newRow("HOME names a folder") << "home"
                                         << "db"
                                         << "home";
    QTest::newRow("HOME empty") << ""
                                << "db"
                                << "db";
    QTest::newRow("HOME names nothing") << "missing"
                                        << "db"
                                        << "db";
    QTest::newRow("HOME is the root") << "/"
                                      << "db"
                                      << "db";
    QTest::newRow("HOME is relative") << "relative"
                                      << "db"
                                      << "db";
    QTest::newRow("neither") << ""
                             << "missing"
                             << "";
}

void TestRunLifetime::theHomeFolderIsOneThatExists()
{
    QFETCH(QString, variable);
    QFETCH(QString, database);
    QFETCH(QString, chosen);
    QVERIFY(QDir(m_env->home.path()).mkpath("home") && QDir(m_env->home.path()).mkpath("db"));
    // With a home path of /t, "db" becomes /t/db, while "" and "/" pass unchanged. "relative"
    // becomes plain "home", which has no leading slash and must be refused although a folder of
    // that name was made.
    const auto path = [&](const QString &name) {
        if (name == QLatin1String("relative"))
            return QStringLiteral("home");
        return name.isEmpty() || name.startsWith(u'/') ? name : m_env->home.file(name);
    };
    QCOMPARE(Paths::chooseHomeDirectory(path(variable), path(database)), path(chosen));

    // The program itself, with HOME empty: the user database's folder, never the root.
    if (variable.isEmpty() && chosen == QLatin1String("db")) {
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "");
        Application app;
        // HOME is put back as soon as the constructor returns, so the paths checked below must
        // have been settled during construction.
        qputenv("HOME", home);
        const passwd *entry = ::getpwuid(::getuid());
        QVERIFY(entry);
        QCOMPARE(app.delegate.homePath, QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir)));
        QVERIFY(!app.delegate.tempWavPath.startsWith(QStringLiteral("/temp")));
    }
}

void TestRunLifetime::withoutAHomeFolderStartRunsNothing()
{
    Application app;
    // As resolved when neither HOME nor the user database names a folder.
    app.delegate.homePath.clear();
    app.delegate.tempWavPath = QStringLiteral("/temp.wav");
    app.delegate.tempAacPath = QStringLiteral("/temp.m4a");
    app.delegate.tempVideoPath = QStringLiteral("/temp.mp4");
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // Nothing is waited for between start and this check: the refusal has to be reported by the
    // time start returns.
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("Error"));
    QVERIFY(m_env->answerer.seen().first().informativeText.contains(QStringLiteral("home folder")));
    QVERIFY(!app.delegate.EncodeTask);
    QVERIFY(app.isIdle());
}

void TestRunLifetime::aHandOffOnTheMainThreadRunsAtOnce()
{
    MainThread mainThread;
    // Records how far the calls got: 1 for the outer one, 2 for the nested one. A nested call that
    // was queued and waited for would block the very thread that has to run it.
    int depth = 0;
    const bool handedOff = mainThread.perform(
        [&] {
            depth = 1;
            mainThread.perform([&] { depth = 2; }, MainThread::Wait::UntilDone);
        },
        MainThread::Wait::UntilDone);
    QVERIFY(handedOff);
    QCOMPARE(depth, 2);
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestRunLifetime)
#include "tst_RunLifetime.moc"
