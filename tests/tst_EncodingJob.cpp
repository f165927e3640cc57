/*
 * Drives encoding jobs through the application object, with the real programs or with fixture
 * folders in their place, and compares the log, the script, the alerts and the output files. Each
 * case has its own CaseEnvironment and Application, starts a run and waits for its finish. Log
 * text can arrive after bash has gone, so cases that depend on the complete log also wait for the
 * end of output or for a certain text. The alerts a run raises are collected in m_env->answerer.
 * The helpers at the top serve to read the script back and to give two videos the same size and
 * times.
 */
#include "TestSupport.h"

#include "job/WorkFiles.h"
#include "platform/LogView.h"
#include "platform/Paths.h"
#include "platform/Task.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as an empty string, so a missing script shows up as a failed
// comparison.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Pads an MP4/QuickTime file with a free atom to exactly the given size (at least 8 bytes more).
bool padTo(const QString &path, qint64 size)
{
    QFile file(path);
    // The pad counts the atom's own 8-byte header, which is why less than 8 cannot be written. A
    // file of 1000 bytes brought to 1016 gets a pad of 16: the header and 8 zero bytes.
    const qint64 pad = size - file.size();
    if (pad < 8 || !file.open(QIODevice::Append))
        return false;
    QByteArray atom(int(pad), '\0');
    // An atom starts with its whole length as four bytes, highest first, so a pad of 16 is written
    // as 0, 0, 0, 16. The type "free" follows, which readers skip.
    const quint32 length = quint32(pad);
    atom[0] = char(length >> 24);
    atom[1] = char(length >> 16);
    atom[2] = char(length >> 8);
    atom[3] = char(length);
    atom.replace(4, 4, "free");
    return file.write(atom) == pad;
}

// The change time is set by the kernel and cannot be chosen through utimensat, so callers can only
// compare it. Links are followed. If stat fails, the zeroed structure gives time 0.
struct timespec changeTime(const QString &path)
{
    struct stat status
    {
    };
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_ctim;
}

} // namespace

class TestEncodingJob : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void encodesARealVideoIntoAnFlv();
    void passesEveryChunkInOrder();
    void stopEndsEveryProgramOfTheJob();
    void stopWithoutARunningJobChangesNothing();
    void aFailingLineLetsTheNextOnesRun();
    void workFilesGoOnRequestAndNeverLeakIntoANewOutput();
    void aScriptThatCannotBeWrittenIsNotRun();
    void aLaunchFailureEndsTheRun();
    void typedRelativeNamesAreFiles();
    void aVideoRepointedAfterItsProbeIsProbedAgain();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestEncodingJob::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestEncodingJob::cleanup()
{
    m_env.reset();
}

void TestEncodingJob::encodesARealVideoIntoAnFlv()
{
    // Quotes and spaces in the folder name test the quoting in the script: an unescaped quote
    // would end the argument early.
    const QString folder = m_env->home.file(QStringLiteral("my \"clips\""));
    QVERIFY(QDir().mkpath(folder));
    const QString video = folder + QStringLiteral("/a clip.mov");
    QVERIFY(makeClip(video, 2));
    const QString output = folder + QStringLiteral("/out put.flv");

    Application app;
    app.start(video, output);
    QVERIFY(app.isRunning());
    QVERIFY(app.waitForFinish());
    // The finish comes from the job and the end of output from its reader. The log is compared
    // below, so both must be over.
    QVERIFY(app.waitForOutputEnd());

    QVERIFY2(streamCodecs(output) == (QStringList{"h264", "aac"}),
             qPrintable(app.delegate.LogTextView->string()));
    QCOMPARE(app.finishes, 1);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().first().text,
             QStringLiteral("Mission is completed or terminated!"));

    // %1 the resource folder, %2 the home folder, %3 the clips' folder as bash must read it.
    const QString expected =
        QStringLiteral(
            R"("%1/ffmpeg" -i "%3/a clip.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "%2/temp.wav" -c copy -f null -)"
            "\n"
            R"("%1/afconvert" -v -d aac -b 128000 -f m4af -s 2 "%2/temp.wav" "%2/temp.m4a")"
            "\n"
            R"("%1/x264" --crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite -i 1 --scenecut 60 -f 1:1 --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 --aq-strength 0.8 -o  "%2/temp.mp4" "%3/a clip.mov")"
            "\n"
            R"("%1/ffmpeg" -i "%2/temp.mp4" -i "%2/temp.m4a"  -c copy -y "%3/out put.flv")"
            "\n")
            .arg(buildResourceDir(), m_env->home.path(),
                 m_env->home.path() + QStringLiteral(R"(/my \"clips\")"));
    // The whole script is compared, so any change to an option, the spacing or the order of the
    // four steps shows here. In the clip's folder each quote must appear as \" for bash, while the
    // home path is expected as it is.
    QCOMPARE(readAll(m_env->home.file("encode.sh")), expected);

    QVERIFY(app.allChunksOnMainThread);
    // Joining the chunks gives back the log exactly, so nothing was dropped, doubled or put in
    // another order on its way to the view.
    QCOMPARE(app.chunks.join(QString()), app.delegate.LogTextView->string());
    QVERIFY(app.delegate.LogTextView->string().contains(QStringLiteral("x264 [info]")));
}

void TestEncodingJob::passesEveryChunkInOrder()
{
    // In this fixture folder ffmpeg counts to 200000 and the other programs are absent, so the
    // script's two ffmpeg lines give two long, predictable blocks of output.
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/counting"));
    Application app;
    app.delegate.startEncoding(m_env->home.file("none.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    // The reader may still be delivering after bash has gone.
    QVERIFY(
        waitFor([&] { return app.delegate.LogTextView->string().count("200000\n") == 2; }, 30000));

    QString expected;
    for (int i = 1; i <= 200000; ++i)
        expected += QString::number(i) + u'\n';
    const QString log = app.delegate.LogTextView->string();
    // Two ffmpeg lines in the script, and between them the failures of the missing programs.
    const qsizetype first = log.indexOf(expected);
    // The first block opens the log. The second search starts behind it, so it can only be met by
    // another complete copy.
    QCOMPARE(first, 0);
    QVERIFY(log.indexOf(expected, first + expected.size()) > 0);
    // With a single chunk the order of delivery would not be tested at all.
    QVERIFY(app.chunks.size() > 1);
    QVERIFY(app.allChunksOnMainThread);
    QCOMPARE(app.chunks.join(QString()), log);
}

void TestEncodingJob::stopEndsEveryProgramOfTheJob()
{
    const QString video = m_env->home.file("long.mov");
    QVERIFY(makeLongClip(video));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    QVERIFY(app.waitForLog(QStringLiteral("x264 [info]")));
    // The process ID of the started task also serves as the ID of its process group, by which the
    // encoders it launches are found.
    const qint64 group = app.delegate.EncodeTask->processIdentifier();
    // Without this check the empty group after Stop would prove nothing, as it might have been
    // empty all along.
    QVERIFY(!ProcessGroups::liveMembers(group).isEmpty());

    QTest::mouseClick(app.delegate.StopBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish(10000));
    QVERIFY(waitFor([&] { return ProcessGroups::liveMembers(group).isEmpty(); }, 5000));
    QVERIFY(app.isIdle());
    QCOMPARE(m_env->answerer.seen().size(), 1);
    // The output is written by the last line of the script, which must not run once x264 has been
    // stopped.
    QVERIFY(!QFile::exists(m_env->home.file("out.flv")));
}

void TestEncodingJob::stopWithoutARunningJobChangesNothing()
{
    // No program exists in this folder, so each line of the script fails at once and the run is
    // short.
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/missing"));
    Application app;
    // Before the first run there is no task to stop. The call must neither create one nor report a
    // finish.
    app.delegate.Stop();
    QVERIFY(!app.delegate.EncodeTask);
    QCOMPARE(app.finishes, 0);

    app.start(m_env->home.file("none.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    // Each of the four lines names its missing program; the last may arrive after the end.
    QVERIFY(waitFor([&] { return app.delegate.LogTextView->string().count("No such file") == 4; },
                    5000));
    // Taken only after all four messages have arrived, so that a late one is not mistaken for
    // output caused by Stop.
    const QString log = app.delegate.LogTextView->string();
    app.delegate.Stop();
    // A second finish or more output would come from the event loop: none may come at all.
    QVERIFY(!waitFor([&] { return app.finishes != 1 || app.delegate.LogTextView->string() != log; },
                     1000));
    QVERIFY(app.isIdle());
}

void TestEncodingJob::aFailingLineLetsTheNextOnesRun()
{
    // No such video: every line fails, each says so, and the run still ends.
    Application app;
    app.start(m_env->home.file("no such video.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    QVERIFY(waitFor([&] { return app.delegate.LogTextView->string().contains("temp.mp4"); }, 5000));
    const QString log = app.delegate.LogTextView->string();
    // Two lines of the script read the video, the first with ffmpeg and the third with x264. Two
    // mentions therefore show that the third line ran although the first had failed.
    QVERIFY2(log.count(QStringLiteral("no such video.mov")) >= 2, qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("afconvert:")), qPrintable(log));
    QVERIFY(!QFile::exists(m_env->home.file("out.flv")));
    QCOMPARE(app.finishes, 1);
    QVERIFY(app.isIdle());
}

void TestEncodingJob::workFilesGoOnRequestAndNeverLeakIntoANewOutput()
{
    const QString withSound = m_env->home.file("with sound.mov");
    const QString silent = m_env->home.file("silent.mov");
    QVERIFY(makeClip(withSound, 1));
    // The last argument leaves the sound out.
    QVERIFY(makeClip(silent, 1, QStringLiteral("320x240"), false));

    Application app;
    app.start(withSound, m_env->home.file("first.flv"));
    QVERIFY(app.waitForFinish());
    QCOMPARE(streamCodecs(m_env->home.file("first.flv")), (QStringList{"h264", "aac"}));
    // The leftover sound file must really be there, or the second run would have nothing to pick
    // up by mistake.
    QVERIFY(QFile::exists(app.delegate.tempAacPath));

    // The silent clip makes the audio steps fail; the first job's temp.m4a must not fill in.
    app.start(silent, m_env->home.file("second.flv"));
    QVERIFY(app.waitForFinish());
    QVERIFY(!streamCodecs(m_env->home.file("second.flv")).contains("aac"));

    // An empty result means there is nothing to report about the removal. The three temporary
    // files must then be gone, while the script stays for the user.
    QVERIFY(WorkFiles(app.delegate.locations()).remove().isEmpty());
    for (const QString &path :
         {app.delegate.tempWavPath, app.delegate.tempAacPath, app.delegate.tempVideoPath})
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QVERIFY(QFile::exists(m_env->home.file("encode.sh")));
}

void TestEncodingJob::aScriptThatCannotBeWrittenIsNotRun()
{
    // A folder at the script's path cannot be replaced by a file even by root, so this works
    // whoever runs the tests, which taking away permissions would not.
    QVERIFY(QDir().mkpath(m_env->home.file("encode.sh")));
    Application app;
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    const QString log = app.delegate.LogTextView->string();
    QVERIFY2(
        log.startsWith("Could not write the job script " + m_env->home.file("encode.sh") + ": "),
        qPrintable(log));
    // A single line feed means that the message is the whole log and no program added to it.
    QCOMPARE(log.count(u'\n'), 1);
    QVERIFY(!app.delegate.EncodeTask);
    QVERIFY(app.isIdle());
}

void TestEncodingJob::aLaunchFailureEndsTheRun()
{
    Application app;
    // Must be set before the start. The script can still be written, so the failure comes from the
    // launch itself.
    app.delegate.bashPath = m_env->home.file("no-bash");
    app.start(m_env->home.file("a.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());
    const QString log = app.delegate.LogTextView->string();
    QVERIFY2(log.startsWith("Could not start " + m_env->home.file("no-bash") + ": "),
             qPrintable(log));
    QCOMPARE(app.finishes, 1);
    QVERIFY(app.isIdle());
}

void TestEncodingJob::typedRelativeNamesAreFiles()
{
    // Read as protocols, "file:b.mov" would encode b.mov and "pipe:" would write into the log.
    QVERIFY(makeClip(m_env->home.file("b.mov"), 1, QStringLiteral("160x120")));
    // The sizes tell the two clips apart: 320x240 in the output means the file with the colon in
    // its name was read, 160x120 that the prefix was taken as a protocol.
    QVERIFY(makeClip(m_env->home.file("file:b.mov"), 1, QStringLiteral("320x240")));
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_env->home.path()));
    Application app;
    app.start(QStringLiteral("file:b.mov"), QStringLiteral("pipe:out.flv"));
    // The result is kept and checked only after the old current folder is back, for a failed
    // QVERIFY returns at once and would leave later cases in this case's home folder.
    const bool finished = app.waitForFinish() && app.waitForOutputEnd();
    QDir::setCurrent(oldCurrent);
    QVERIFY(finished);
    const QString output = m_env->home.file("pipe:out.flv");
    QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
    // The alert names the file whole, for it is not in the folder of the video.
    QCOMPARE(m_env->answerer.seen().size(), 1);
    const QString said = m_env->answerer.seen().first().informativeText;
    QVERIFY2(said.startsWith(QStringLiteral("Done: %1 is ready (").arg(output)), qPrintable(said));
    QCOMPARE(probe(output, "stream=width,height"), QStringLiteral("320\n240"));
    // These are the first four bytes of an FLV file. They would be in the log if ffmpeg had taken
    // the name for a pipe and written to its standard output.
    QVERIFY(!app.delegate.LogTextView->string().contains(QStringLiteral("FLV\x01")));
}

void TestEncodingJob::aVideoRepointedAfterItsProbeIsProbedAgain()
{
    // Two videos of the same size and times to the millisecond: the first without sound.
    const QString silent = m_env->home.file("silent.mov");
    const QString withSound = m_env->home.file("sound.mov");
    QVERIFY(makeClip(silent, 1, QStringLiteral("320x240"), false));
    QVERIFY(makeClip(withSound, 1));
    // The extra 16 bytes leave even the larger file room for an atom. With 40000 and 50000 bytes
    // both become 50016, by pads of 10016 and 16.
    const qint64 size = qMax(QFileInfo(silent).size(), QFileInfo(withSound).size()) + 16;
    QVERIFY(padTo(silent, size) && padTo(withSound, size));
    bool sameMillisecond = false;
    // Setting the times moves each file's change time to the present, and the two calls can fall
    // on either side of a millisecond. The pair is repeated until they agree, at most 100 times.
    for (int attempt = 0; attempt < 100 && !sameMillisecond; ++attempt) {
        const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(silent).constData(), times, 0), 0);
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(withSound).constData(), times, 0), 0);
        const struct timespec first = changeTime(silent);
        const struct timespec second = changeTime(withSound);
        // Whole division cuts nanoseconds to milliseconds: 123000000 and 123999999 both give 123,
        // but 124000000 gives 124.
        sameMillisecond =
            first.tv_sec == second.tv_sec && first.tv_nsec / 1000000 == second.tv_nsec / 1000000;
    }
    QVERIFY(sameMillisecond);

    const QString video = m_env->home.file("video.mov");
    QVERIFY(QFile::link(silent, video));
    Application app;
    // Naming the video probes it in the background.
    app.delegate.VideoTxt->setText(video);
    // No ffprobe is found both before the probe starts and after it ends, so it first gets time to
    // start. The second pause lets its result reach the application.
    QTest::qWait(500);
    QVERIFY(waitFor([&] { return processesNaming({"ffprobe", video}).isEmpty(); }, 30000));
    QTest::qWait(500);
    const QString repointed = m_env->home.file("video.new");
    QVERIFY(QFile::link(withSound, repointed));
    // rename() swaps the link in one step, so the path names a video at every moment. What it
    // leads to now has sound, but the same size and times as before.
    QCOMPARE(
        ::rename(QFile::encodeName(repointed).constData(), QFile::encodeName(video).constData()),
        0);

    const QString output = m_env->home.file("out.flv");
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    // value(0) gives an empty alert if none was seen, so the check fails with a message instead of
    // reading past the list.
    QVERIFY2(m_env->answerer.seen().value(0).informativeText.startsWith(
                 QStringLiteral("Done: %1 is ready (").arg(output)),
             qPrintable(m_env->answerer.seen().value(0).informativeText));
    // This text would come from the probe of the silent clip that the path named before.
    QVERIFY(!m_env->answerer.seen().value(0).informativeText.contains(QStringLiteral("no sound")));
    QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
}

QTEST_MAIN(TestEncodingJob)
#include "tst_EncodingJob.moc"
