/*
 * Runs lists of generated clips through the launched program and checks the alert, the state of
 * the rows, the log and the converted files. Each case gets a fresh environment first and makes
 * its Application inside the case, so the window goes before the home and the answerer do. A click
 * on Start sets the batch going, and waitForFinish keeps the event loop running until the program
 * is idle again.
 */
#include "TestSupport.h"

#include "batch/VideoQueue.h"
#include "platform/LogView.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

// Several videos through the real window: one Start, one run each, one alert at the end.
class TestBatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aBatchConvertsEveryVideoAndSumsUp();
    void stopPausesTheBatchAndStartGoesOn();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

// Qt Test calls this before each case and cleanup() after it, also when a check has failed.
void TestBatch::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestBatch::cleanup()
{
    m_env.reset();
}

void TestBatch::aBatchConvertsEveryVideoAndSumsUp()
{
    struct Clip
    {
        QString name;
        QString size;
        double seconds;
    };
    // Sizes and lengths all differ, so an output made from the wrong video fails the checks below.
    const QList<Clip> clips{{"a", "320x240", 1}, {"b", "160x120", 2}, {"c", "240x160", 1.5}};
    QStringList videos;
    for (const Clip &clip : clips) {
        videos.append(m_env->home.file(clip.name + ".mov"));
        QVERIFY(makeClip(videos.last(), clip.seconds, clip.size));
    }
    // Not a video at all: it fails, and the others still run.
    const QString notes = m_env->home.file("notes.mov");
    QFile text(notes);
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("shopping list\n") > 0);
    // Closing flushes the text to disk before the program reads the file.
    text.close();
    // The order is now a, b, notes, c: the failure is row 2, and c has to run after it. `clips`
    // does not contain notes, so its indexes differ from the rows from there on.
    videos.insert(2, notes);

    Application app;
    app.window.openVideos(videos);
    VideoQueue &queue = *app.window.videoQueue();
    QCOMPARE(queue.rowCount(), 4);
    QVERIFY(app.window.isQueueShown());
    QStringList titles;
    // Samples the title at each piece of log and keeps only changes.
    QObject::connect(&app.delegate, &AppDelegate::logRefreshed, [&] {
        if (titles.isEmpty() || titles.last() != app.window.windowTitle())
            titles.append(app.window.windowTitle());
    });
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish(240000));

    // One alert for four runs: a failure within the batch opens none of its own.
    QCOMPARE(m_env->answerer.seen().size(), 1);
    const AlertSeen alert = m_env->answerer.seen().first();
    QCOMPARE(alert.text, QStringLiteral("Mission is completed or terminated!"));
    QVERIFY2(alert.informativeText.startsWith(
                 QStringLiteral("Done: 3 of 4 videos converted. Failed: notes.mov (")),
             qPrintable(alert.informativeText));
    QVERIFY(app.isIdle());
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const QString output = m_env->home.file("Videos/" + clips[i].name + ".flv");
        QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
        QCOMPARE(probe(output, QStringLiteral("stream=width,height")).replace(u'\n', u'x'),
                 clips[i].size);
        // 0.15 s is less than four frames at 25 fps, and well below the half second between the
        // clips' lengths.
        QVERIFY(qAbs(probe(output, QStringLiteral("format=duration")).toDouble() -
                     clips[i].seconds) < 0.15);
    }
    QCOMPARE(queue.state(2), VideoQueue::State::Failed);
    QVERIFY(!QFile::exists(m_env->home.file("Videos/notes.flv")));
    // One line names each video and its output, so a saved log tells the runs apart.
    const QString log = app.delegate.LogTextView->string();
    // The failed video has its line as well. The arrow after the path makes sure it is matched as
    // the input.
    for (const QString &video : videos)
        QCOMPARE(log.count(QStringLiteral("=== %1 \u2192 ").arg(video)), 1);
    // Matches a title such as "2/4 · 37.5% – Reelpress".
    const QRegularExpression batchTitle(
        QStringLiteral("^[1-4]/4 \u00b7 \\d+\\.\\d% \u2013 Reelpress$"));
    QVERIFY(std::any_of(titles.begin(), titles.end(),
                        [&](const QString &title) { return batchTitle.match(title).hasMatch(); }));
    QCOMPARE(app.window.windowTitle(), QStringLiteral("Reelpress"));
}

void TestBatch::stopPausesTheBatchAndStartGoesOn()
{
    const QStringList videos{m_env->home.file("one.mov"), m_env->home.file("two.mov"),
                             m_env->home.file("three.mov")};
    QVERIFY(makeClip(videos[0], 1));
    // The long clip gives the case time to stop the second run while it encodes.
    QVERIFY(makeLongClip(videos[1]));
    QVERIFY(makeClip(videos[2], 1));
    Application app;
    app.window.openVideos(videos);
    VideoQueue &queue = *app.window.videoQueue();
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(waitFor(
        [&] {
            const QString log = app.delegate.LogTextView->string();
            const qsizetype second = log.indexOf(QStringLiteral("=== ") + videos[1]);
            // The first video's run may log x264 lines too, so the search starts at the second
            // video's heading; finding one after it shows that the second encoder is at work.
            return second >= 0 && log.indexOf(QStringLiteral("x264 [info]"), second) > second;
        },
        120000));
    app.delegate.Stop();
    // The event loop has not run since Stop(), so the finish is still to come and gets counted.
    QVERIFY(app.waitForFinish());
    QStringList said;
    for (const AlertSeen &alert : m_env->answerer.seen())
        said.append(alert.text + u' ' + alert.informativeText);
    // On failure this prints every alert seen, not just their number.
    QVERIFY2(said.size() == 1, qPrintable(said.join(u'\n')));
    QCOMPARE(m_env->answerer.seen().first().informativeText,
             QStringLiteral("Done: 1 of 3 videos converted. Stopped: two.mov. Waiting: 1 video; "
                            "Start goes on with it."));
    QCOMPARE(queue.state(0), VideoQueue::State::Done);
    QCOMPARE(queue.state(1), VideoQueue::State::Stopped);
    QCOMPARE(queue.state(2), VideoQueue::State::Waiting);

    // Start takes up the waiting row only; the stopped one is left as it is.
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.waitForFinish());
    QCOMPARE(queue.state(2), VideoQueue::State::Done);
    QCOMPARE(m_env->answerer.seen().size(), 2);
    // The summary covers the whole list, not just this run: one.mov from before and three.mov now
    // make 2 of 3.
    QCOMPARE(m_env->answerer.seen().last().informativeText,
             QStringLiteral("Done: 2 of 3 videos converted. Stopped: two.mov."));
    QCOMPARE(streamCodecs(m_env->home.file("Videos/three.flv")), (QStringList{"h264", "aac"}));
}

// Makes a QApplication, without which ModalAnswerer would not look for boxes.
QTEST_MAIN(TestBatch)
#include "tst_Batch.moc"
