/*
 * Brings one fault at a time into a run started through the application and checks what the user
 * is left with: the log, the alert and the files. Faults come from resource folders with missing
 * or misbehaving programs, bad videos, unwritable folders, a file size limit and paths that clash.
 * Plain cases go through runToTheEnd(), which waits in the needed order and returns the log. Cases
 * that must act during the run start it themselves and wait for a certain text first. The _data
 * slots supply the rows of the case with the same name.
 */
#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/Paths.h"
#include "platform/Task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

// Whatever goes wrong, the log or an alert says so, the window comes back to Idle after the
// finish alert, and no file of the user's is lost.
class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aMissingProgramIsNamedInTheLog_data();
    void aMissingProgramIsNamedInTheLog();
    void badVideoInput_data();
    void badVideoInput();
    void anOddSizedVideo();
    void anUnwritableOutputFolder();
    void anUnwritableHomeFolder();
    void outputThatStressesTheLog_data();
    void outputThatStressesTheLog();
    void badBytesAndACharacterSplitAcrossTwoReads();
    void stopTwiceAndStopUnderTheFinishAlert();
    void programsLeftInTheGroupAreEnded_data();
    void programsLeftInTheGroupAreEnded();
    void aFullDiskRunsNothing();
    void startRefusesToLoseTheUsersFiles_data();
    void startRefusesToLoseTheUsersFiles();
    void aLinkAtTheScriptPathIsReplacedNotFollowed();
    void theFinishAlertSaysHowTheRunEnded_data();
    void theFinishAlertSaysHowTheRunEnded();

private:
    // Runs one job through the window and checks what every fault must leave behind.
    QString runToTheEnd(Application &app, const QString &video, const QString &output);

    std::unique_ptr<CaseEnvironment> m_env;
};

void TestFaults::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestFaults::cleanup()
{
    m_env.reset();
}

// Returns the whole log, or a short text in brackets naming the first condition not met. Callers
// that look for a message in the log then fail and print that text. The finish is awaited before
// the end of output, and the log is read last, when it is complete.
QString TestFaults::runToTheEnd(Application &app, const QString &video, const QString &output)
{
    app.start(video, output);
    if (!app.waitForFinish())
        return QStringLiteral("(no end of run)");
    // Output read after bash has gone still arrives.
    if (!app.waitForOutputEnd())
        return QStringLiteral("(no end of output)");
    if (!app.isIdle())
        return QStringLiteral("(not idle)");
    // With no alert seen, value(0) has an empty text and the comparison fails as it should.
    if (m_env->answerer.seen().value(0).text !=
        QLatin1String("Mission is completed or terminated!"))
        return QStringLiteral("(no finish alert)");
    return app.delegate.LogTextView->string();
}

void TestFaults::aMissingProgramIsNamedInTheLog_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("ffmpeg") << "ffmpeg";
    QTest::newRow("x264") << "x264";
}

void TestFaults::aMissingProgramIsNamedInTheLog()
{
    QFETCH(QString, missing);
    const QString resources = m_env->home.file("resources");
    QVERIFY(QDir().mkpath(resources));
    // Builds a resource folder of links to the real programs and leaves out the one under test.
    // QString compares its text with the plain C string, not the pointer.
    for (const char *program : {"ffmpeg", "x264", "afconvert"}) {
        if (program != missing)
            QVERIFY(QFile::link(buildResourceDir() + '/' + program, resources + '/' + program));
    }
    Paths::setResourceDirectory(resources);
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));

    Application app;
    const QString log = runToTheEnd(app, video, m_env->home.file("out.flv"));
    // The message must give the full path of the program, so the user can see where it was looked
    // for.
    QVERIFY2(log.contains(resources + '/' + missing + ": No such file or directory"),
             qPrintable(log));
    QVERIFY(QFile::exists(video));
    // The last step needs the files of the earlier ones, so the lack of either program leaves no
    // output.
    QVERIFY(!QFile::exists(m_env->home.file("out.flv")));
}

void TestFaults::badVideoInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
    QTest::newRow("a text file") << "notes.mov" << QByteArray("just some words\n");
    QTest::newRow("no such file") << "gone.mov" << QByteArray();
}

void TestFaults::badVideoInput()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString video = m_env->home.file(name);
    if (!content.isEmpty()) {
        // The file object ends with this block, which writes out its buffer and closes it before
        // the run reads the video.
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Application app;
    const QString log = runToTheEnd(app, video, m_env->home.file("out.flv"));
    QVERIFY2(log.contains(video), qPrintable(log));
    QVERIFY(!QFile::exists(m_env->home.file("out.flv")));
    // The input is read back to show that a failed run leaves it byte for byte as it was.
    if (!content.isEmpty()) {
        QFile file(video);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestFaults::anOddSizedVideo()
{
    // x264 cannot encode 4:2:0 at an odd width or height, so a row and a column go.
    const QString video = m_env->home.file("odd.mkv");
    QVERIFY(makeClip(video, 1, QStringLiteral("321x241"), true, QStringLiteral("ffv1")));
    Application app;
    const QString log = runToTheEnd(app, video, m_env->home.file("out.flv"));
    // Each odd number loses one: 321 becomes 320 and 241 becomes 240. The log must say so, and the
    // probe of the output must agree.
    QVERIFY2(log.contains(QStringLiteral("cropped from 321x241 to 320x240")), qPrintable(log));
    QCOMPARE(probe(m_env->home.file("out.flv"), "stream=width,height"), "320\n240");
}

void TestFaults::anUnwritableOutputFolder()
{
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    Application app;
    // Nobody, not even root, may create files there.
    const QString log = runToTheEnd(app, video, QStringLiteral("/sys/out.flv"));
    QVERIFY2(log.contains(QStringLiteral("/sys/out.flv")), qPrintable(log));
    QVERIFY(!QFile::exists(QStringLiteral("/sys/out.flv")));
    QVERIFY(QFile::exists(video));
}

void TestFaults::anUnwritableHomeFolder()
{
    // Set before the Application is made, so that its home paths lie in a folder where no file can
    // be created. The clip and the output are still named in the case's own folder.
    qputenv("HOME", "/sys/kernel");
    Application app;
    const QString log = runToTheEnd(app, m_env->home.file("clip.mov"), m_env->home.file("out.flv"));
    // No room for the lock either: said first; then the run stops at its first work file.
    QVERIFY2(log.startsWith(QStringLiteral("Could not lock the work files (/sys/kernel/")),
             qPrintable(log));
    // The leading line feed demands that this message starts a line of its own after the one about
    // the lock.
    QVERIFY2(
        log.contains(QStringLiteral("\nCould not create the work file /sys/kernel/temp.wav: ")),
        qPrintable(log));
    QVERIFY(!QFile::exists(QStringLiteral("/sys/kernel/encode.sh")));
}

void TestFaults::outputThatStressesTheLog_data()
{
    QTest::addColumn<QString>("program");
    // What one run of the program writes at the least. The log must grow beyond twice this number,
    // so 50,000,000 a run means more than 100,000,000 bytes shown.
    QTest::addColumn<qsizetype>("bytesPerRun");
    QTest::addColumn<QString>("expected");
    QTest::newRow("50 MB of output") << "flood" << qsizetype(50'000'000) << "speed=1x\nframe=";
    QTest::newRow("no line feed") << "endless-line" << qsizetype(3'000'000) << "xxxxxxxxxx";
}

void TestFaults::outputThatStressesTheLog()
{
    QFETCH(QString, program);
    QFETCH(qsizetype, bytesPerRun);
    QFETCH(QString, expected);
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/") + program);
    Application app;
    const QString log = runToTheEnd(app, m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // Only the start of the log goes into the failure message, as the whole can exceed 100 MB.
    QVERIFY2(log.contains(expected), qPrintable(log.left(2000)));
    // The script runs the program twice; every byte of both runs reached the log.
    if (bytesPerRun > 0)
        QVERIFY(
            waitFor([&] { return app.delegate.LogTextView->utf8Size() > 2 * bytesPerRun; }, 30000));
    QVERIFY(app.allChunksOnMainThread);
}

void TestFaults::badBytesAndACharacterSplitAcrossTwoReads()
{
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/garbled"));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // The fixture holds back the character's second byte until the first is read and shown.
    QVERIFY(app.waitForLog(QStringLiteral("bytes\ncaf")));
    QVERIFY(!app.delegate.LogTextView->string().contains(QStringLiteral("caf\u00e9")));
    // Creating this file is the signal the fixture waits for before it writes the second byte.
    // Made any earlier, it could let both bytes arrive in one read.
    QFile shown(m_env->home.file("first-part-shown"));
    QVERIFY(shown.open(QIODevice::WriteOnly));
    shown.close();
    QVERIFY(app.waitForFinish());
    QVERIFY(app.waitForOutputEnd());

    const QString log = app.delegate.LogTextView->string();
    // The two bad bytes become one replacement character each and leave the text around them
    // whole, while the split letter appears as itself.
    QVERIFY2(log.startsWith(QStringLiteral("bad \ufffd\ufffd bytes\ncaf\u00e9 ok\n")),
             qPrintable(log));
    const auto firstPartEnds = std::find_if(app.chunks.cbegin(), app.chunks.cend(),
                                            [](const QString &c) { return c.endsWith("caf"); });
    // The next check reads the chunk after the one found, so that chunk has to exist.
    QVERIFY(firstPartEnds != app.chunks.cend() && firstPartEnds + 1 != app.chunks.cend());
    // The letter arrives complete at the head of the next chunk, which shows that it was put
    // together across the two reads.
    QVERIFY((firstPartEnds + 1)->startsWith(QStringLiteral("\u00e9 ok\n")));
}

void TestFaults::stopTwiceAndStopUnderTheFinishAlert()
{
    const QString video = m_env->home.file("long.mov");
    QVERIFY(makeLongClip(video));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    QVERIFY(app.waitForLog(QStringLiteral("x264 [info]")));
    // Noted while the task is running, since the group is looked at again after the run has ended.
    const qint64 group = app.delegate.EncodeTask->processIdentifier();
    // Runs while the finish alert is open, which makes a third Stop at a time when the run is
    // already over.
    m_env->answerer.whileOpen = [&](QMessageBox *) { app.delegate.Stop(); };
    // No events are handled between the two calls, so the second meets a job that is still being
    // stopped.
    app.delegate.Stop();
    app.delegate.Stop();
    QVERIFY(app.waitForFinish(10000));
    QVERIFY(app.waitForOutputEnd());
    // However often Stop is called, there is one alert and one finish.
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(app.finishes, 1);
    QVERIFY(app.isIdle());
    QVERIFY(waitFor([&] { return ProcessGroups::liveMembers(group).isEmpty(); }, 5000));
    QVERIFY(QFile::exists(video));
}

void TestFaults::programsLeftInTheGroupAreEnded_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("shown");
    // The first row needs Stop to end a program that will not obey SIGTERM. In the second nobody
    // presses Stop, and the run must clear up the orphan by itself.
    QTest::addColumn<bool>("pressStop");
    QTest::newRow("one that ignores SIGTERM, after Stop") << "ignores-term"
                                                          << "x264 stand-in: ignoring TERM" << true;
    QTest::newRow("one whose parent died") << "leaves-child"
                                           << "left a child behind" << false;
}

void TestFaults::programsLeftInTheGroupAreEnded()
{
    QFETCH(QString, program);
    QFETCH(QString, shown);
    QFETCH(bool, pressStop);
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/") + program);
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    // The fixture's text shows that the stubborn program or the orphan exists before the group is
    // noted and Stop may be called.
    QVERIFY(app.waitForLog(shown));
    const qint64 group = app.delegate.EncodeTask->processIdentifier();
    if (pressStop)
        app.delegate.Stop();
    QVERIFY(waitFor([&] { return app.finishes == 1; }, 10000));
    QVERIFY(app.isIdle());
    // The leftover holds the pipe, so the output ends only once it is gone too.
    QVERIFY(app.waitForOutputEnd(10000));
    // Checked without a further wait: the pipe has ended, so whatever held it must have gone.
    QVERIFY(ProcessGroups::liveMembers(group).isEmpty());
}

void TestFaults::aFullDiskRunsNothing()
{
    Application app;
    {
        // The limit spans the start and the whole run, and ends with the block, before the results
        // are checked.
        FileSizeLimit full(16);
        app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
        QVERIFY(app.waitForFinish(10000));
    }
    const QString log = app.delegate.LogTextView->string();
    // The work files it made and could not note are gone again, so none is left for the user.
    QVERIFY2(log.startsWith(QStringLiteral("Could not write the record of the work files %1: ")
                                .arg(m_env->home.file(".cache/reelpress/work-files"))),
             qPrintable(log));
    QVERIFY(!app.delegate.EncodeTask);
    // The pattern encode.sh* also catches files whose names only begin like the script's, so a
    // half-written one under a longer name would be found.
    QCOMPARE(QDir(m_env->home.path()).entryList({"encode.sh*", "temp*"}, QDir::Files),
             QStringList());
    QVERIFY(app.isIdle());
}

void TestFaults::startRefusesToLoseTheUsersFiles_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("refusal");
    // Every case starts in the home folder, which holds clip.mov, temp.mp4, a link to the clip
    // and a link to the home folder itself.
    const QString itself =
        QStringLiteral("The output file is the video itself. Please choose another output file.");
    QTest::newRow("the same path") << "HOME/clip.mov"
                                   << "HOME/clip.mov" << itself;
    QTest::newRow("a relative name") << "HOME/clip.mov"
                                     << "clip.mov" << itself;
    QTest::newRow("a link to the video") << "HOME/clip.mov"
                                         << "HOME/link.mov" << itself;
    // The names differ but lead to the same file: clip.mov is found from the current folder, the
    // other path through the link back to home.
    QTest::newRow("through a linked folder") << "clip.mov"
                                             << "HOME/folder/clip.mov" << itself;
    QTest::newRow("the video is a work file") << "HOME/temp.mp4"
                                              << "HOME/out.flv"
                                              << "The video is HOME/temp.mp4, a work file";
    QTest::newRow("the output is a work file") << "HOME/clip.mov"
                                               << "temp.wav"
                                               << "The output file is HOME/temp.wav, a work file";
    // The refusal names HOME/encode.sh although HOME/folder/encode.sh was typed, so the link has
    // to be resolved before the comparison.
    QTest::newRow("the output is the script") << "HOME/clip.mov"
                                              << "HOME/folder/encode.sh"
                                              << "The output file is HOME/encode.sh";
}

void TestFaults::startRefusesToLoseTheUsersFiles()
{
    QFETCH(QString, video);
    QFETCH(QString, output);
    QFETCH(QString, refusal);
    const QString home = m_env->home.path();
    for (const char *name : {"clip.mov", "temp.mp4"}) {
        QFile file(m_env->home.file(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content need not be a video, since the run must be refused before any program reads
        // it. It only has to be recognised afterwards.
        file.write("the user's own");
    }
    QVERIFY(QFile::link(m_env->home.file("clip.mov"), m_env->home.file("link.mov")));
    QVERIFY(QFile::link(home, m_env->home.file("folder")));
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(home));

    Application app;
    // replace() changes the string it is called on, so it works on copies and the fetched values
    // stay as they are.
    app.start(QString(video).replace("HOME", home), QString(output).replace("HOME", home));
    // The old current folder is restored before the first check that could leave the case early.
    QDir::setCurrent(oldCurrent);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    // The single alert is the refusal. A finish alert besides it would mean that a run had begun.
    QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("Error"));
    QVERIFY2(m_env->answerer.seen().first().informativeText.startsWith(
                 QString(refusal).replace("HOME", home)),
             qPrintable(m_env->answerer.seen().first().informativeText));
    QVERIFY(app.isIdle());
    QVERIFY(!app.delegate.EncodeTask);
    // The refusal has to come before the script is written, for one of the rows names that very
    // path as its output.
    QVERIFY(!QFile::exists(m_env->home.file("encode.sh")));
    for (const char *name : {"clip.mov", "temp.mp4"}) {
        QFile file(m_env->home.file(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own"));
    }
}

void TestFaults::aLinkAtTheScriptPathIsReplacedNotFollowed()
{
    const QString document = m_env->home.file("notes.txt");
    {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's notes");
    }
    // Writing through this link would overwrite the user's notes with the script.
    QVERIFY(QFile::link(document, m_env->home.file("encode.sh")));
    Application app;
    // The returned log is not needed: the video does not exist and the run is bound to fail, but
    // the script is written before that.
    runToTheEnd(app, m_env->home.file("none.mov"), m_env->home.file("out.flv"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the user's notes"));
    const QFileInfo script(m_env->home.file("encode.sh"));
    QVERIFY(!script.isSymLink());
    QFile scriptFile(script.filePath());
    QVERIFY(scriptFile.open(QIODevice::ReadOnly));
    // The new file really is the script, as its first line starts with the quoted path of ffmpeg.
    QVERIFY(scriptFile.readAll().startsWith('"' + app.delegate.ffmpegPath.toUtf8() + "\" -i "));
}

void TestFaults::theFinishAlertSaysHowTheRunEnded_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("pattern"); // OUT stands for the output path
    QTest::addColumn<int>("icon");
    // The table column is an int, so the icon values are turned into plain numbers here and the
    // alert's icon is cast likewise in the comparison.
    const int information = QMessageBox::Information;
    const int warning = QMessageBox::Warning;
    // The pattern wants a size with one decimal, such as 48.3 kB.
    QTest::newRow("a good clip") << "good"
                                 << "^Done: OUT is ready \\(\\d+\\.\\d kB\\)\\.$" << information;
    QTest::newRow("a video without sound")
        << "silent"
        << "^Done: OUT is ready \\(no sound in the video\\)\\.$" << information;
    QTest::newRow("a sound file alone")
        << "sound"
        << "^Failed: the picture could not be encoded as H\\.264; the log shows why\\.$" << warning;
    QTest::newRow("a text file")
        << "text"
        << "^Failed: neither sound nor picture could be read from the video; .*$" << warning;
    // Stopping is the user's own choice, so the alert informs and does not warn, unlike the two
    // failures above.
    QTest::newRow("Stop during x264")
        << "stop"
        << "^Stopped: the run was stopped before it wrote OUT; no output file exists\\.$"
        << information;
}

void TestFaults::theFinishAlertSaysHowTheRunEnded()
{
    QFETCH(QString, fixture);
    QFETCH(QString, pattern);
    QFETCH(int, icon);
    // The row with sound alone has no picture to put in a clip, so its input is a WAV file.
    const QString video = m_env->home.file(fixture == "sound" ? "clip.wav" : "clip.mov");
    if (fixture == "good")
        QVERIFY(makeClip(video, 1));
    else if (fixture == "silent")
        QVERIFY(makeClip(video, 1, QStringLiteral("320x240"), false));
    else if (fixture == "sound")
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "sine", "-t", "1", "-y", video}));
    else if (fixture == "text") {
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some words\n");
    } else if (fixture == "stop")
        QVERIFY(makeLongClip(video));
    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    if (fixture == "stop") {
        // Stop must fall into the x264 step: the script has begun by then, but its last line has
        // not yet written the output.
        QVERIFY(app.waitForLog(QStringLiteral("x264 [info]")));
        app.delegate.Stop();
    }
    QVERIFY(app.waitForFinish());
    const AlertSeen alert = m_env->answerer.seen().value(0);
    QCOMPARE(alert.text, QStringLiteral("Mission is completed or terminated!"));
    // Only a Done run has a file to open or show.
    QCOMPARE(alert.buttons, pattern.startsWith(QStringLiteral("^Done"))
                                ? QStringList({"OK", "Open", "Show in Folder"})
                                : QStringList({"OK"}));
    // The path is escaped so that its dots match only dots: out.flv goes in as out\.flv. The check
    // of the buttons reads only the start of the pattern, which this does not touch.
    pattern.replace(QStringLiteral("OUT"), QRegularExpression::escape(output));
    QVERIFY2(QRegularExpression(pattern).match(alert.informativeText).hasMatch(),
             qPrintable(alert.informativeText));
    QCOMPARE(int(alert.icon), icon);
}

QTEST_MAIN(TestFaults)
#include "tst_Faults.moc"
