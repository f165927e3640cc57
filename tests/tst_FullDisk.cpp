#include "TestSupport.h"

#include "platform/LogView.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// A disk that is full, or fills during a run, on a small tmpfs. Mounting one needs a mount
// namespace of its own, so the case runs itself once more under "unshare -rm" and does the work
// there.
class TestFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void aFullDiskIsNamed_data();
    void aFullDiskIsNamed();

private:
    void runOnASmallDisk(const QString &full);
};

void TestFullDisk::aFullDiskIsNamed_data()
{
    QTest::addColumn<QString>("full"); // which disk, and when
    QTest::newRow("the work files fill the home folder") << "home during the run";
    QTest::newRow("the home folder full at Start") << "home at Start";
    QTest::newRow("the output folder full") << "output";
    QTest::newRow("the output folder full, with a file there before") << "output with a file";
}

void TestFullDisk::aFullDiskIsNamed()
{
    QFETCH(QString, full);
    if (qEnvironmentVariableIsSet("REELPRESS_SMALL_DISK")) {
        runOnASmallDisk(full);
        return;
    }
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("REELPRESS_SMALL_DISK"), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"),
                {"-rm", QCoreApplication::applicationFilePath(),
                 QStringLiteral("aFullDiskIsNamed:") + QTest::currentDataTag()});
    QVERIFY(inner.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    if (!output.contains(QStringLiteral("Start testing")) ||
        output.contains(QStringLiteral("SKIP")))
        QSKIP(qPrintable("no tmpfs can be mounted here: " + output.trimmed().right(300)));
    QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0,
             qPrintable(output));
}

namespace {

// Writes zeros into a new file until the disk takes no more.
bool fill(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(64 * 1024, '\0');
    while (file.write(block) > 0) {
    }
    return true;
}

} // namespace

void TestFullDisk::runOnASmallDisk(const QString &full)
{
    QTemporaryDir media;
    const QString video = media.filePath(QStringLiteral("long talk.mov"));
    // 100 s of sound make a WAV of 8.8 MB, more than the disk holds.
    QVERIFY(makeClip(video, 100, QStringLiteral("64x48")));
    CaseEnvironment env;
    const bool outputFull = full.startsWith(QLatin1String("output"));
    const QString disk = outputFull ? env.home.file(QStringLiteral("videos")) : env.home.path();
    QVERIFY(QDir().mkpath(disk));
    if (!standardOutput(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=8m", "tmpfs", disk}))
        QSKIP("no tmpfs can be mounted here");
    // Gone before the home folder is removed, however the case ends.
    const struct Unmount
    {
        QString path;
        ~Unmount() { standardOutput(QStringLiteral("umount"), {path}); }
    } unmount{disk};
    const QString output = disk + QStringLiteral("/out.flv");
    const QByteArray before("a file of the user's");
    if (full == QLatin1String("output with a file")) {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    if (full != QLatin1String("home during the run"))
        QVERIFY(fill(disk + QStringLiteral("/filler")));
    {
        Application app;
        env.answerer.press = QStringLiteral("Replace");
        app.start(video, output);
        QVERIFY(app.waitForFinish());
        const QString log = app.delegate.LogTextView->string();
        const QString named = QStringLiteral("the disk holding %1 is full").arg(disk);
        const QString said =
            env.answerer.seen().value(env.answerer.seen().size() - 1).informativeText;
        if (full == QLatin1String("home at Start"))
            QCOMPARE(said, QStringLiteral("Failed: the job could not start, since %1; the log "
                                          "shows why.")
                               .arg(named));
        else
            QCOMPARE(said, QStringLiteral("Failed: %1; the log shows why.").arg(named));
        QVERIFY2(log.contains(QStringLiteral("The disk holding %1 is full (").arg(disk)),
                 qPrintable(log.right(2000)));
        app.delegate.applicationWillTerminate();
    }
    // Nothing of the run's own is left: no work file, no empty or partial output. A file that
    // was there before stays.
    QCOMPARE(QDir(env.home.path()).entryList({"temp*"}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QFile::exists(output), full == QLatin1String("output with a file"));
}

QTEST_MAIN(TestFullDisk)
#include "tst_FullDisk.moc"
