#include "TestSupport.h"

#include "platform/LogView.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// A disk that fills during a run, on a small tmpfs. Mounting one needs a mount namespace of its
// own, so the case runs itself once more under "unshare -rm" and does the work there.
class TestFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void aFullDiskIsNamed();

private:
    void runOnASmallDisk();
};

void TestFullDisk::aFullDiskIsNamed()
{
    if (qEnvironmentVariableIsSet("REELPRESS_SMALL_DISK")) {
        runOnASmallDisk();
        return;
    }
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("REELPRESS_SMALL_DISK"), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"),
                {"-rm", QCoreApplication::applicationFilePath(), "aFullDiskIsNamed"});
    QVERIFY(inner.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    if (!output.contains(QStringLiteral("Start testing")) ||
        output.contains(QStringLiteral("SKIP")))
        QSKIP(qPrintable("no tmpfs can be mounted here: " + output.trimmed().right(300)));
    QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0,
             qPrintable(output));
}

void TestFullDisk::runOnASmallDisk()
{
    QTemporaryDir media;
    const QString video = media.filePath(QStringLiteral("long talk.mov"));
    // 100 s of sound make a WAV of 8.8 MB, more than the disk holds.
    QVERIFY(makeClip(video, 100, QStringLiteral("64x48")));
    CaseEnvironment env;
    if (!standardOutput(QStringLiteral("mount"),
                        {"-t", "tmpfs", "-o", "size=8m", "tmpfs", env.home.path()}))
        QSKIP("no tmpfs can be mounted here");
    // Gone before the home folder is removed, however the case ends.
    const struct Unmount
    {
        QString path;
        ~Unmount() { standardOutput(QStringLiteral("umount"), {path}); }
    } unmount{env.home.path()};
    const QString output = env.home.file(QStringLiteral("out.flv"));
    {
        Application app;
        app.start(video, output);
        QVERIFY(app.waitForFinish());
        const QString log = app.delegate.LogTextView->string();
        const QString named = QStringLiteral("the disk holding %1 is full").arg(env.home.path());
        QCOMPARE(env.answerer.seen().value(0).informativeText,
                 QStringLiteral("Failed: %1; the log shows why.").arg(named));
        QVERIFY2(log.contains(QStringLiteral("The disk holding %1 is full (").arg(env.home.path())),
                 qPrintable(log.right(2000)));
        app.delegate.applicationWillTerminate();
    }
}

QTEST_MAIN(TestFullDisk)
#include "tst_FullDisk.moc"
