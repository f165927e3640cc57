/*
 * Starts the built program as a separate process and judges it from outside, by exit status,
 * output streams and a text report of its window. run() waits for the end and returns the status
 * and streams; launch() preloads an inspector library and hands back the running process, whose
 * report readReport() turns into comparable text. Both use the case's home folder as working
 * folder, so relative names resolve there. The hand-over cases first wait until the first program
 * has registered its name on the session bus and only then start the next one, so the test itself
 * needs that bus as well.
 */
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
    void aWrongOptionIsRefused_data();
    void aWrongOptionIsRefused();
    void filesOpenInTheWindow_data();
    void filesOpenInTheWindow();
    void theWindowFitsASmallScreen_data();
    void theWindowFitsASmallScreen();
    void aSecondProgramHandsItsFilesToTheFirst();
    void aBusThatNeverAnswersIsNoBus();
    void aStoppedFirstWindowIsPassedBy();

private:
    struct Run
    {
        // Stays -1 when the program did not end by itself, be it a timeout or a crash, so no
        // expected status can match by accident.
        int exitStatus = -1;
        QByteArray output;
        QByteArray errors;
    };
    // The program on the offscreen platform with the inspector, unless bare; waits for its end.
    Run run(const QStringList &arguments, bool bare = false);
    // The program with the inspector, left running: on the test's own bus, unless given another
    // address, or none when it is empty.
    // With `environment`, in the program's environment as well.
    std::unique_ptr<QProcess> launch(const QStringList &arguments, int rows, const QString &report,
                                     const std::optional<QString> &busAddress = std::nullopt,
                                     const QProcessEnvironment &environment = {});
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

// Creates an empty file in the home folder, emptying one that is already there, and returns its
// path. A failure is only logged and the path is returned all the same, so it surfaces in the
// case's own checks.
QString TestCommandLine::file(const QString &name) const
{
    QFile created(m_env->home.file(name));
    if (!created.open(QIODevice::WriteOnly))
        qWarning() << "cannot create" << name;
    return created.fileName();
}

// Builds the environment in layers, later ones winning: the test's own, the bus choice, the
// platform and inspector settings, then the caller's additions. The process is returned right
// after start() without waiting for it. The caller owns it, and destroying a QProcess that still
// runs kills it, so a check that fails early leaves no program behind.
std::unique_ptr<QProcess> TestCommandLine::launch(const QStringList &arguments, int rows,
                                                  const QString &report,
                                                  const std::optional<QString> &busAddress,
                                                  const QProcessEnvironment &added)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An address that is not given and one that is empty are different: nullopt keeps the
    // inherited bus, an empty string takes the bus away, and anything else replaces the address.
    if (busAddress && busAddress->isEmpty()) {
        // Nor the bus that a runtime folder may offer.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // With no address set, D-Bus clients may look for a socket named "bus" in the runtime
        // folder, so the program is pointed at a new folder that has none.
        QDir(m_env->home.path()).mkpath(QStringLiteral("runtime"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_env->home.file("runtime"));
    } else if (busAddress) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *busAddress);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The dynamic linker loads this library into the program before its own ones; the variables
    // after it tell the library where to write and how many rows are wanted.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(REELPRESS_INSPECTOR));
    environment.insert(QStringLiteral("REELPRESS_INSPECT_REPORT"), report);
    environment.insert(QStringLiteral("REELPRESS_INSPECT_ROWS"), QString::number(rows));
    // Comes last so that the caller can override the settings above, as
    // theWindowFitsASmallScreen() does with QT_QPA_PLATFORM.
    environment.insert(added);
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_env->home.path());
    process->start(QStringLiteral(REELPRESS_PROGRAM), arguments);
    return process;
}

// Sets no inspector and no report path, so a case learns about this program from its status and
// streams alone. The bus address is inherited, which lets such a program reach one started by
// launch().
TestCommandLine::Run TestCommandLine::run(const QStringList &arguments, bool bare)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (bare) {
        // Without these Qt has neither a chosen platform nor a display to connect to.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_env->home.path());
    process.start(QStringLiteral(REELPRESS_PROGRAM), arguments);
    Run result;
    // After 60 s the process is killed and waited for, so that none is left over, and the
    // untouched Run with status -1 and empty streams is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // An exit code means nothing after a crash, so it is taken only from a normal exit.
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// Replaces the path of the home folder by HOME, so that the expected texts can be fixed strings. A
// report that cannot be opened yields "no report", which then shows up in the failed comparison.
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
    // Holds a character outside ASCII, the ellipsis, which is why the output is decoded as UTF-8
    // before it is compared.
    const QString usage = QStringLiteral("Usage: reelpress [options] [FILE…]\n");
    const QString version = QStringLiteral("reelpress " REELPRESS_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    // clip.mov is not created here: the help has to come even after a file name, and before anyone
    // looks for that file.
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
    // Version rows begin with "reelpress " and have to match the output to the last character.
    // Help rows begin with "Usage: ", so there the first line is compared and one option is looked
    // for in the rest.
    if (begins.startsWith(QLatin1String("reelpress ")))
        QCOMPARE(QString::fromUtf8(result.output), begins);
    else
        QVERIFY(result.output.contains("--version"));
}

void TestCommandLine::aWrongOptionIsRefused_data()
{
    QTest::addColumn<bool>("bare");
    QTest::newRow("without a display") << true;
    QTest::newRow("on a platform") << false;
}

void TestCommandLine::aWrongOptionIsRefused()
{
    QFETCH(bool, bare);
    // The file exists, so the option is the only thing left to refuse.
    const Run result = run({QStringLiteral("--frobnicate"), file("clip.mov")}, bare);
    QCOMPARE(result.exitStatus, 2);
    // Looks for the message inside the error stream instead of comparing all of it, which leaves
    // room for other lines that a platform may write.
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
    // Here "fusion" is the value of -style and must not be taken for a file; clip.mov then stands
    // alone and is shown as a single video, without the list.
    QTest::newRow("Qt's own options are no files")
        << QStringList{"-style", "fusion", "clip.mov", "--reverse"} << QStringList()
        << "video: HOME/clip.mov\nlist shown: no\n";
    // After "--" a name that starts with a dash is a file, not an option.
    QTest::newRow("one file after --") << QStringList{"--", "-take2.mov"} << QStringList()
                                       << "video: HOME/-take2.mov\nlist shown: no\n";
    // Two files bring up the list and leave the single video field empty. The default output swaps
    // the ending and goes to Videos, so "b c.mkv" becomes "Videos/b c.flv", with the space kept.
    QTest::newRow("several files") << QStringList{"a.mov", "b c.mkv"} << QStringList()
                                   << "video: \nlist shown: yes\n"
                                      "row: HOME/a.mov\tHOME/Videos/a.flv\tWaiting\n"
                                      "row: HOME/b c.mkv\tHOME/Videos/b c.flv\tWaiting\n";
    // A missing file still gets its row, with no output path and the failure noted from the start,
    // while the rows before it wait as usual.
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
    // The names with an ending are files; the others are options and their values.
    for (const QString &name : files) {
        if (name.contains(u'.'))
            file(name);
    }
    const QString reportPath = m_env->home.file("report.txt");
    // Relative names, as a shell passes them.
    auto program = launch(files + missing, 0, reportPath);
    // The case does not close the window itself; the program is expected to end by itself within
    // the limit.
    QVERIFY(program->waitForFinished(60000));
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(readReport(reportPath), report);
}

void TestCommandLine::theWindowFitsASmallScreen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("videos");
    // A lower bound, smaller where the list or the larger scale leaves less height for the log.
    QTest::addColumn<int>("logLines"); // at least
    QTest::newRow("1, one video") << "1" << 1 << 15;
    QTest::newRow("1, a list") << "1" << 5 << 15;
    QTest::newRow("1.5, one video") << "1.5" << 1 << 15;
    QTest::newRow("1.5, a list") << "1.5" << 5 << 6;
    QTest::newRow("2, one video") << "2" << 1 << 6;
    QTest::newRow("2, a list") << "2" << 5 << 6;
}

void TestCommandLine::theWindowFitsASmallScreen()
{
    QFETCH(QString, scale);
    QFETCH(int, videos);
    QFETCH(int, logLines);
    // A 1280 by 1024 screen, where the window laid out for 720 by 560 wants 1440 by 1120 pixels
    // at twice the scale.
    QFile screens(m_env->home.file("screens.json"));
    QVERIFY(screens.open(QIODevice::WriteOnly));
    // The device pixel ratio stays 1 here, so the scale comes from QT_SCALE_FACTOR alone.
    screens.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280,
                     "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing writes out the buffered text, which must be on disk before the program reads the
    // file.
    screens.close();
    // Starts empty and holds just the additions; launch() lays them over its own settings, so the
    // platform with the screen file replaces the plain offscreen one.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + screens.fileName());
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.insert(QStringLiteral("REELPRESS_INSPECT_GEOMETRY"), QStringLiteral("1"));
    QStringList files;
    for (int i = 0; i < videos; ++i)
        files.append(file(QStringLiteral("clip%1.mov").arg(i)));
    const QString reportPath = m_env->home.file("report.txt");
    auto program = launch(files, videos > 1 ? videos : 0, reportPath, std::nullopt, environment);
    QVERIFY(program->waitForFinished(60000));
    QCOMPARE(program->exitCode(), 0);
    const QString report = readReport(reportPath);
    // Reads a report line such as "log: 10 300 700 240" as x, y, width and height. The multiline
    // option lets ^ and $ match at the ends of a line instead of the whole report. A missing line
    // gives a null rectangle, which contains() rejects, so it cannot pass as fitting.
    const auto rectangle = [&](const QString &name) {
        const QRegularExpression line(
            QStringLiteral("^%1: (-?\\d+) (-?\\d+) (\\d+) (\\d+)$").arg(name),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(report);
        return match.hasMatch() ? QRect(match.captured(1).toInt(), match.captured(2).toInt(),
                                        match.captured(3).toInt(), match.captured(4).toInt())
                                : QRect();
    };
    const QRect available = rectangle(QStringLiteral("available"));
    // The area is in scaled units, rounded: at 1.5 the 1280 by 1024 pixels are 853 by 683, at 2
    // they are 640 by 512. The layout of 720 by 560 fits the former and not the latter, so at 2
    // the window has to shrink.
    QCOMPARE(available, QRect(QPoint(0, 0), QSize(1280, 1024) / scale.toDouble()));
    QVERIFY2(available.contains(rectangle(QStringLiteral("frame"))), qPrintable(report));
    // What a run needs is on the screen, with room to read the log.
    QVERIFY2(available.contains(rectangle(QStringLiteral("start"))), qPrintable(report));
    QVERIFY2(available.contains(rectangle(QStringLiteral("log"))), qPrintable(report));
    QVERIFY2(report.contains(videos > 1 ? QStringLiteral("list shown: yes")
                                        : QStringLiteral("list shown: no")),
             qPrintable(report));
    if (videos > 1)
        QVERIFY2(available.contains(rectangle(QStringLiteral("list"))), qPrintable(report));
    const QRegularExpressionMatch lines =
        QRegularExpression(QStringLiteral("log lines: (\\d+)")).match(report);
    // Without a match the captured text is empty and converts to 0, which is below any of the
    // bounds, so a missing line fails as well.
    QVERIFY2(lines.captured(1).toInt() >= logLines, qPrintable(report));
    // Where the screen has room, the window keeps the size it is laid out for.
    if (videos == 1 && scale != QLatin1String("2"))
        QCOMPARE(rectangle(QStringLiteral("window")).size(), QSize(720, 560));
}

void TestCommandLine::aSecondProgramHandsItsFilesToTheFirst()
{
    // interface() is null when the test process has no connection to a session bus.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY2(bus, "no session bus: run this case through ctest, which gives it one");
    const QString name = QStringLiteral(REELPRESS_APP_ID);
    // If the name were taken already, the program meant to be the first would find another one in
    // its place.
    QVERIFY(!bus->isServiceRegistered(name));
    const QString firstReport = m_env->home.file("first.txt");
    // Starts with no files and asks for two rows: the files are to come from the second program,
    // and the case expects this one to end after they have arrived.
    auto first = launch({}, 2, firstReport);
    // Owning the name is the sign that the first program can be found on the bus; a second one
    // started earlier might open a window of its own.
    QVERIFY(waitFor([&] { return bus->isServiceRegistered(name).value(); }, 30000));

    // Without a bus, a program opens a window of its own.
    const QString ownReport = m_env->home.file("own.txt");
    // QString() is an address that is given but empty, so launch() takes the bus away; leaving the
    // argument out would have kept it.
    auto own = launch({file("x.mov"), file("y.mov")}, 2, ownReport, QString());
    const bool ownEnded = own->waitForFinished(60000);
    QVERIFY(ownEnded);
    QCOMPARE(own->exitCode(), 0);
    QCOMPARE(readReport(ownReport),
             QStringLiteral("video: \nlist shown: yes\n"
                            "row: HOME/x.mov\tHOME/Videos/x.flv\tWaiting\n"
                            "row: HOME/y.mov\tHOME/Videos/y.flv\tWaiting\n"));
    // Still running, so x.mov and y.mov did not reach it and it keeps waiting for its two rows.
    QVERIFY(first->state() == QProcess::Running);

    // a.mov is relative and was not created. It has to arrive as a full path and as a failed row,
    // beside b.mov, which waits. The second program itself ends with status 0 once its files are
    // handed over.
    const Run second = run({QStringLiteral("a.mov"), file("b.mov")});
    QCOMPARE(second.exitStatus, 0);
    QVERIFY(first->waitForFinished(60000));
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(readReport(firstReport),
             QStringLiteral("video: \nlist shown: yes\n"
                            "row: HOME/a.mov\t\tFailed: not found\n"
                            "row: HOME/b.mov\tHOME/Videos/b.flv\tWaiting\n"));
}

void TestCommandLine::aBusThatNeverAnswersIsNoBus()
{
    // A bus that takes connections and never says a word, as a stopped daemon does.
    const QByteArray socketPath = QFile::encodeName(m_env->home.file("silent-bus"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    // A failed QVERIFY returns from the function, so the socket is closed by a guard rather than
    // by a last line.
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // Strictly smaller, so at least one byte of the zeroed array stays behind the path and ends
    // it.
    QVERIFY(size_t(socketPath.size()) < sizeof where.sun_path);
    std::memcpy(where.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0);
    // The kernel completes a connection to a listening socket without accept() being called. So
    // the program connects successfully and then waits for a reply that does not come, which
    // differs from a refused connection.
    QVERIFY(::listen(listener, 16) == 0);

    const QString report = m_env->home.file("report.txt");
    QElapsedTimer clock;
    clock.start();
    auto program = launch({file("a.mov")}, 0, report, "unix:path=" + QFile::decodeName(socketPath));
    // The 3 s are the real check: the wait for the silent bus must be cut off early enough for the
    // window to show and be reported. The clock serves just the message below.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 3000);
    qInfo() << "the window showed after" << clock.elapsed() << "ms";
    // It may have ended while the report was awaited.
    QVERIFY(program->state() == QProcess::NotRunning || program->waitForFinished(10000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(readReport(report), QStringLiteral("video: HOME/a.mov\nlist shown: no\n"));
    const QString errors = QString::fromUtf8(program->readAllStandardError());
    // Said once, even if more than one part of the program would have liked to use the bus.
    QCOMPARE(errors.count(QStringLiteral("session bus does not answer")), 1);
}

void TestCommandLine::aStoppedFirstWindowIsPassedBy()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY2(bus, "no session bus: run this case through ctest, which gives it one");
    const QString name = QStringLiteral(REELPRESS_APP_ID);
    const QString firstReport = m_env->home.file("first.txt");
    auto first = launch({}, 2, firstReport);
    // Runs on whatever way the case ends, so that a failed check leaves no stopped process behind.
    // It is declared after `first` and therefore runs before that pointer is destroyed.
    const auto endFirst = qScopeGuard([&] {
        ::kill(pid_t(first->processId()), SIGCONT);
        first->kill();
        first->waitForFinished();
    });
    // The name has to be registered before the process is stopped. The second program then finds
    // an owner on the bus that does not answer, rather than no owner.
    QVERIFY(waitFor([&] { return bus->isServiceRegistered(name).value(); }, 30000));
    ::kill(pid_t(first->processId()), SIGSTOP);

    const QString secondReport = m_env->home.file("second.txt");
    auto second = launch({file("b.mov")}, 0, secondReport);
    // Leaves room for the 1.5 s that the second program waits for an answer and for opening its
    // own window after that.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(secondReport), 3000);
    QVERIFY(second->state() == QProcess::NotRunning || second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(readReport(secondReport), QStringLiteral("video: HOME/b.mov\nlist shown: no\n"));
    QVERIFY2(second->readAllStandardError().contains("did not answer within 1.5 s"),
             "the second program says why it opens a window of its own");

    // Woken, the first leaves b.mov to the window that opened it, and takes the next files.
    ::kill(pid_t(first->processId()), SIGCONT);
    // The request with b.mov may still be waiting for the first program when it wakes, and these
    // two files come after it.
    const Run third = run({file("c.mov"), file("d.mov")});
    QCOMPARE(third.exitStatus, 0);
    QVERIFY(first->waitForFinished(60000));
    QCOMPARE(first->exitCode(), 0);
    // The exact text matters: a b.mov taken up late would appear as a row here, though the second
    // program has opened it already.
    QCOMPARE(readReport(firstReport),
             QStringLiteral("video: \nlist shown: yes\n"
                            "row: HOME/c.mov\tHOME/Videos/c.flv\tWaiting\n"
                            "row: HOME/d.mov\tHOME/Videos/d.flv\tWaiting\n"));
}

// The windows belong to the started programs, so the test itself needs an event loop for processes
// and the bus but no GUI.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
