/*
 * Checks what becomes of the list of videos that the application keeps as JSON under
 * XDG_STATE_HOME: after a crash, after each kind of quit, beside a second window, and when the
 * file is damaged or cannot be written. keptRows() reads the file and listed() the live queue,
 * both into the same "video output state" text, so that disk and window can be compared directly.
 * A change may reach the file a little later than the window, so the cases wait for it before they
 * go on. Where nothing should happen, they wait a fixed time instead.
 */
#include "TestSupport.h"

#include "batch/VideoQueue.h"
#include "platform/LogView.h"
#include "platform/ProcessGroups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString listFile()
{
    // Asked of the environment at each call and not stored, so the path follows the variable as
    // the running case has it.
    return QFile::decodeName(qgetenv("XDG_STATE_HOME")) + QStringLiteral("/reelpress/list.json");
}

// The rows the file keeps, each as "video output state", names only; nothing when it cannot be
// read.
QStringList keptRows()
{
    QFile file(listFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rows;
    // Broken JSON gives a null document, whose object and rows are empty. Damage, a missing file
    // and an empty list thus look alike here, so a case that needs the file to be gone asks
    // QFileInfo::exists().
    for (const QJsonValue &row :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rows")).toArray()) {
        const QJsonObject entry = row.toObject();
        // A row with the video /x/a.mov, the output /x/Videos/a.flv and the state waiting becomes
        // "a.mov a.flv waiting". The three texts go into one arg() call, which fills them in a
        // single pass, so a "%2" in a file name is left alone.
        rows.append(QStringLiteral("%1 %2 %3")
                        .arg(QFileInfo(entry.value(QStringLiteral("video")).toString()).fileName(),
                             QFileInfo(entry.value(QStringLiteral("output")).toString()).fileName(),
                             entry.value(QStringLiteral("state")).toString()));
    }
    return rows;
}

// The list's rows, as keptRows() has them.
QStringList listed(const VideoQueue &queue)
{
    QStringList rows;
    for (int row = 0; row < queue.rowCount(); ++row) {
        const VideoQueue::State state = queue.state(row);
        // A state besides waiting and failed becomes "other". No expected list contains that word,
        // so a row in such a state fails the comparison.
        rows.append(QStringLiteral("%1 %2 %3")
                        .arg(QFileInfo(queue.videoPath(row)).fileName(),
                             QFileInfo(queue.outputPath(row)).fileName(),
                             state == VideoQueue::State::Waiting  ? QStringLiteral("waiting")
                             : state == VideoQueue::State::Failed ? QStringLiteral("failed")
                                                                  : QStringLiteral("other")));
    }
    return rows;
}

} // namespace

// The list outlives a crash or a logout: it is kept in a file at each change of a row, and the
// next start offers the videos that were not converted. A quit by the user leaves no file.
class TestRecovery : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aKilledBatchIsOffered_data();
    void aKilledBatchIsOffered();
    void quitting_data();
    void quitting();
    void whatStandsAtTheListsName_data();
    void whatStandsAtTheListsName();
    void aSecondWindowKeepsNoList();
    void aListThatCannotBeWrittenIsSaid();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestRecovery::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestRecovery::cleanup()
{
    m_env.reset();
}

void TestRecovery::aKilledBatchIsOffered_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("thirdGone");
    QTest::newRow("OK brings them back") << "OK" << false;
    QTest::newRow("Cancel drops them") << "Cancel" << false;
    QTest::newRow("OK, with a video gone since") << "OK" << true;
}

// Plays one crash from end to end: the program runs as a child and is killed during its second
// video, then an Application in this process stands for the next start and asks about the rest.
void TestRecovery::aKilledBatchIsOffered()
{
    QFETCH(QString, answer);
    QFETCH(bool, thirdGone);
    const QStringList videos{m_env->home.file("a.mov"), m_env->home.file("b.mov"),
                             m_env->home.file("c.mov")};
    // The short first clip is soon done; the long second one leaves time to catch the program in
    // the middle of it.
    QVERIFY(makeClip(videos[0], 1));
    QVERIFY(makeLongClip(videos[1]));
    QVERIFY(makeClip(videos[2], 1));
    QVERIFY(QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")));

    // The real program, handed the files, and Start pressed as a user would.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", m_env->home.file("drive.so"));
    environment.insert("REELPRESS_DRIVE_REPORT", m_env->home.file("report.txt"));
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(REELPRESS_PROGRAM, videos);
    const QStringList converting{"a.mov a.flv done", "b.mov b.flv converting",
                                 "c.mov c.flv waiting"};
    // mid(1) leaves out a.mov, because a finished row is no longer kept. The wait ends when the
    // file has b.mov as converting and c.mov as waiting.
    QVERIFY2(waitFor([&] { return keptRows() == converting.mid(1); }, 60000),
             qPrintable(keptRows().join(u'|')));
    qint64 group = 0;
    QVERIFY(waitFor(
        [&] {
            // Finds x264 by parts of its command line. getpgid() gives -1 if that process has just
            // ended, so only a group above 0 is taken; otherwise the next poll tries again.
            const QList<qint64> x264 = processesNaming({"--crf 24", m_env->home.file("temp.mp4")});
            return !x264.isEmpty() && (group = ::getpgid(pid_t(x264.first()))) > 0;
        },
        60000));
    // A crash in the second video, and its job with it.
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    ::kill(pid_t(-group), SIGKILL);
    // Processes may still be alive for a moment after the signal is sent; the next start should
    // not find the old job still running.
    QVERIFY(waitFor([&] { return !ProcessGroups::hasLiveMembers(group); }, 10000));
    if (thirdGone)
        QVERIFY(QFile::remove(videos[2]));

    // The next start asks.
    m_env->answerer.press = answer;
    Application app;
    QVERIFY(waitFor([&] { return !m_env->answerer.seen().isEmpty(); }, 10000));
    const AlertSeen question = m_env->answerer.seen().first();
    // Two videos: b.mov was cut off and c.mov never began, while a.mov was done and is not
    // counted.
    QCOMPARE(question.text, QStringLiteral("Reelpress ended without being quit, and 2 videos were "
                                           "not converted. Bring them back into the list?"));
    QString details = QStringLiteral("%1 \u2192 %2\n%3 \u2192 %4")
                          .arg(videos[1], m_env->home.file("Videos/b.flv"), videos[2],
                               m_env->home.file("Videos/c.flv"));
    // A video that has gone is still counted and still has its line with the output; the extra
    // line only says in what state it would return.
    if (thirdGone)
        details += QStringLiteral("\nNo longer there, so they would come back as Failed: c.mov.");
    QCOMPARE(question.informativeText, details);
    QCOMPARE(question.buttons, (QStringList{"OK", "Cancel"}));
    // The alert is recorded before its answer has taken effect, so the event loop runs on for a
    // moment before the queue is read.
    QTest::qWait(50);
    VideoQueue &queue = *app.window.videoQueue();
    if (answer == QLatin1String("Cancel")) {
        QCOMPARE(queue.rowCount(), 0);
        // Declining must also remove the file, or the next start would ask again.
        QVERIFY(waitFor([] { return !QFileInfo::exists(listFile()); }, 5000));
        return;
    }
    // Waiting, with the outputs they had, until the user presses Start.
    const QStringList restored{"b.mov b.flv waiting",
                               thirdGone ? "c.mov c.flv failed" : "c.mov c.flv waiting"};
    // The row that was converting returns as waiting, so b.mov is to be converted from the
    // beginning.
    QCOMPARE(listed(queue), restored);
    QVERIFY(app.isIdle());
    // Kept again, as they are now.
    QVERIFY2(waitFor([&] { return keptRows() == restored; }, 5000),
             qPrintable(keptRows().join(u'|')));
}

// Signal 0 stands for closing the window. Ctrl+C counts as the user's own quit and leaves no list,
// while SIGTERM and SIGHUP can come from a logout and keep it.
void TestRecovery::quitting_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the user closes the window") << 0 << false;
    QTest::newRow("SIGINT, Ctrl+C in a terminal") << SIGINT << false;
    QTest::newRow("SIGTERM, as at a logout") << SIGTERM << true;
    QTest::newRow("SIGHUP, as at a logout") << SIGHUP << true;
}

void TestRecovery::quitting()
{
    QFETCH(int, signal);
    QFETCH(bool, kept);
    const QStringList videos{m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov")};
    {
        // The Application is destroyed at the end of this block, so the checks below see the file
        // as it is after the complete teardown.
        Application app;
        app.window.openVideos(videos);
        // The file must exist before the quit; otherwise its absence afterwards would not show
        // that the quit removed it.
        QVERIFY(waitFor([] { return keptRows().size() == 2; }, 5000));
        const int status = signal ? app.runUntilQuit([signal] { ::kill(::getpid(), signal); })
                                  : app.closeAndRunUntilQuit();
        QCOMPARE(status, 0);
    }
    if (!kept) {
        QVERIFY(!QFileInfo::exists(listFile()));
        // The pattern also catches leftovers next to the list, such as a list.json.damaged.
        QVERIFY(QDir(QFileInfo(listFile()).path()).entryList({"*.json*"}).isEmpty());
        return;
    }
    QCOMPARE(keptRows(), (QStringList{"a.mov a.flv waiting", "b.mov b.flv waiting"}));
}

void TestRecovery::whatStandsAtTheListsName_data()
{
    QTest::addColumn<QString>("thing");
    QTest::addColumn<QString>("said");
    const QString damaged = QStringLiteral(
        "The list of videos that Reelpress kept in %1 could not be read (%2), so the videos of "
        "an earlier session cannot be brought back. The file is kept as %1.damaged.");
    // The path is not known yet, as the data function runs before init(). Putting "%1" in place of
    // itself keeps that mark while the reason fills %2; the case fills in the path later with
    // said.arg(path).
    QTest::newRow("garbage") << "garbage" << damaged.arg("%1", "illegal value");
    QTest::newRow("cut short") << "cut short" << damaged.arg("%1", "unterminated object");
    QTest::newRow("rows without videos")
        << "rows without videos" << damaged.arg("%1", "a row without its video");
    const QString notAFile = QStringLiteral(
        "Reelpress keeps its list of videos in %1, but that is %2, not a regular file. Reelpress "
        "leaves it as it is and does not keep the list this time; please move it away.");
    QTest::newRow("a named pipe") << "fifo" << notAFile.arg("%1", "a named pipe (FIFO)");
    QTest::newRow("a link") << "link" << notAFile.arg("%1", "a symbolic link");
}

void TestRecovery::whatStandsAtTheListsName()
{
    QFETCH(QString, thing);
    QFETCH(QString, said);
    const QString path = listFile();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QString target = m_env->home.file("mine.txt");
    // Stays empty for the pipe and the link, so a non-empty value further down means that a
    // damaged regular file was laid there.
    QByteArray bytes;
    if (thing == QLatin1String("garbage"))
        bytes = "\x7f\x45\x4c\x46 not a list";
    if (thing == QLatin1String("cut short"))
        bytes = "{\n    \"rows\": [\n        {\n            \"output\": \"/x/b.flv\",";
    if (thing == QLatin1String("rows without videos"))
        bytes = "{\"rows\": [{\"output\": \"/x/b.flv\"}]}";
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    // Opening a pipe that has no writer normally blocks, so a start that simply opened the file to
    // read it would hang here.
    if (thing == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (thing == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine\n") == 5);
        file.close();
        QVERIFY(QFile::link(target, path));
    }

    Application app;
    QVERIFY(waitFor([&] { return !m_env->answerer.seen().isEmpty(); }, 10000));
    // A single arg() call replaces both marks in the damage message, giving the path and the same
    // path with .damaged added.
    QCOMPARE(m_env->answerer.seen().first().informativeText, said.arg(path));
    QCOMPARE(m_env->answerer.seen().size(), 1);
    // The window goes on; a list made now is kept where that is safe, and nothing else changes.
    app.window.openVideos({m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov")});
    // For the pipe and the link there is no event to wait for, as nothing should be written. The
    // pause gives a wrong write the time to happen.
    QTest::qWait(200);
    if (!bytes.isEmpty()) {
        // The damaged bytes must have been moved aside unchanged, and the new list of two rows
        // must have taken the old name.
        QFile aside(path + QStringLiteral(".damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        QVERIFY(waitFor([] { return keptRows().size() == 2; }, 5000));
    }
    if (thing == QLatin1String("fifo")) {
        struct stat status
        {
        };
        // lstat() looks at the name itself and does not follow links, so this shows that the pipe
        // is still what stands there.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
    }
    if (thing == QLatin1String("link")) {
        // Both halves matter: the link was not replaced by a file, and nothing was written through
        // it into the user's own file.
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine\n"));
    }
    QCOMPARE(app.closeAndRunUntilQuit(), 0);
    // The user's quit takes only a list of its own.
    if (thing == QLatin1String("fifo") || thing == QLatin1String("link"))
        QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
}

void TestRecovery::aSecondWindowKeepsNoList()
{
    // A second window of the same user (no session bus to find the first) must neither
    // replace the first one's list nor take it away.
    Application first;
    first.window.openVideos({m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov")});
    QVERIFY(waitFor([] { return keptRows().size() == 2; }, 5000));
    {
        // Lives only within this block, so the first window's list is checked after the second one
        // has gone completely.
        Application second;
        second.window.openVideos({m_env->home.notAVideo("c.mov"), m_env->home.notAVideo("d.mov")});
        // Long enough for a save, if the second window made one. It must not, so there is nothing
        // to wait for.
        QTest::qWait(200);
        // Its quit, as the runner delivers it; the first window keeps the program running.
        second.window.close();
        second.delegate.applicationWillTerminate();
    }
    // The rows are still those of the first window: c.mov and d.mov did not get in, and the quit
    // did not remove the file.
    QCOMPARE(keptRows(), (QStringList{"a.mov a.flv waiting", "b.mov b.flv waiting"}));
    QVERIFY(m_env->answerer.seen().isEmpty());
}

void TestRecovery::aListThatCannotBeWrittenIsSaid()
{
    Application app;
    app.window.openVideos({m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov")});
    QVERIFY(waitFor([] { return keptRows().size() == 2; }, 5000));
    QFile before(listFile());
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Kept byte for byte, so the last check can tell an untouched file from one written anew.
    const QByteArray whole = before.readAll();
    {
        // A full disk, for a list of four rows.
        const FileSizeLimit limit(whole.size() + 100);
        // Two more rows roughly double the text. If two rows took 400 bytes, the limit would be
        // 500 and four rows would need about 800, so this save must fail.
        app.window.openVideos({m_env->home.notAVideo("c.mov"), m_env->home.notAVideo("d.mov")});
        QVERIFY(app.waitForLog(
            QStringLiteral("The list of videos could not be kept in %1: ").arg(listFile()), 5000));
        // One more change while the limit still holds makes a second save fail, which must not add
        // a second message to the log.
        app.window.openVideos({m_env->home.notAVideo("e.mov")});
        QTest::qWait(200);
    }
    // Said once; the last whole list stays, and nothing half-written is left beside it.
    QCOMPARE(app.delegate.LogTextView->string().count(QStringLiteral("could not be kept")), 1);
    QFile after(listFile());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), whole);
    // The complete list of file names is compared, so a temporary file left by a failed save would
    // show up. Only the list and its lock file may be there.
    QCOMPARE(QDir(QFileInfo(listFile()).path()).entryList(QDir::Files),
             (QStringList{"list.json", "list.lock"}));
}

QTEST_MAIN(TestRecovery)
#include "tst_Recovery.moc"
