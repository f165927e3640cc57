#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// The real program as a shell or a file manager starts it: --help and --version, files on the
// command line, and a second program that hands its files to the first over the session bus.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void informationNeedsNoWindow_data();
    void informationNeedsNoWindow();
    void aWrongOptionIsRefused();
    void filesOpenInTheWindow_data();
    void filesOpenInTheWindow();
    void aSecondProgramHandsItsFilesToTheFirst();

private:
    struct Run
    {
        int exitStatus = -1;
        QByteArray output;
        QByteArray errors;
    };
    // The program on the offscreen platform with the inspector, unless bare; waits for its end.
    Run run(const QStringList &arguments, bool bare = false);
    // The program with the inspector, left running.
    std::unique_ptr<QProcess> launch(const QStringList &arguments, int rows, const QString &report,
                                     bool withoutBus = false);
    QString readReport(const QString &path) const;
    QString file(const QString &name) const;

    std::unique_ptr<CaseEnvironment> m_env;
};

void TestCommandLine::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestCommandLine::cleanup()
{
    m_env.reset();
}

QString TestCommandLine::file(const QString &name) const
{
    QFile created(m_env->home.file(name));
    if (!created.open(QIODevice::WriteOnly))
        qWarning() << "cannot create" << name;
    return created.fileName();
}

std::unique_ptr<QProcess> TestCommandLine::launch(const QStringList &arguments, int rows,
                                                  const QString &report, bool withoutBus)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withoutBus) {
        // Nor the bus that a runtime folder may offer.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QDir(m_env->home.path()).mkpath(QStringLiteral("runtime"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_env->home.file("runtime"));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(REELPRESS_INSPECTOR));
    environment.insert(QStringLiteral("REELPRESS_INSPECT_REPORT"), report);
    environment.insert(QStringLiteral("REELPRESS_INSPECT_ROWS"), QString::number(rows));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_env->home.path());
    process->start(QStringLiteral(REELPRESS_PROGRAM), arguments);
    return process;
}

TestCommandLine::Run TestCommandLine::run(const QStringList &arguments, bool bare)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (bare) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_env->home.path());
    process.start(QStringLiteral(REELPRESS_PROGRAM), arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

QString TestCommandLine::readReport(const QString &path) const
{
    QFile report(path);
    if (!report.open(QIODevice::ReadOnly))
        return QStringLiteral("no report");
    return QString::fromUtf8(report.readAll()).replace(m_env->home.path(), QStringLiteral("HOME"));
}

void TestCommandLine::informationNeedsNoWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("begins");
    const QString usage = QStringLiteral("Usage: reelpress [options] [FILE…]\n");
    const QString version = QStringLiteral("reelpress " REELPRESS_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h with a file") << QStringList{"clip.mov", "-h"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
}

void TestCommandLine::informationNeedsNoWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, begins);
    // No display and no platform: a window could not open, and the program would fail.
    const Run result = run(arguments, true);
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(result.errors, QByteArray());
    QVERIFY2(QString::fromUtf8(result.output).startsWith(begins), result.output.constData());
    if (begins.startsWith(QLatin1String("reelpress ")))
        QCOMPARE(QString::fromUtf8(result.output), begins);
    else
        QVERIFY(result.output.contains("--version"));
}

void TestCommandLine::aWrongOptionIsRefused()
{
    const Run result = run({QStringLiteral("--frobnicate"), file("clip.mov")});
    QCOMPARE(result.exitStatus, 2);
    QVERIFY2(result.errors.contains("reelpress: Unknown option 'frobnicate'.\nTry 'reelpress "
                                    "--help' for more information.\n"),
             result.errors.constData());
}

void TestCommandLine::filesOpenInTheWindow_data()
{
    QTest::addColumn<QStringList>("files"); // in the home folder, which is the working folder
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("report"); // HOME for the home folder
    QTest::newRow("one file, as if chosen") << QStringList{"clip one.mov"} << QStringList()
                                            << "video: HOME/clip one.mov\nlist shown: no\n";
    QTest::newRow("one file after --") << QStringList{"--", "-take2.mov"} << QStringList()
                                       << "video: HOME/-take2.mov\nlist shown: no\n";
    QTest::newRow("several files") << QStringList{"a.mov", "b c.mkv"} << QStringList()
                                   << "video: \nlist shown: yes\n"
                                      "row: HOME/a.mov\tHOME/Videos/a.flv\tWaiting\n"
                                      "row: HOME/b c.mkv\tHOME/Videos/b c.flv\tWaiting\n";
    QTest::newRow("a missing file") << QStringList{"a.mov", "b.mov"} << QStringList{"gone.mov"}
                                    << "video: \nlist shown: yes\n"
                                       "row: HOME/a.mov\tHOME/Videos/a.flv\tWaiting\n"
                                       "row: HOME/b.mov\tHOME/Videos/b.flv\tWaiting\n"
                                       "row: HOME/gone.mov\t\tFailed: not found\n";
}

void TestCommandLine::filesOpenInTheWindow()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, missing);
    QFETCH(QString, report);
    for (const QString &name : files) {
        if (name != QLatin1String("--"))
            file(name);
    }
    const QString reportPath = m_env->home.file("report.txt");
    // Relative names, as a shell passes them.
    auto program = launch(files + missing, 0, reportPath);
    QVERIFY(program->waitForFinished(60000));
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(readReport(reportPath), report);
}

void TestCommandLine::aSecondProgramHandsItsFilesToTheFirst()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY2(bus, "no session bus: run this case through ctest, which gives it one");
    const QString name = QStringLiteral(REELPRESS_APP_ID);
    QVERIFY(!bus->isServiceRegistered(name));
    const QString firstReport = m_env->home.file("first.txt");
    auto first = launch({}, 2, firstReport);
    QVERIFY(waitFor([&] { return bus->isServiceRegistered(name).value(); }, 30000));

    // Without a bus, a program opens a window of its own.
    const QString ownReport = m_env->home.file("own.txt");
    auto own = launch({file("x.mov"), file("y.mov")}, 2, ownReport, true);
    const bool ownEnded = own->waitForFinished(60000);
    QVERIFY(ownEnded);
    QCOMPARE(own->exitCode(), 0);
    QCOMPARE(readReport(ownReport),
             QStringLiteral("video: \nlist shown: yes\n"
                            "row: HOME/x.mov\tHOME/Videos/x.flv\tWaiting\n"
                            "row: HOME/y.mov\tHOME/Videos/y.flv\tWaiting\n"));
    QVERIFY(first->state() == QProcess::Running);

    const Run second = run({QStringLiteral("a.mov"), file("b.mov")});
    QCOMPARE(second.exitStatus, 0);
    QVERIFY(first->waitForFinished(60000));
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(readReport(firstReport),
             QStringLiteral("video: \nlist shown: yes\n"
                            "row: HOME/a.mov\t\tFailed: not found\n"
                            "row: HOME/b.mov\tHOME/Videos/b.flv\tWaiting\n"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
