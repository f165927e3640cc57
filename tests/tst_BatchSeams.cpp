/*
 * Clicks through the real application window and checks what a batch does at its transitions:
 * between two videos, while a run is prepared, after a stop, when a lock is refused and when files
 * appear or vanish. A test opens files in the window, presses Start or Stop, waits for the
 * scheduler to finish and then compares the queue's row states, the log text and the alerts shown.
 * The log is read through its "=== " headings, which are counted to see how many conversions were
 * begun. A CaseEnvironment is made before a data row and dropped after it, while the Application
 * is local to the test function and so is gone before its environment.
 */
#include "TestSupport.h"

#include "batch/BatchScheduler.h"
#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/WorkFiles.h"
#include "platform/FileLock.h"
#include "platform/LogView.h"
#include "platform/Paths.h"
#include "platform/ProgressIndicator.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

// The moments between two videos, and the files that are not ours, through the real window.
class TestBatchSeams : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theSeamsOfABatch_data();
    void theSeamsOfABatch();
    void quitWhileARunIsPreparedLeavesNothing();
    void aBatchLetsEachRunGo();
    void startStopStartKeepsTheLogInLines();
    void anExistingOutputIsNeverReplacedUnasked_data();
    void anExistingOutputIsNeverReplacedUnasked();

private:
    // Made anew in init() for a data row; holds the home folder for the case's files and the
    // answerer that presses alert buttons and records the alerts seen.
    std::unique_ptr<CaseEnvironment> m_env;
};

// A value picks two things in theSeamsOfABatch(): the folder of job programs in the first switch
// and the steps to play in the second. A new value needs a case in both and a row in the data
// function.
enum class Seam {
    StopBetweenTwoVideos,
    PausedBatchReducedToOneRow,
    LockRefusedInsideABatch,
    StopWhileAVideoIsPrepared,
    FileHandedOverDuringASingleRun,
    ListedFileRemovedBeforeItsTurn,
};
// QTest keeps a column's values by meta-type, so addColumn<Seam> and QFETCH need the type to be
// known there.
Q_DECLARE_METATYPE(Seam)

void TestBatchSeams::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestBatchSeams::cleanup()
{
    // cleanup() runs after a failed check too. The resource folder is set through a static call
    // and not through m_env, so it is put back separately; otherwise a row that sets none, such as
    // the single run, would work with the programs of the row before it.
    m_env.reset();
    Paths::setResourceDirectory({});
}

void TestBatchSeams::theSeamsOfABatch_data()
{
    QTest::addColumn<Seam>("seam");
    QTest::newRow("Stop between two videos") << Seam::StopBetweenTwoVideos;
    QTest::newRow("a paused batch reduced to one row") << Seam::PausedBatchReducedToOneRow;
    QTest::newRow("the lock refused inside a batch") << Seam::LockRefusedInsideABatch;
    QTest::newRow("Stop while a video is prepared") << Seam::StopWhileAVideoIsPrepared;
    QTest::newRow("a file handed over during a single run") << Seam::FileHandedOverDuringASingleRun;
    QTest::newRow("a listed file removed before its turn") << Seam::ListedFileRemovedBeforeItsTurn;
}

void TestBatchSeams::theSeamsOfABatch()
{
    QFETCH(Seam, seam);
    using State = BatchScheduler::State;
    // The programs of the job: ones that hold the batch 2 s between two videos (each run leaves
    // a program behind that ignores SIGTERM), quick ones that do nothing, or the real ones.
    switch (seam) {
    case Seam::StopBetweenTwoVideos:
    case Seam::PausedBatchReducedToOneRow:
    case Seam::ListedFileRemovedBeforeItsTurn:
        Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/lingers"));
        break;
    case Seam::LockRefusedInsideABatch:
    case Seam::StopWhileAVideoIsPrepared:
        Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/quick"));
        break;
    // Sets no folder, because this case converts real clips and looks at the codecs of the result.
    case Seam::FileHandedOverDuringASingleRun:
        break;
    }
    Application app;
    VideoQueue &queue = *app.window.videoQueue();
    BatchScheduler &scheduler = *app.delegate.scheduler();
    // Reads the log view at the moment of the call, so a check made after a wait sees the text as
    // it is then.
    const auto log = [&] { return app.delegate.LogTextView->string(); };
    // Gathers the informative texts of the alerts so far, oldest first. The list keeps growing
    // within a case, so first() is the earliest alert and last() the newest.
    const auto said = [&] {
        QStringList texts;
        for (const AlertSeen &alert : m_env->answerer.seen())
            texts.append(alert.informativeText);
        return texts;
    };

    switch (seam) {
    case Seam::StopBetweenTwoVideos:
    case Seam::PausedBatchReducedToOneRow: {
        const QStringList videos{m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov"),
                                 m_env->home.notAVideo("c.mov")};
        app.window.openVideos(videos);
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        // Relies on the click having set row 0 to Converting already: a row still Waiting would
        // satisfy this condition at once.
        QVERIFY(waitFor([&] { return queue.state(0) != VideoQueue::State::Converting; }, 30000));
        // This is the seam itself: row 0 has its result, but the scheduler is still ending that
        // run and has not turned to row 1. Stop has to be enabled here too, or the batch could not
        // be halted before the next video.
        QCOMPARE(scheduler.state(), State::Ending);
        QVERIFY(app.delegate.StopBtn->isEnabled());
        QTest::mouseClick(app.delegate.StopBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QCOMPARE(scheduler.state(), State::Paused);
        // Row 1 was not begun, so it stays Waiting rather than Stopped, and the log holds the
        // single heading of a.mov. Of three videos one is through, which gives the "Waiting: 2
        // videos" below.
        QCOMPARE(queue.state(1), VideoQueue::State::Waiting);
        QCOMPARE(log().count(QStringLiteral("=== ")), 1);
        QCOMPARE(said().size(), 1);
        QVERIFY2(
            said().first().endsWith(QStringLiteral("Waiting: 2 videos; Start goes on with them.")),
            qPrintable(said().first()));
        // Both seams share the steps up to here; the second needs the paused batch they leave
        // behind.
        if (seam == Seam::StopBetweenTwoVideos)
            break;
        // Down to one waiting row: the list stays, and Start converts its video.
        queue.removeVideos({0, 1});
        // Gives the event loop a moment, so that anything the removal left queued has happened
        // before the rows are counted.
        QTest::qWait(50);
        QCOMPARE(queue.rowCount(), 1);
        QVERIFY(app.window.isQueueShown());
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        // The former row 2 is row 0 now that the two before it are gone. The file is not a video,
        // so the check asks just that the row was tried, not that it succeeded.
        QVERIFY(queue.state(0) != VideoQueue::State::Waiting);
        // The log spans both Starts, so the heading is searched together with the path of c.mov.
        QCOMPARE(log().count(QStringLiteral("=== ") + videos[2]), 1);
        QVERIFY2(!said().join(u'\n').contains(QStringLiteral("Please input correct path")),
                 qPrintable(said().join(u'\n')));
        break;
    }
    case Seam::LockRefusedInsideABatch: {
        app.window.openVideos({m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov")});
        // Another program takes the work files the moment the first run lets them go.
        std::unique_ptr<FileLock> otherProgram;
        // A functor connected without a context object is called directly, inside the emission, so
        // the lock is taken before control returns to the scheduler. A failed tryLock leaves the
        // pointer null and is tried again at the next runOver; once the lock is held, later
        // emissions leave it alone.
        QObject::connect(&scheduler, &BatchScheduler::runOver, [&] {
            FileLock::Status status;
            if (!otherProgram)
                otherProgram =
                    FileLock::tryLock(WorkFiles(app.delegate.locations()).lockPath(), &status);
        });
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        // Without this the case could pass with the lock not taken and nothing refused.
        QVERIFY(otherProgram);
        // A refused row goes back to Waiting rather than to Failed, because the video itself was
        // not at fault and a later Start has to find it.
        QCOMPARE(queue.state(1), VideoQueue::State::Waiting);
        QCOMPARE(scheduler.state(), State::Paused);
        // The whole list is compared: the refusal is the one alert, with no batch summary beside
        // it.
        QCOMPARE(said(), QStringList{EncodingRun::busyText()});
        QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("Error"));
        // Once the other program is done, Start goes on with that row.
        otherProgram.reset();
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QVERIFY(queue.state(1) != VideoQueue::State::Waiting);
        // Two videos give three headings: a.mov has one, and b.mov has one for the refused try and
        // one for the try after the lock was released.
        QCOMPARE(log().count(QStringLiteral("=== ")), 3);
        break;
    }
    case Seam::StopWhileAVideoIsPrepared: {
        app.window.openVideos({m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov")});
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        // Checked straight after the click with no wait between, so that the Stop below is known
        // to arrive while the run is still being prepared.
        QCOMPARE(scheduler.state(), State::Preparing);
        QTest::mouseClick(app.delegate.StopBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QVERIFY(!app.delegate.EncodeTask);
        // The row whose preparation was cut short counts as Stopped, the untouched one as Waiting.
        // So the text says 0 of 2 converted, names a.mov as stopped and leaves 1 video for the
        // next Start.
        QCOMPARE(queue.state(0), VideoQueue::State::Stopped);
        QCOMPARE(queue.state(1), VideoQueue::State::Waiting);
        QCOMPARE(scheduler.state(), State::Paused);
        QCOMPARE(said(), QStringList{QStringLiteral(
                             "Done: 0 of 2 videos converted. Stopped: a.mov. Waiting: 1 video; "
                             "Start goes on with it.")});
        break;
    }
    case Seam::FileHandedOverDuringASingleRun: {
        const QString first = m_env->home.file("first.mov");
        const QString second = m_env->home.file("second.mov");
        QVERIFY(makeClip(first, 3));
        QVERIFY(makeClip(second, 1));
        app.start(first, m_env->home.file("first.flv"));
        // A line from x264 shows that the encoder is at work, so the second file arrives in the
        // middle of the conversion and not during its preparation.
        QVERIFY(app.waitForLog(QStringLiteral("x264 [info]")));
        app.window.openVideosFromElsewhere({second});
        QCOMPARE(queue.rowCount(), 2);
        QVERIFY(app.window.isQueueShown());
        // The running conversion becomes row 0 of the list without being restarted, and keeps the
        // output chosen for it, first.flv in the home folder, instead of a name in Videos as the
        // second file gets.
        QCOMPARE(queue.state(0), VideoQueue::State::Converting);
        QCOMPARE(queue.videoPath(0), first);
        QCOMPARE(queue.outputPath(0), m_env->home.file("first.flv"));
        QVERIFY(app.waitForFinish(120000));
        QCOMPARE(queue.state(0), VideoQueue::State::Done);
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
        // Each converted once: the second by the list, the first by its own Start alone.
        QCOMPARE(log().count(QStringLiteral("=== ")), 1);
        QCOMPARE(log().count(QStringLiteral("=== ") + second), 1);
        QCOMPARE(said(), QStringList{QStringLiteral("Done: 2 of 2 videos converted.")});
        QCOMPARE(streamCodecs(m_env->home.file("Videos/second.flv")), (QStringList{"h264", "aac"}));
        // Start has nothing left to convert twice.
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        // Leaves time for a run that should not start to show itself. The batch summary is still
        // the first alert, so the answer to this click is read with last().
        QTest::qWait(100);
        QCOMPARE(said().last(), QStringLiteral("No video in the list is waiting to be converted."));
        break;
    }
    case Seam::ListedFileRemovedBeforeItsTurn: {
        const QString gone = m_env->home.notAVideo("gone.mov");
        app.window.openVideos({m_env->home.notAVideo("a.mov"), gone});
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        // Waits until the first run is being held up, so that gone.mov was accepted when it was
        // listed and disappears before row 1 gets its turn.
        QVERIFY2(app.waitForLog(QStringLiteral("lingering")), qPrintable(log()));
        QVERIFY(QFile::remove(gone));
        QVERIFY(app.waitForFinish());
        QCOMPARE(queue.state(1), VideoQueue::State::Failed);
        QCOMPARE(queue.failureReason(1), QStringLiteral("not found"));
        // The looser match also holds when a.mov, which is not a video, is named among the
        // failures before or after gone.mov.
        QVERIFY2(said().first().endsWith(QStringLiteral("Failed: gone.mov (not found).")) ||
                     said().first().contains(QStringLiteral("gone.mov (not found)")),
                 qPrintable(said().first()));
        break;
    }
    }
}

void TestBatchSeams::quitWhileARunIsPreparedLeavesNothing()
{
    const QString video = m_env->home.file("a.mov");
    QVERIFY(makeClip(video, 1));
    Application app;
    app.start(video, m_env->home.file("out.flv"));
    // Closing has to begin while the run is still being prepared, so the state is checked before
    // the window is asked to close.
    QCOMPARE(app.delegate.scheduler()->state(), BatchScheduler::State::Preparing);
    // Set before closing, because the question is answered while the close is under way.
    m_env->answerer.press = QStringLiteral("Stop and Quit");
    QCOMPARE(app.closeAndRunUntilQuit(), 0);
    // The script may or may not have been written by the time of quitting. Either is accepted;
    // what counts is that the answer is the same after the wait below, which shows that nothing
    // wrote or removed it later.
    const bool scriptAtQuit = QFile::exists(m_env->home.file("encode.sh"));
    // Nothing of the program goes on after quit: no program of the job, no file written.
    QCOMPARE(processesNaming({video}), QList<qint64>());
    // A program started late would not show in the first look, so the processes are looked up a
    // second time after 300 ms.
    QTest::qWait(300);
    QCOMPARE(processesNaming({video}), QList<qint64>());
    for (const char *name : {"temp.wav", "temp.m4a", "temp.mp4"})
        QVERIFY2(!QFile::exists(m_env->home.file(QString::fromLatin1(name))), name);
    QCOMPARE(QFile::exists(m_env->home.file("encode.sh")), scriptAtQuit);
    QVERIFY(!app.delegate.EncodeTask);
}

void TestBatchSeams::aBatchLetsEachRunGo()
{
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/quick"));
    Application app;
    QStringList videos;
    for (int i = 0; i < 10; ++i)
        videos.append(m_env->home.notAVideo(QStringLiteral("clip%1.mov").arg(i)));
    app.window.openVideos(videos);
    // Counts runs launched and not yet destroyed. With runs let go in time the count goes 1, 0, 1,
    // 0 and its peak stays 1; a run kept until the next launch would bring the peak to 2.
    int alive = 0;
    int mostAlive = 0;
    QObject::connect(app.delegate.scheduler(), &BatchScheduler::launched, [&] {
        // The slot runs on launched(), when the new run is the scheduler's current one, and hooks
        // its destruction to lower the count again.
        const EncodingRun *run = app.delegate.scheduler()->currentRun();
        mostAlive = std::max(mostAlive, ++alive);
        QObject::connect(run, &QObject::destroyed, [&] { --alive; });
    });
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish(120000));
    // An object given to deleteLater() goes when the event loop runs, so the last run gets that
    // chance before it is counted.
    QTest::qWait(50);
    QCOMPARE(app.window.videoQueue()->nextWaitingRow(), -1);
    QCOMPARE(app.delegate.LogTextView->string().count(QStringLiteral("=== ")), 10);
    QCOMPARE(mostAlive, 1);
    QCOMPARE(alive, 0);
    // With no run alive, the scheduler must not keep a pointer to the last one either.
    QVERIFY(!app.delegate.scheduler()->currentRun());
}

void TestBatchSeams::startStopStartKeepsTheLogInLines()
{
    const QString longVideo = m_env->home.file("long.mov");
    const QString shortVideo = m_env->home.file("short.mov");
    QVERIFY(makeLongClip(longVideo));
    QVERIFY(makeClip(shortVideo, 1));
    Application app;
    app.window.openVideos({longVideo, shortVideo});
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    // Stopped in the middle of x264's progress line, which ends in a carriage return.
    QVERIFY(waitFor([&] { return app.highestProgress > 0; }, 60000));
    // Progress above zero means the encoder is writing its progress line, so the log is most
    // likely in the middle of a line when Stop comes.
    QTest::mouseClick(app.delegate.StopBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish());
    // Nothing runs: the bar keeps its percentage, not a speed or a time left.
    const QString bar = app.delegate.progress->text();
    QVERIFY2(!bar.contains(QStringLiteral("fps")) && !bar.contains(QStringLiteral("left")),
             qPrintable(bar));
    // The bar shows the batch's share converted, and the stopped video adds nothing to it.
    QCOMPARE(app.delegate.progress->doubleValue(), 0.0);
    // Goes on with row 1; the stopped row 0 is not taken up again, which the count of two headings
    // below confirms.
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish());
    QCOMPARE(app.window.videoQueue()->state(1), VideoQueue::State::Done);

    const QString saved = QString::fromUtf8(app.delegate.LogTextView->utf8());
    QCOMPARE(saved.count(QStringLiteral("=== ")), 2);
    // Finds a heading with any character other than a line feed before it. "\n=== " passes, while
    // "fps=== " and "\r=== " are caught, so a heading stuck to the carriage return of the progress
    // line counts as glued too. A heading at the very start has no character before it, hence the
    // startsWith check below.
    static const QRegularExpression gluedNote(QStringLiteral("[^\\n]=== "));
    QVERIFY2(!saved.contains(gluedNote), qPrintable(saved.right(2000)));
    QVERIFY(saved.startsWith(QStringLiteral("=== ")));
}

void TestBatchSeams::anExistingOutputIsNeverReplacedUnasked_data()
{
    // `how` is the way the output name reaches the program, and `answer` the button pressed when
    // it asks; the answer tells the two typed rows apart.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    QTest::newRow("typed, Cancel") << "typed"
                                   << "Cancel";
    QTest::newRow("typed, Replace") << "typed"
                                    << "Replace";
    QTest::newRow("named in the list") << "list"
                                       << "";
    QTest::newRow("appeared before its turn") << "appeared"
                                              << "";
}

void TestBatchSeams::anExistingOutputIsNeverReplacedUnasked()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    const QString video = m_env->home.file("a.mov");
    QVERIFY(makeClip(video, 1));
    // QFile creates no folders, so write() relies on Videos being in the home folder already.
    const QString output = m_env->home.file("Videos/mine.flv");
    const QByteArray mine("the user's own file");
    const auto write = [&] {
        QFile file(output);
        return file.open(QIODevice::WriteOnly) && file.write(mine) == mine.size();
    };
    // Compares the whole content, so a replaced, emptied or deleted file fails alike.
    const auto untouched = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) && file.readAll() == mine;
    };
    Application app;
    m_env->answerer.press = answer;
    if (how == u"typed") {
        QVERIFY(write());
        app.start(video, output);
        // The question is asked and answered within start(), so the alert is on record as soon as
        // that returns.
        const AlertSeen asked = m_env->answerer.seen().first();
        QCOMPARE(asked.text, output + QStringLiteral(" already exists. Replace it?"));
        QCOMPARE(asked.buttons, (QStringList{"Cancel", "Replace"}));
        if (answer == u"Cancel") {
            // Cancel has to leave no trace: no run was created and the file still holds its old
            // bytes.
            QVERIFY(app.isIdle());
            QVERIFY(!app.delegate.scheduler()->currentRun());
            QVERIFY(untouched());
            return;
        }
        QVERIFY(app.waitForFinish());
        // The old bytes were plain text, so finding h264 and aac streams proves that the file was
        // really replaced.
        QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
        return;
    }
    // A second video makes the window show the list, whose output column the two remaining rows
    // edit.
    const QString other = m_env->home.file("b.mov");
    QVERIFY(makeClip(other, 1));
    app.window.openVideos({video, other});
    VideoQueue &queue = *app.window.videoQueue();
    if (how == u"list") {
        QVERIFY(write());
        // Naming an existing file is refused at once: setData returns false and row 1 keeps the
        // output it was given when listed, Videos/b.flv.
        QVERIFY(!queue.setData(queue.index(1, VideoQueue::OutputColumn), output));
        QCOMPARE(queue.outputPath(1), m_env->home.file("Videos/b.flv"));
    } else {
        // Named while it was free; the file comes before the row's turn.
        QVERIFY(queue.setData(queue.index(1, VideoQueue::OutputColumn), output));
        QVERIFY(write());
    }
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish());
    QVERIFY(untouched());
    // Accepted while the name was free, the row can fail only at its turn, and the alert names the
    // file in the way. In the other row b.mov goes to its own default output and is converted.
    if (how == u"appeared") {
        QCOMPARE(queue.state(1), VideoQueue::State::Failed);
        QVERIFY2(
            m_env->answerer.seen().last().informativeText.contains(
                QStringLiteral("Failed: b.mov (the output file %1 already exists)").arg(output)),
            qPrintable(m_env->answerer.seen().last().informativeText));
    } else {
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
    }
}

// Creates the application object that widgets need before the cases run. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestBatchSeams)
#include "tst_BatchSeams.moc"
