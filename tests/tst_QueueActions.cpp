#include "TestSupport.h"

#include "batch/BatchScheduler.h"
#include "batch/VideoQueue.h"
#include "platform/LogView.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

// What a user does with the rows of a batch, through the real window: runs a row again, moves
// rows, and lets the batch pause after the video that converts.
class TestQueueActions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theQueueThroughTheWindow_data();
    void theQueueThroughTheWindow();

private:
    QString textFile(const QString &name);
    std::unique_ptr<CaseEnvironment> m_env;
};

enum class QueueCase {
    RetryAFailedRow,
};
Q_DECLARE_METATYPE(QueueCase)

void TestQueueActions::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestQueueActions::cleanup()
{
    m_env.reset();
}

QString TestQueueActions::textFile(const QString &name)
{
    const QString path = m_env->home.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("not a video\n") <= 0)
        return {};
    return path;
}

void TestQueueActions::theQueueThroughTheWindow_data()
{
    QTest::addColumn<QueueCase>("queueCase");
    QTest::newRow("retry a failed row") << QueueCase::RetryAFailedRow;
}

void TestQueueActions::theQueueThroughTheWindow()
{
    QFETCH(QueueCase, queueCase);
    Application app;
    VideoQueue &queue = *app.window.videoQueue();
    auto *view = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    QVERIFY(view);
    const auto log = [&] { return app.delegate.LogTextView->string(); };
    // An alert that has closed leaves no window active, and the list's keys need its focus.
    const auto select = [&](std::initializer_list<int> rows) {
        app.window.activateWindow();
        if (!QTest::qWaitForWindowActive(&app.window))
            qWarning() << "the window is not active";
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(queue.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setFocus();
    };
    const auto lastSaid = [&] {
        return m_env->answerer.seen().isEmpty() ? QString()
                                                : m_env->answerer.seen().last().informativeText;
    };

    switch (queueCase) {
    case QueueCase::RetryAFailedRow: {
        const QStringList videos{textFile("a.mov"), m_env->home.file("b.mov")};
        QVERIFY(makeClip(videos[1], 1));
        app.window.openVideos(videos);
        const QString output = queue.outputPath(0);
        QCOMPARE(output, m_env->home.file("Videos/a.flv"));
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QCOMPARE(queue.state(0), VideoQueue::State::Failed);
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
        auto *retry = app.window.findChild<QPushButton *>(QStringLiteral("RetryBtn"));
        select({1});
        QVERIFY(!retry->isEnabled());
        // The user mends the file and runs it again, by the key.
        QVERIFY(QFile::remove(videos[0]));
        QVERIFY(makeClip(videos[0], 1));
        select({0, 1});
        QVERIFY(retry->isEnabled());
        QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(queue.state(0), VideoQueue::State::Waiting);
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
        QCOMPARE(queue.outputPath(0), output);
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QCOMPARE(queue.state(0), VideoQueue::State::Done);
        QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
        QCOMPARE(log().count(QStringLiteral("=== %1 \u2192 %2\n").arg(videos[0], output)), 2);
        // The summary speaks of the run again, not of the failure before it.
        QCOMPARE(lastSaid(), QStringLiteral("Done: 1 of 1 video converted."));
        QVERIFY(!QFile::exists(m_env->home.file("Videos/a (2).flv")));
        break;
    }
    }
}

QTEST_MAIN(TestQueueActions)
#include "tst_QueueActions.moc"
