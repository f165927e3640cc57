/*
 * Starts the real program twice in one home folder and checks that the two runs do not mix up
 * their work files. A preloaded driver, steered through environment variables, operates each
 * program and leaves a report. The test times the second start by watching work files, live
 * processes and the lock. After both have exited it reads the reports and compares each finished
 * output with its own source, or checks that a refused run left no output.
 */
#include "TestSupport.h"

#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <unistd.h>

namespace {

// Must match the program's message word for word; it is looked for in the report right after the
// "says" marker.
const QString busyText =
    QStringLiteral("Another Reelpress window is converting. Its work files are "
                   "in use; start again when it has finished.");

// Whether a live process's command line holds the text.
bool aProcessNames(const QString &text)
{
    return !processesNaming({text}).isEmpty();
}

// Seconds of the file's first sound, as ffmpeg decodes it.
double soundSeconds(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    // Mono at 8000 samples a second with 2 bytes each makes 16000 bytes a second, so 128000 bytes
    // are 8 s. A run that decodes nothing gives 0.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0",
                                            "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
    ffmpeg.waitForFinished(60000);
    return double(ffmpeg.readAllStandardOutput().size()) / (2 * 8000);
}

} // namespace

// Two programs of one user, one home folder: each Done stands over its own video.
class TestTwoWindows : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void twoProgramsOneHome_data();
    void twoProgramsOneHome();

private:
    // One program, driven: it types the paths, presses Start and answers the alert.
    struct Program
    {
        // Empty until launch(). Destroying a QProcess kills its program, so a check that fails
        // early leaves none running.
        std::unique_ptr<QProcess> process;
        QString video;
        QString output;
        QString report;
        // Written as width, x, height, the form the output's size is brought into for the
        // comparison.
        QString size;
        double seconds = 0;
    };
    void launch(Program &program, const QString &answerWhen = {});
    // Whether the lock of the home folder's work files is free at this moment.
    bool workFilesFree() const;

    std::unique_ptr<CaseEnvironment> m_env;
};

void TestTwoWindows::init()
{
    m_env = std::make_unique<CaseEnvironment>();
    // Each case has a home of its own, so the driver is copied there anew before launch() points
    // to it.
    QVERIFY(QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")));
}

void TestTwoWindows::cleanup()
{
    m_env.reset();
}

// Sets up the driver and starts the program without waiting for it. The paths go through the
// environment, as no arguments are passed. answerWhen names a file for the driver to watch for,
// and when empty the variable is left out.
void TestTwoWindows::launch(Program &program, const QString &answerWhen)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", m_env->home.file("drive.so"));
    environment.insert("REELPRESS_DRIVE_VIDEO", program.video);
    environment.insert("REELPRESS_DRIVE_OUTPUT", program.output);
    environment.insert("REELPRESS_DRIVE_REPORT", program.report);
    if (!answerWhen.isEmpty())
        environment.insert("REELPRESS_DRIVE_ANSWER_WHEN", answerWhen);
    program.process = std::make_unique<QProcess>();
    program.process->setProcessEnvironment(environment);
    program.process->setStandardInputFile(QProcess::nullDevice());
    // The program's error output appears among the test's own, which helps when a run fails.
    program.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process->start(REELPRESS_PROGRAM, QStringList());
}

bool TestTwoWindows::workFilesFree() const
{
    return !FileLock::isHeld(m_env->home.file(".cache/reelpress/work.lock"));
}

void TestTwoWindows::twoProgramsOneHome_data()
{
    QTest::addColumn<QString>("when"); // when the second program starts
    // The words are compared in the test body. "at once" has no branch there: both programs are
    // started without a wait between them.
    QTest::newRow("the second at once") << "at once";
    QTest::newRow("the second during the first's sound steps") << "sound";
    QTest::newRow("the second during the first's x264") << "x264";
    QTest::newRow("the second quits after its own run while the first runs") << "quits";
}

void TestTwoWindows::twoProgramsOneHome()
{
    QFETCH(QString, when);
    // Sizes and lengths differ between the two, so an output built from the other program's
    // picture or sound is recognised.
    Program first{{},
                  m_env->home.file("a.mov"),
                  m_env->home.file("a.flv"),
                  m_env->home.file("a.txt"),
                  "640x480",
                  8};
    Program second{{},
                   m_env->home.file("b.mov"),
                   m_env->home.file("b.flv"),
                   m_env->home.file("b.txt"),
                   "320x240",
                   3};
    QVERIFY(makeClip(first.video, first.seconds, first.size));
    QVERIFY(makeClip(second.video, second.seconds, second.size));
    // Both programs use these names in the same home, which is what makes the runs able to
    // collide.
    const QString workWav = m_env->home.file("temp.wav");
    const QString workAac = m_env->home.file("temp.m4a");

    if (when == QLatin1String("quits")) {
        const QString answer = m_env->home.file("answer-now");
        // Here the second program goes first, and its closing alert stays unanswered until the
        // answer file exists.
        launch(second, answer);
        QVERIFY(waitFor([&] { return QFileInfo(second.output).size() > 0; }, 60000));
        // Output, ended script and free lock together show that the run is over. Starting the
        // first program sooner could get it refused.
        QVERIFY(waitFor([&] { return !aProcessNames(m_env->home.file("encode.sh")); }, 60000));
        QVERIFY(waitFor([&] { return workFilesFree(); }, 10000));
        launch(first);
        // The first program must be at its video step before the second is allowed to quit, so
        // that the quitting happens beside a live run.
        QVERIFY(waitFor([&] { return aProcessNames(m_env->home.file("temp.mp4")); }, 60000));
        QFile answerFile(answer);
        // Creating the file is the signal; it stays empty.
        QVERIFY(answerFile.open(QIODevice::WriteOnly));
    } else {
        launch(first);
        // A work WAV with bytes in it shows that the first program has begun its sound steps.
        if (when == QLatin1String("sound"))
            QVERIFY(waitFor([&] { return QFileInfo(workWav).size() > 0; }, 60000));
        else if (when == QLatin1String("x264"))
            QVERIFY(waitFor(
                [&] {
                    // A filled temp.m4a says the sound is done, and a process naming temp.mp4 says
                    // the video step is running. Both are needed to place the start there.
                    return QFileInfo(workAac).size() > 0 &&
                           aProcessNames(m_env->home.file("temp.mp4"));
                },
                60000));
        launch(second);
    }
    for (Program *program : {&first, &second}) {
        QVERIFY(program->process->waitForFinished(180000));
        // A refused program must end normally as well, so 0 is expected from both.
        QCOMPARE(program->process->exitCode(), 0);
    }

    int done = 0;
    for (const Program *program : {&first, &second}) {
        QFile reportFile(program->report);
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(reportFile.readAll());
        // The probe's width and height come on separate lines, so the line break is replaced to
        // turn 640 and 480 into 640x480. The sound may be 0.2 s off, far less than the 5 s between
        // the two clips.
        if (report.contains(QStringLiteral("--- says: Done: "))) {
            ++done;
            // Its own picture and its own sound, not the other program's.
            QCOMPARE(
                probe(program->output, QStringLiteral("stream=width,height")).replace(u'\n', u'x'),
                program->size);
            QVERIFY2(qAbs(soundSeconds(program->output) - program->seconds) < 0.2,
                     qPrintable(QStringLiteral("%1: %2 s of sound")
                                    .arg(program->output)
                                    .arg(soundSeconds(program->output))));
        } else {
            // Refused before anything ran: no output, and the other run went on untouched.
            QVERIFY2(report.contains(QStringLiteral("--- says: ") + busyText), qPrintable(report));
            QVERIFY(!QFile::exists(program->output));
        }
    }
    // In the "quits" row the runs follow one another and both finish. In the others they overlap,
    // so one is done and one refused.
    const int expected = when == QLatin1String("quits") ? 2 : 1;
    QCOMPARE(done, expected);
    // When both start at once either may get the work files, so just the count is checked.
    // Otherwise the first program had them and must be the one that finished.
    if (when != QLatin1String("at once"))
        QVERIFY(QFileInfo(first.output).size() > 0);
}

QTEST_MAIN(TestTwoWindows)
#include "tst_TwoWindows.moc"
