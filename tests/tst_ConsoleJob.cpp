/*
 * Starts the built program with --no-window as a child process and judges it by its exit code, its
 * standard error and the files it leaves. Each case gets a fresh CaseEnvironment whose home folder
 * is also the program's working directory, so relative arguments and the paths checked afterwards
 * meet in one place. start() launches and keeps the processes, the cases wait for them, and
 * cleanup() ends those still running before the environment is released.
 */
#include "TestSupport.h"

#include "job/EncodingRun.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>

// The job without a window: the real program, with no display and no session bus.
class TestConsoleJob : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void convertsEachVideoAndNamesTheBrokenOne();
    void anInterruptEndsTheWholeJob();
    void jsonProgressIsOneObjectALine();
    void workFoldersLetJobsRunSideBySide();

private:
    // The program started as from a terminal of a server: no display, no session bus.
    QProcess *start(const QStringList &arguments);
    std::unique_ptr<CaseEnvironment> m_env;
    // Owns the started programs until cleanup(). Holding them by unique_ptr keeps the plain
    // pointers that start() hands out valid when the vector grows.
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

void TestConsoleJob::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestConsoleJob::cleanup()
{
    // A failed QVERIFY returns from its case at once, so a program may still be running here. It
    // is killed and waited for while the home folder it works in is still held by m_env.
    for (const auto &program : m_programs) {
        program->kill();
        program->waitForFinished();
    }
    m_programs.clear();
    m_env.reset();
}

// Returns without waiting for the launch, so a program that cannot start shows only in the case's
// own wait. The pointer is good until cleanup().
QProcess *TestConsoleJob::start(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "QT_QPA_PLATFORM", "LANGUAGE", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    // LC_ALL outranks the other LC_ variables, so the messages compared below do not follow the
    // locale of the machine that runs the tests.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->setWorkingDirectory(m_env->home.path());
    // A read from standard input meets the end of file at once instead of waiting on an open pipe.
    program->setStandardInputFile(QProcess::nullDevice());
    program->start(QStringLiteral(REELPRESS_PROGRAM), QStringList{"--no-window"} + arguments);
    m_programs.push_back(std::move(program));
    return m_programs.back().get();
}

void TestConsoleJob::convertsEachVideoAndNamesTheBrokenOne()
{
    QVERIFY(makeClip(m_env->home.file("a.mov"), 1));
    // The size differs from that of a.mov, so the probe of Videos/b.flv can tell whose picture it
    // holds.
    QVERIFY(makeClip(m_env->home.file("b.mov"), 1, QStringLiteral("160x120")));
    QFile broken(m_env->home.file("broken.mov"));
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a video\n") > 0);
    broken.close();
    // The broken file stands in the middle: b.mov can only be converted if the job goes on after a
    // failure.
    QProcess *job = start({"a.mov", "broken.mov", "b.mov", "--log", "job.log"});
    QVERIFY(job->waitForFinished(120000));
    const QString said = QString::fromUtf8(job->readAllStandardError());
    // One failed video is enough for exit code 1, even with two converted.
    QCOMPARE(job->exitCode(), 1);
    QVERIFY2(said.contains(QStringLiteral("broken.mov: Failed: ")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Done: 2 of 3 videos converted. Failed: broken.mov (")),
             qPrintable(said));
    for (const char *name : {"Videos/a.flv", "Videos/b.flv"})
        QCOMPARE(streamCodecs(m_env->home.file(QString::fromLatin1(name))),
                 (QStringList{"h264", "aac"}));
    QCOMPARE(probe(m_env->home.file("Videos/b.flv"), QStringLiteral("stream=width,height")),
             QStringLiteral("160\n120"));
    // The window's job: its script, and the encoders' output in the log, not on the terminal.
    QFile scriptFile(m_env->home.file("encode.sh"));
    QVERIFY(scriptFile.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(scriptFile.readAll());
    QStringList lines = script.split(u'\n', Qt::SkipEmptyParts);
    // Four lines are the steps of a single video. They name b.mov, so the script left behind is
    // that of the last video and not a collection of all three.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].contains(m_env->home.file("b.mov")));
    QVERIFY(lines[3].contains(m_env->home.file("Videos/b.flv")));
    QVERIFY(!said.contains(QStringLiteral("x264 [info]")));
    QFile log(m_env->home.file("job.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY(logged.contains("x264 [info]") && logged.count("=== ") == 3);
    for (const char *name : {"temp.wav", "temp.m4a", "temp.mp4"})
        QVERIFY2(!QFile::exists(m_env->home.file(QString::fromLatin1(name))), name);
}

void TestConsoleJob::anInterruptEndsTheWholeJob()
{
    const QString video = m_env->home.file("long.mov");
    QVERIFY(makeLongClip(video));
    QProcess *job = start({video});
    // Interrupting earlier could hit the program before it has any encoder to end.
    QVERIFY(waitFor([&] { return !processesNaming({"x264", video}).isEmpty(); }, 60000));
    ::kill(pid_t(job->processId()), SIGINT);
    QVERIFY(job->waitForFinished(30000));
    // A process killed by SIGINT itself would count as CrashExit. NormalExit with 130, which is
    // 128 plus signal number 2, shows that the program handled the signal and left by its own
    // exit.
    QCOMPARE(job->exitStatus(), QProcess::NormalExit);
    QCOMPARE(job->exitCode(), 130);
    QCOMPARE(processesNaming({video}), QList<qint64>());
    QVERIFY(QString::fromUtf8(job->readAllStandardError()).contains(QStringLiteral("Stopped")));
    for (const char *name : {"temp.wav", "temp.m4a", "temp.mp4", "temp.mp4.x264.mkv"})
        QVERIFY2(!QFile::exists(m_env->home.file(QString::fromLatin1(name))), name);
}

void TestConsoleJob::jsonProgressIsOneObjectALine()
{
    QVERIFY(makeClip(m_env->home.file("a.mov"), 4, QStringLiteral("640x480")));
    QVERIFY(makeClip(m_env->home.file("b.mov"), 1));
    QProcess *job = start({"--progress=json", "a.mov", "b.mov"});
    QVERIFY(job->waitForFinished(120000));
    QCOMPARE(job->exitCode(), 0);
    // Without trimmed() the last line feed would yield an empty last piece, which does not parse
    // as JSON.
    const QList<QByteArray> lines = job->readAllStandardError().trimmed().split('\n');
    QVERIFY(lines.size() >= 3);
    QHash<QString, double> highest;
    QStringList ended;
    for (const QByteArray &line : lines) {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        const QString video = object.value("video").toString();
        const double percentage = object.value("percentage").toDouble();
        // A video not seen before reads as 0 from the hash. Percentages 10, 40, 40 pass, while 40
        // followed by 30 fails.
        QVERIFY2(percentage >= highest.value(video), line.constData());
        highest[video] = percentage;
        if (object.value("state").toString() == u"done")
            ended.append(video);
    }
    QCOMPARE(ended, (QStringList{"a.mov", "b.mov"}));
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(last.value("outcome").toString(), QStringLiteral("Done: 2 of 2 videos converted."));
}

void TestConsoleJob::workFoldersLetJobsRunSideBySide()
{
    QVERIFY(makeClip(m_env->home.file("a.mov"), 3, QStringLiteral("640x480")));
    QVERIFY(makeClip(m_env->home.file("b.mov"), 3, QStringLiteral("640x480")));
    QVERIFY(QDir().mkpath(m_env->home.file("work1")) && QDir().mkpath(m_env->home.file("work2")));
    QProcess *first = start({"--work-folder", "work1", "a.mov"});
    QProcess *second = start({"--work-folder", "work2", "b.mov"});
    // The first job must be at work in work1 before the third asks for the same folder, or there
    // would be nothing to refuse.
    QVERIFY(waitFor(
        [&] {
            return !processesNaming({"x264", m_env->home.file("work1")}).isEmpty();
        },
        60000));
    // The same work folder as a job that runs: refused, with the lock's message.
    QProcess *third = start({"--work-folder", "work1", "b.mov", "-o", "third.flv"});
    QVERIFY(third->waitForFinished(30000));
    QCOMPARE(third->exitCode(), 1);
    QVERIFY(QString::fromUtf8(third->readAllStandardError()).contains(EncodingRun::busyText()));
    QVERIFY(first->waitForFinished(120000) && second->waitForFinished(120000));
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(second->exitCode(), 0);
    for (const char *name : {"Videos/a.flv", "Videos/b.flv"})
        QCOMPARE(streamCodecs(m_env->home.file(QString::fromLatin1(name))),
                 (QStringList{"h264", "aac"}));
    // The script follows the work folder, and none appears in the home folder that all three
    // programs run in.
    QVERIFY(QFile::exists(m_env->home.file("work1/encode.sh")));
    QVERIFY(!QFile::exists(m_env->home.file("encode.sh")));
    QVERIFY(!QFile::exists(m_env->home.file("third.flv")));
}

// Generates main(). The class is declared in this source file, so its moc output has to be
// included below it.
QTEST_MAIN(TestConsoleJob)
#include "tst_ConsoleJob.moc"
