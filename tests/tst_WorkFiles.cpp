#include "TestSupport.h"

#include "job/JobScript.h"
#include "job/WorkFiles.h"
#include "platform/FileLock.h"
#include "platform/LogView.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Every path under the folder, with its size, so a case can show that nothing changed.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.append(it.filePath() + u' ' + QString::number(it.fileInfo().size()));
    }
    entries.sort();
    return entries;
}

// The group of a live process whose command line holds both texts, or 0.
qint64 groupOfAProcessNaming(const QString &text, const QString &andText)
{
    const QList<qint64> found = processesNaming({text, andText});
    return found.isEmpty() ? 0 : ::getpgid(pid_t(found.first()));
}

// Every path under the folder with its bytes, so a case can show that nothing changed at all.
QStringList contents(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        entries.append(it.filePath() + u' ' +
                       (file.open(QIODevice::ReadOnly) ? file.readAll().toHex() : QByteArray()));
    }
    entries.sort();
    return entries;
}

// What stands at the path itself, in the words of the table below.
QString kindAt(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("link");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("folder");
    return QStringLiteral("a file");
}

// Watches the main thread from a thread of its own: the longest time the event loop did not
// answer. When it stands still for a second, the watcher opens the FIFO for writing, which
// lets a blocked open of it go on, so a freeze fails the case instead of hanging it.
class Watchdog
{
public:
    explicit Watchdog(const QString &fifo) : m_fifo(QFile::encodeName(fifo))
    {
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last = now(); });
        m_beat.start(20);
        m_last = now();
        m_thread = std::thread([this] {
            while (!m_done) {
                const qint64 gap = now() - m_last;
                m_longest = std::max<qint64>(m_longest, gap);
                if (gap > 1000 && !m_fifo.isEmpty()) {
                    const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Watchdog()
    {
        m_done = true;
        m_thread.join();
    }
    qint64 longestMilliseconds() const { return m_longest; }

private:
    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    QByteArray m_fifo;
    QTimer m_beat;
    std::atomic<qint64> m_last{0};
    std::atomic<qint64> m_longest{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

// The work files at fixed names in the home folder: a user's file there is not lost without a
// word, a leftover of Reelpress's own goes, and what cannot be read or named is refused.
class TestWorkFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aUsersFileAtAWorkFileName_data();
    void aUsersFileAtAWorkFileName();
    void aLeftoverOfAKilledRunGoesWithoutAsking();
    void aKilledX264StandInLeavesNothingAfterQuit();
    void aRunThatMeetsAHeldLockRunsNothing();
    void aVideoThatIsNotAFile_data();
    void aVideoThatIsNotAFile();
    void aNameThatIsNotUtf8OnDisk_data();
    void aNameThatIsNotUtf8OnDisk();
    void theUsersFilesWhereTheWorkFilesWere_data();
    void theUsersFilesWhereTheWorkFilesWere();
    void aStrangeFileAtTheRecordOrTheLock_data();
    void aStrangeFileAtTheRecordOrTheLock();
    void theJobKeepsTheLockAfterTheWindowDies();
    void theLastRunsFilesAreSetAsideThenRemoved_data();
    void theLastRunsFilesAreSetAsideThenRemoved();

private:
    // The real program, made to convert a long video to ~/killed.flv as a user would, until
    // its x264 runs; the group of the job, or 0 when it did not get there.
    qint64 driveIntoX264(QProcess &program);
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestWorkFiles::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestWorkFiles::cleanup()
{
    m_env.reset();
}

void TestWorkFiles::aUsersFileAtAWorkFileName_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Cancel keeps it") << "Cancel";
    QTest::newRow("Replace runs") << "Replace";
}

void TestWorkFiles::aUsersFileAtAWorkFileName()
{
    QFETCH(QString, answer);
    const QString video = m_env->home.file("clip.mov");
    const QString output = m_env->home.file("out.flv");
    QVERIFY(makeClip(video, 1));
    const QString own = m_env->home.file("temp.mp4");
    const QByteArray holiday("the user's own holiday video");
    QFile file(own);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(holiday) == holiday.size());
    file.close();

    Application app;
    m_env->answerer.press = answer;
    app.start(video, output);
    const AlertSeen asked = m_env->answerer.seen().first();
    QCOMPARE(asked.text, QStringLiteral("~/temp.mp4 already exists and Reelpress uses that name "
                                        "for its work. Replace it?"));
    QCOMPARE(asked.buttons, (QStringList{"Cancel", "Replace"}));
    if (answer == QLatin1String("Cancel")) {
        QVERIFY(app.isIdle());
        QVERIFY(!app.delegate.EncodeTask);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), holiday);
        QVERIFY(!QFile::exists(m_env->home.file("encode.sh")));
        QCOMPARE(m_env->answerer.seen().size(), 1);
        return;
    }
    QVERIFY(app.waitForFinish());
    QVERIFY(m_env->answerer.seen().last().informativeText.startsWith(QStringLiteral("Done: ")));
    QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));

    // Now the run's own: the next Start asks nothing (of a new output).
    QVERIFY(QFile::remove(output));
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().size(), 3);
    QVERIFY(m_env->answerer.seen().last().informativeText.startsWith(QStringLiteral("Done: ")));
}

qint64 TestWorkFiles::driveIntoX264(QProcess &program)
{
    const QString video = m_env->home.file("long.mov");
    if (!makeLongClip(video) || !QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")))
        return 0;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", m_env->home.file("drive.so"));
    environment.insert("REELPRESS_DRIVE_VIDEO", video);
    environment.insert("REELPRESS_DRIVE_OUTPUT", m_env->home.file("killed.flv"));
    environment.insert("REELPRESS_DRIVE_REPORT", m_env->home.file("report.txt"));
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(REELPRESS_PROGRAM, QStringList());
    qint64 group = 0;
    waitFor(
        [&] {
            return (group = groupOfAProcessNaming(
                        "--crf 24", QFile::encodeName(m_env->home.file("temp.mp4")))) > 0;
        },
        60000);
    return group;
}

void TestWorkFiles::aLeftoverOfAKilledRunGoesWithoutAsking()
{
    QProcess program;
    const qint64 group = driveIntoX264(program);
    QVERIFY(group > 0);
    // The program and its job die in the middle of x264, as in a crash or a kill -9.
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    // The job outlives its window. Until its last program is gone it still writes the work
    // files, so it keeps them to itself: no other window may start on them meanwhile.
    const QString lock = m_env->home.file(".cache/reelpress/work.lock");
    const bool heldWhileTheJobRuns = FileLock::isHeld(lock);
    if (ProcessGroups::hasLiveMembers(group))
        QVERIFY2(heldWhileTheJobRuns, "the work files' lock is free while the job still runs");
    QElapsedTimer orphaned;
    orphaned.start();
    QVERIFY(waitFor([&] { return !ProcessGroups::hasLiveMembers(group); }, 120000));
    qInfo() << "the job ran on for" << orphaned.elapsed() << "ms after its window was killed";
    QVERIFY(!FileLock::isHeld(lock));
    QVERIFY2(QFile::exists(m_env->home.file("temp.wav")),
             qPrintable(snapshot(m_env->home.path()).join(u'\n')));
    QVERIFY(QFile::exists(m_env->home.file("temp.mp4")));

    const QString clip = m_env->home.file("clip.mov");
    QVERIFY(makeClip(clip, 1));
    Application app;
    app.start(clip, m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QVERIFY(m_env->answerer.seen().first().informativeText.startsWith(QStringLiteral("Done: ")));
}

void TestWorkFiles::aKilledX264StandInLeavesNothingAfterQuit()
{
    const QString video = m_env->home.file("long.mov");
    QVERIFY(makeLongClip(video));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    const QString intermediate = m_env->home.file("temp.mp4.x264.mkv");
    QVERIFY(waitFor([&] { return QFile::exists(intermediate); }, 60000));
    // The stand-in dies at once, before its own cleanup can run.
    const QList<qint64> standIns =
        processesNaming({app.delegate.x264Path, app.delegate.tempVideoPath});
    QVERIFY(!standIns.isEmpty());
    for (const qint64 pid : standIns)
        ::kill(pid_t(pid), SIGKILL);
    QVERIFY(app.waitForFinish());
    QCOMPARE(app.closeAndRunUntilQuit(), 0);
    QCOMPARE(QDir(m_env->home.path()).entryList({"temp*"}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestWorkFiles::aRunThatMeetsAHeldLockRunsNothing()
{
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    Application app;
    // Another program takes the lock between Start's look and the run's own.
    FileLock::Status status = FileLock::Status::Unavailable;
    const auto other = FileLock::tryLock(m_env->home.file(".cache/reelpress/work.lock"), &status);
    QCOMPARE(status, FileLock::Status::Acquired);
    const QStringList before = snapshot(m_env->home.path());
    app.delegate.startEncoding(video, m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("Error"));
    QCOMPARE(m_env->answerer.seen().first().informativeText,
             QStringLiteral("Another Reelpress window is converting. Its work files are in use; "
                            "start again when it has finished."));
    QVERIFY(!app.delegate.EncodeTask);
    QCOMPARE(snapshot(m_env->home.path()), before);
}

void TestWorkFiles::aVideoThatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("a FIFO") << "fifo"
                            << "a named pipe (FIFO)";
    QTest::newRow("a folder") << "folder"
                              << "a folder";
    QTest::newRow("a device") << "device"
                              << "a device";
    QTest::newRow("a socket") << "socket"
                              << "a socket";
}

void TestWorkFiles::aVideoThatIsNotAFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    QString video = m_env->home.file("video.mov");
    const QByteArray path = QFile::encodeName(video);
    int socketFd = -1;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(video));
    } else if (kind == QLatin1String("device")) {
        video = QStringLiteral("/dev/zero");
    } else {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(std::size_t(path.size()) < sizeof(address.sun_path));
        qstrcpy(address.sun_path, path.constData());
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    }
    const QStringList before = snapshot(m_env->home.path());
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    if (socketFd >= 0)
        ::close(socketFd);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("Error"));
    QCOMPARE(m_env->answerer.seen().first().informativeText,
             QStringLiteral("The video %1 is %2, not a video file. Please choose a video file.")
                 .arg(video, named));
    QVERIFY(app.isIdle());
    QVERIFY(!app.delegate.EncodeTask);
    QCOMPARE(snapshot(m_env->home.path()), before);
}

void TestWorkFiles::aNameThatIsNotUtf8OnDisk_data()
{
    QTest::addColumn<bool>("inTheVideo");
    QTest::newRow("the video's name") << true;
    QTest::newRow("the output's folder") << false;
}

void TestWorkFiles::aNameThatIsNotUtf8OnDisk()
{
    QFETCH(bool, inTheVideo);
    const QString clip = m_env->home.file("clip.mov");
    QVERIFY(makeClip(clip, 1));
    // Bytes that are no UTF-8: the window gets the name with U+FFFD in their place.
    const QByteArray home = QFile::encodeName(m_env->home.path());
    QString video = clip;
    QString output = m_env->home.file("out.flv");
    if (inTheVideo) {
        const QByteArray raw = home + "/holiday-\xff\xfe.mov";
        QCOMPARE(::link(QFile::encodeName(clip).constData(), raw.constData()), 0);
        video = QFile::decodeName(raw);
    } else {
        const QByteArray raw = home + "/films-\xe9";
        QCOMPARE(::mkdir(raw.constData(), 0700), 0);
        output = QFile::decodeName(raw) + QStringLiteral("/out.flv");
    }
    QVERIFY((inTheVideo ? video : output).contains(QChar::ReplacementCharacter));
    const QStringList before = snapshot(m_env->home.path());
    Application app;
    app.start(video, output);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    const QString said = m_env->answerer.seen().first().informativeText;
    QVERIFY2(said.contains(QStringLiteral("is not valid UTF-8 on disk")), qPrintable(said));
    QVERIFY(said.contains(inTheVideo ? video : output));
    QVERIFY(app.isIdle());
    QCOMPARE(snapshot(m_env->home.path()), before);
    // QTemporaryDir cannot name these to remove them.
    ::unlink(home + "/holiday-\xff\xfe.mov");
    ::rmdir(home + "/films-\xe9");
}

void TestWorkFiles::theUsersFilesWhereTheWorkFilesWere_data()
{
    QTest::addColumn<bool>("byQuit"); // the work files went when the program quit, or by hand
    QTest::newRow("after a run and a quit") << true;
    QTest::newRow("after a run, removed by hand") << false;
}

void TestWorkFiles::theUsersFilesWhereTheWorkFilesWere()
{
    QFETCH(bool, byQuit);
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    const QStringList names{"temp.wav", "temp.m4a", "temp.mp4"};
    {
        Application app;
        app.start(video, m_env->home.file("out.flv"));
        QVERIFY(app.waitForFinish());
        if (byQuit) {
            QCOMPARE(app.closeAndRunUntilQuit(), 0);
            // The note forgets the files it removed.
            QVERIFY(!QFile::exists(m_env->home.file(".cache/reelpress/work-files")));
        }
    }
    // The user's own files take the names, and the file system hands them the freed inodes.
    QMap<QString, QByteArray> own;
    for (const QString &name : names) {
        QFile::remove(m_env->home.file(name));
        QFile file(m_env->home.file(name));
        own[name] = "the user's own " + name.toUtf8();
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(own[name]) == own[name].size());
    }

    Application app;
    m_env->answerer.press = QStringLiteral("Cancel");
    const qsizetype alertsBefore = m_env->answerer.seen().size();
    app.start(video, m_env->home.file("out2.flv"));
    QCOMPARE(m_env->answerer.seen().size(), alertsBefore + 1);
    QCOMPARE(m_env->answerer.seen().last().text,
             QStringLiteral("~/temp.wav already exists and Reelpress uses that name for its "
                            "work. Replace it?"));
    QVERIFY(app.isIdle());
    for (const QString &name : names) {
        QFile file(m_env->home.file(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), own[name]);
    }
    QVERIFY(!QFile::exists(m_env->home.file("out2.flv")));
}

void TestWorkFiles::aStrangeFileAtTheRecordOrTheLock_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    for (const char *name : {"work-files", "work.lock"}) {
        for (const char *kind : {"link", "fifo", "folder"})
            QTest::addRow("%s at %s", kind, name) << QString::fromLatin1(name) << kind;
    }
}

void TestWorkFiles::aStrangeFileAtTheRecordOrTheLock()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    const QString elsewhere = m_env->home.file("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QFile precious(elsewhere + "/precious.txt");
    QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("the user's own") == 14);
    precious.close();
    const QString cache = m_env->home.file(".cache/reelpress");
    QVERIFY(QDir().mkpath(cache));
    const QString strange = cache + u'/' + name;
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(precious.fileName(), strange));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(strange).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(strange + "/inside"));
    const QStringList outside = contents(elsewhere);

    const QString output = m_env->home.file("out.flv");
    {
        Application app;
        Watchdog watchdog(kind == QLatin1String("fifo") ? strange : QString());
        app.start(video, output);
        QVERIFY(app.waitForFinish());
        QCOMPARE(app.closeAndRunUntilQuit(), 0);
        qInfo("the event loop's longest pause: %lld ms", watchdog.longestMilliseconds());
        QVERIFY2(watchdog.longestMilliseconds() < 1000,
                 qPrintable(QStringLiteral("the window stood still for %1 ms")
                                .arg(watchdog.longestMilliseconds())));
        const QString log = app.delegate.LogTextView->string();
        const QString said = m_env->answerer.seen().value(0).informativeText;
        if (name == QLatin1String("work.lock")) {
            // The run goes on without the lock, and says so.
            QVERIFY2(log.contains(
                         QStringLiteral("Could not lock the work files (%1: it is ").arg(strange)),
                     qPrintable(log));
            QVERIFY2(said.startsWith(QStringLiteral("Done: ")), qPrintable(said));
        } else {
            // Without its record the run could not tell its files from the user's later on.
            QVERIFY2(log.contains(QStringLiteral("Reelpress keeps the record of its work files "
                                                 "in %1, but that is ")
                                      .arg(strange)),
                     qPrintable(log));
            QCOMPARE(said, QStringLiteral("Failed: the job could not start; the log shows why."));
            QVERIFY(!QFile::exists(output));
        }
    }
    // Left as it was, and nothing outside the cache folder changed.
    QCOMPARE(kindAt(strange), kind);
    QCOMPARE(contents(elsewhere), outside);
    QCOMPARE(QDir(m_env->home.path()).entryList({"temp*"}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestWorkFiles::theJobKeepsTheLockAfterTheWindowDies()
{
    QProcess program;
    const qint64 group = driveIntoX264(program);
    QVERIFY(group > 0);
    const QString lockPath = m_env->home.file(".cache/reelpress/work.lock");
    const QString clip = m_env->home.file("clip.mov");
    QVERIFY(makeClip(clip, 1));
    // The window dies as in a crash. Its programs run on until they next write to its output;
    // while the case holds that pipe open too, writing does not end them.
    const QList<qint64> members = ProcessGroups::liveMembers(group);
    QVERIFY(!members.isEmpty());
    const int output =
        ::open(QFile::encodeName(QStringLiteral("/proc/%1/fd/2").arg(members.first())).constData(),
               O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(output >= 0);
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    {
        Application second;
        second.start(clip, m_env->home.file("second.flv"));
        QVERIFY(waitFor([&] { return !m_env->answerer.seen().isEmpty(); }, 10000));
        QCOMPARE(m_env->answerer.seen().first().informativeText,
                 QStringLiteral("Another Reelpress window is converting. Its work files are "
                                "in use; start again when it has finished."));
        QVERIFY(!QFile::exists(m_env->home.file("second.flv")));
        QVERIFY(QFile::exists(m_env->home.file("temp.wav")));
    }
    QVERIFY(ProcessGroups::hasLiveMembers(group));
    ::close(output);
    // Never free while a program of the job is alive: the lock is looked at first.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const bool held = FileLock::isHeld(lockPath);
        const bool alive = ProcessGroups::hasLiveMembers(group);
        QVERIFY2(held || !alive, "the lock went while a program of the job was alive");
        if (!alive)
            break;
        // A quiet program may take its time to notice; the case need not wait for ever.
        if (clock.elapsed() > 20000)
            ::kill(pid_t(-group), SIGKILL);
        QTest::qWait(1);
    }
    const qint64 groupGone = clock.elapsed();
    QVERIFY(waitFor([&] { return !FileLock::isHeld(lockPath); }, 5000));
    qInfo("the job ended %lld ms after its output was closed; its lock went %lld ms after it",
          groupGone, clock.elapsed() - groupGone);

    // Now a Start runs, and the killed run's leftovers go without a question.
    const int alertsBefore = int(m_env->answerer.seen().size());
    Application third;
    third.start(clip, m_env->home.file("third.flv"));
    QVERIFY(third.waitForFinish());
    QCOMPARE(m_env->answerer.seen().size(), alertsBefore + 1);
    QVERIFY(m_env->answerer.seen().last().informativeText.startsWith(QStringLiteral("Done: ")));
}

void TestWorkFiles::theLastRunsFilesAreSetAsideThenRemoved_data()
{
    QTest::addColumn<bool>("linkThere");
    QTest::newRow("into a folder of its own") << false;
    // A link must not lead the files, or their removal, into another folder.
    QTest::newRow("a link at the folder's name") << true;
}

void TestWorkFiles::theLastRunsFilesAreSetAsideThenRemoved()
{
    QFETCH(bool, linkThere);
    const JobLocations locations = JobLocations::inFolder(m_env->home.path());
    const WorkFiles workFiles(locations);
    const QString setAside = m_env->home.file(".cache/reelpress/set-aside");
    const QString elsewhere = m_env->home.file("elsewhere");
    QVERIFY(QDir().mkpath(m_env->home.file(".cache/reelpress")));
    QVERIFY(QDir().mkpath(elsewhere));
    const auto fill = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(100000, 'w')) == 100000;
    };
    QVERIFY(fill(elsewhere + "/mine"));
    if (linkThere)
        QVERIFY(QFile::link(elsewhere, setAside));
    for (const QString &path : workFiles.paths())
        QVERIFY(fill(path));
    const QStringList before = snapshot(elsewhere);

    // The names are free and the files new and empty, wherever the old ones went.
    QCOMPARE(workFiles.prepare(), QStringList());
    for (const QString &path : workFiles.paths())
        QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(workFiles.foreign(), QStringList());
    QCOMPARE(snapshot(elsewhere), before);
    QCOMPARE(kindAt(setAside), linkThere ? QStringLiteral("link") : QStringLiteral("folder"));
    if (!linkThere)
        QCOMPARE(QDir(setAside).entryList(QDir::Files).size(), workFiles.paths().size());

    // Beside the next job, and at quit.
    workFiles.removeSetAside();
    QCOMPARE(snapshot(elsewhere), before);
    if (!linkThere)
        QCOMPARE(QDir(setAside).entryList(QDir::Files), QStringList());
    QCOMPARE(workFiles.prepare(), QStringList());
    QCOMPARE(workFiles.remove(true), QStringList());
    for (const QString &path : workFiles.paths())
        QVERIFY(!QFileInfo::exists(path));
    if (!linkThere)
        QCOMPARE(QDir(setAside).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(snapshot(elsewhere), before);
}

QTEST_MAIN(TestWorkFiles)
#include "tst_WorkFiles.moc"
