/*
 * Runs the batch window as a user would, with clicks, keys and drag events, and checks the queue's
 * states, the log, the alert's text and the progress shown. One data-driven test takes a scenario
 * per row and branches on it. Each row gets a fresh environment before the window is built, and
 * the window goes before that environment does. The last scenario also listens on a second D-Bus
 * connection, so that what the window sends to the desktop's task bar can be compared with its own
 * bar.
 */
#include "TestSupport.h"

#include "batch/BatchScheduler.h"
#include "batch/VideoQueue.h"
#include "platform/LauncherProgress.h"
#include "platform/LogView.h"
#include "platform/ProgressIndicator.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QUrl>

// What the task bar's entry was told, as KDE Plasma's task manager and Ubuntu's dock hear it.
class TaskBar : public QObject
{
    Q_OBJECT
public:
    // One record for each signal received, in order of arrival, so a test can check the whole
    // course of the bar and not just its end.
    struct Update
    {
        QString application;
        // A fraction from 0 to 1 when the signal carries it. -1 stands for an update without that
        // property, which can't be mistaken for an empty bar.
        double progress = -1;
        bool visible = false;
    };
    QList<Update> updates;

public slots:
    // The D-Bus connection finds this slot by its signature as text, so a change of its name or
    // parameters must also be made in the SLOT() of the test, where the compiler won't notice a
    // mismatch. A missing visibility property counts as hidden.
    void update(const QString &application, const QVariantMap &properties)
    {
        updates.append({application, properties.value(QStringLiteral("progress"), -1).toDouble(),
                        properties.value(QStringLiteral("progress-visible")).toBool()});
    }
};

// What a user does with the rows of a batch, through the real window: runs a row again, moves
// rows, and lets the batch pause after the video that converts.
class TestQueueActions : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, so files and alerts from one scenario can't reach
    // the next.
    void init();
    void cleanup();

    void theQueueThroughTheWindow_data();
    void theQueueThroughTheWindow();

private:
    // Made in init() and dropped in cleanup(); the test body may use it without a null check.
    std::unique_ptr<CaseEnvironment> m_env;
};

// Each value is one data row. The two reorder cases share a branch of the switch, as they differ
// only in how the rows are moved.
enum class QueueCase {
    RetryAFailedRow,
    ReorderByKeys,
    ReorderByDrag,
    StopAfterThisVideo,
    BatchBarAfterALastFailure,
};
// Lets the test's data table store the enum and QFETCH read it back.
Q_DECLARE_METATYPE(QueueCase)

void TestQueueActions::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

// Runs after a failed check too, since a failing QVERIFY or QCOMPARE merely returns from the test.
// The test's local window is already destroyed by then.
void TestQueueActions::cleanup()
{
    m_env.reset();
}

void TestQueueActions::theQueueThroughTheWindow_data()
{
    QTest::addColumn<QueueCase>("queueCase");
    QTest::newRow("retry a failed row") << QueueCase::RetryAFailedRow;
    QTest::newRow("reorder by keys") << QueueCase::ReorderByKeys;
    QTest::newRow("reorder by a drag") << QueueCase::ReorderByDrag;
    QTest::newRow("stop after this video") << QueueCase::StopAfterThisVideo;
    QTest::newRow("the batch bar after a last row that failed")
        << QueueCase::BatchBarAfterALastFailure;
}

void TestQueueActions::theQueueThroughTheWindow()
{
    QFETCH(QueueCase, queueCase);
    Application app;
    VideoQueue &queue = *app.window.videoQueue();
    auto *view = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    QVERIFY(view);
    // Reads the log anew at each call, so a check made after a second run sees the lines of both
    // runs.
    const auto log = [&] { return app.delegate.LogTextView->string(); };
    // An alert that has closed leaves no window active, and the list's keys need its focus.
    const auto select = [&](std::initializer_list<int> rows) {
        app.window.activateWindow();
        if (!QTest::qWaitForWindowActive(&app.window))
            qWarning() << "the window is not active";
        // The loop below adds rows to the selection, so whatever was selected before has to go
        // first.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(queue.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setFocus();
    };
    // The list's present order as one string, such as "a c d b" for a.mov, c.mov, d.mov and b.mov.
    const auto names = [&] {
        QStringList names;
        for (int row = 0; row < queue.rowCount(); ++row)
            names.append(QFileInfo(queue.videoPath(row)).completeBaseName());
        return names.join(u' ');
    };
    // The videos in the order their runs began.
    const auto conversionOrder = [&] {
        // Multiline mode lets ^ match at the start of each log line. From "=== /home/x/a.mov →" it
        // captures "a". Only names made of word characters match: a video called "a (2).mov" would
        // be missing from the order.
        static const QRegularExpression line(QStringLiteral("^=== .*/(\\w+)\\.mov \u2192"),
                                             QRegularExpression::MultilineOption);
        QStringList names;
        for (auto match = line.globalMatch(log()); match.hasNext();)
            names.append(match.next().captured(1));
        return names.join(u' ');
    };
    // An empty string when no alert has been seen, so a comparison fails with a readable message
    // where last() on an empty list would not be allowed.
    const auto lastSaid = [&] {
        return m_env->answerer.seen().isEmpty() ? QString()
                                                : m_env->answerer.seen().last().informativeText;
    };

    switch (queueCase) {
    case QueueCase::RetryAFailedRow: {
        const QStringList videos{m_env->home.notAVideo("a.mov"), m_env->home.file("b.mov")};
        QVERIFY(makeClip(videos[1], 1));
        app.window.openVideos(videos);
        // Kept from before the first run, to show later that running the row again writes to the
        // same path.
        const QString output = queue.outputPath(0);
        QCOMPARE(output, m_env->home.file("Videos/a.flv"));
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QCOMPARE(queue.state(0), VideoQueue::State::Failed);
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
        auto *retry = app.window.findChild<QPushButton *>(QStringLiteral("RetryBtn"));
        // A selection with only a converted row offers nothing to run again.
        select({1});
        QVERIFY(!retry->isEnabled());
        // The user mends the file and runs it again, by the key.
        QVERIFY(QFile::remove(videos[0]));
        QVERIFY(makeClip(videos[0], 1));
        // A mixed selection enables the button, yet the key must put only the failed row back to
        // waiting; the converted row 1 stays as it is.
        select({0, 1});
        QVERIFY(retry->isEnabled());
        QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(queue.state(0), VideoQueue::State::Waiting);
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
        QCOMPARE(queue.outputPath(0), output);
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QCOMPARE(queue.state(0), VideoQueue::State::Done);
        // The parentheses keep the comma in the braced list from splitting the macro's arguments.
        QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
        // Two headings are expected, one from the run that failed and one from the run again, both
        // naming the same output.
        QCOMPARE(log().count(QStringLiteral("=== %1 \u2192 %2\n").arg(videos[0], output)), 2);
        // The summary speaks of the run again, not of the failure before it.
        QCOMPARE(lastSaid(), QStringLiteral("Done: 1 of 1 video converted."));
        QVERIFY(!QFile::exists(m_env->home.file("Videos/a (2).flv")));
        break;
    }
    case QueueCase::ReorderByKeys:
    case QueueCase::ReorderByDrag: {
        // Files that are no videos fail at once, in the order the batch takes them.
        app.window.openVideos({m_env->home.notAVideo("a.mov"), m_env->home.notAVideo("b.mov"),
                               m_env->home.notAVideo("c.mov"), m_env->home.notAVideo("d.mov")});
        if (queueCase == QueueCase::ReorderByKeys) {
            // Rows 2 and 3 move as a block: "a b c d" becomes "a c d b", then "c d a b". The third
            // key press finds the block at the top already and must change nothing.
            select({2, 3});
            QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
            QCOMPARE(names(), QStringLiteral("a c d b"));
            QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
            QCOMPARE(names(), QStringLiteral("c d a b"));
            select({0});
            QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
            QCOMPARE(names(), QStringLiteral("d c a b"));
            // The moved row stays selected, so the keys can go on moving it.
            QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
            QCOMPARE(names(), QStringLiteral("d a c b"));
        } else {
            // The drag is played by sending the events straight to the view, with the data the
            // model itself gives for the selected rows. That data belongs to the caller, and the
            // events only point to it, so it has to outlive them all.
            select({2, 3});
            std::unique_ptr<QMimeData> data(
                queue.mimeData(view->selectionModel()->selectedIndexes()));
            const QRect first = view->visualRect(queue.index(0, 0));
            // One pixel below the top edge of the first row, so the drop lands above that row
            // rather than on it.
            const QPoint where(first.center().x(), first.top() + 1);
            QWidget *target = view->viewport();
            QDragEnterEvent enter(where, Qt::MoveAction, data.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(where, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QVERIFY(move.isAccepted());
            QDropEvent drop(where, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            QVERIFY(drop.isAccepted());
            QCOMPARE(names(), QStringLiteral("c d a b"));
            // Files dropped on the list still join it, at its end.
            QMimeData files;
            // These files are dropped at the same point near the top, where the moved rows went
            // in, and still "e" comes last.
            files.setUrls({QUrl::fromLocalFile(m_env->home.notAVideo("e.mov"))});
            QDragEnterEvent fileEnter(where, Qt::CopyAction, &files, Qt::LeftButton,
                                      Qt::NoModifier);
            QApplication::sendEvent(target, &fileEnter);
            QDropEvent fileDrop(where, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &fileDrop);
            QCOMPARE(names(), QStringLiteral("c d a b e"));
        }
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        // The batch must follow the order on screen, not the order of opening: "d a c b" after the
        // keys, "c d a b e" after the drag.
        QCOMPARE(conversionOrder(), names());
        break;
    }
    case QueueCase::StopAfterThisVideo: {
        const QStringList videos{m_env->home.file("a.mov"), m_env->home.file("b.mov"),
                                 m_env->home.file("c.mov")};
        for (const QString &video : videos)
            QVERIFY(makeClip(video, 1));
        app.window.openVideos(videos);
        auto *stopAfter = app.window.findChild<QPushButton *>(QStringLiteral("StopAfterBtn"));
        // Before a batch runs there is no video to stop after, so the button shows but can't be
        // pressed.
        QVERIFY(stopAfter->isVisible() && !stopAfter->isEnabled());
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(stopAfter->isEnabled());
        // Pressed straight after Start, while the first video is the one converting, so the batch
        // should pause with two videos left.
        QTest::mouseClick(stopAfter, Qt::LeftButton);
        QVERIFY(stopAfter->isChecked());
        QVERIFY(app.waitForFinish());
        QCOMPARE(lastSaid(), QStringLiteral("Done: 1 of 3 videos converted. Waiting: 2 videos; "
                                            "Start goes on with them."));
        // The batch is paused, not over: the next Start goes on from row 1, and its summary counts
        // all three videos, the one from before the pause included.
        QCOMPARE(app.delegate.scheduler()->state(), BatchScheduler::State::Paused);
        QCOMPARE(queue.state(0), VideoQueue::State::Done);
        QCOMPARE(queue.state(1), VideoQueue::State::Waiting);
        QCOMPARE(conversionOrder(), QStringLiteral("a"));
        // The request was for that video only.
        QVERIFY(!stopAfter->isChecked() && !stopAfter->isEnabled());
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        QCOMPARE(lastSaid(), QStringLiteral("Done: 3 of 3 videos converted."));
        QCOMPARE(conversionOrder(), QStringLiteral("a b c"));
        break;
    }
    case QueueCase::BatchBarAfterALastFailure: {
        const QStringList videos{m_env->home.file("a.mov"), m_env->home.file("b.mov"),
                                 m_env->home.file("c.mov")};
        // The first runs long enough for the batch's time left to show (after 2 s of running)
        // on a fast machine too.
        QVERIFY(makeLongClip(videos[0]));
        QVERIFY(makeClip(videos[1], 1));
        QVERIFY(makeClip(videos[2], 3));
        app.window.openVideos(videos);
        // The last row's output appears before its turn, so it fails there, with its duration
        // known.
        const QString taken = m_env->home.file("c.flv");
        // An empty answer means the path was accepted. It has to be set while the file doesn't
        // exist yet; the file is created just after.
        QVERIFY(queue.setOutputPath(2, taken).isEmpty());
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        file.close();
        QList<double> bar;
        QStringList details;
        QObject::connect(&app.delegate, &AppDelegate::logRefreshed, [&] {
            bar.append(app.delegate.progress->doubleValue());
            details.append(app.delegate.progress->detailText());
        });
        // The task bar listens on a connection of its own.
        TaskBar taskBar;
        const QString taskBarName = QStringLiteral("task bar");
        QDBusConnection taskBarBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, taskBarName);
        // Closes the named connection on every way out, including the early return of a failed
        // check.
        const auto leaveBus = qScopeGuard([&] { QDBusConnection::disconnectFromBus(taskBarName); });
        QVERIFY2(taskBarBus.isConnected(),
                 "no session bus: run this case through ctest, which gives it one");
        // The empty service and path match any sender and any object, so only the interface and
        // the signal's name select what is heard.
        QVERIFY(taskBarBus.connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), &taskBar, SLOT(update(QString, QVariantMap))));
        // Started before the click, so the time measured covers all updates of the batch and the
        // limit worked out from it below is not too tight.
        QElapsedTimer batchClock;
        batchClock.start();
        QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
        QVERIFY(app.waitForFinish());
        const qint64 batchMilliseconds = batchClock.elapsed();
        QCOMPARE(queue.state(1), VideoQueue::State::Done);
        QVERIFY2(queue.failureReason(2).contains(QStringLiteral("already exists")),
                 qPrintable(queue.failureReason(2)));
        double seconds[3];
        for (int i = 0; i < 3; ++i)
            seconds[i] = probe(videos[i], QStringLiteral("format=duration")).toDouble();
        // The failed last video counts in the whole but not in the converted part. With lengths of
        // 6, 1 and 3 seconds the share is 100 * 7 / 10 = 70 percent.
        const double share =
            100 * (seconds[0] + seconds[1]) / (seconds[0] + seconds[1] + seconds[2]);
        QVERIFY2(qAbs(app.delegate.progress->doubleValue() - share) < 0.5,
                 qPrintable(QString::number(app.delegate.progress->doubleValue())));
        QVERIFY(app.delegate.progress->text().startsWith(QString::number(share, 'f', 1)));
        // Through the batch the bar only went up, the rows' runs one after another.
        QVERIFY(!bar.isEmpty());
        // Equal neighbours count as sorted, so the bar may stand still but never fall back.
        QVERIFY(std::is_sorted(bar.cbegin(), bar.cend()));
        // The time left is the batch's, never a single video's.
        static const QRegularExpression batchLeft(
            QStringLiteral("^(\\d+:\\d\\d:\\d\\d left in the batch)?$"));
        // An empty text is allowed, as no time left shows at first. The check after the loop makes
        // sure that the text did appear at least once.
        for (const QString &detail : details)
            QVERIFY2(batchLeft.match(detail).hasMatch(), qPrintable(detail));
        QVERIFY2(details.filter(QStringLiteral("left in the batch")).size() > 0,
                 qPrintable(details.join(u'|')));

        // The bus keeps the order of one sender's messages: once a ping sent now has come back,
        // every update sent before has reached the task bar.
        const QDBusMessage pong = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            taskBarBus.baseService(), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        QCOMPARE(pong.type(), QDBusMessage::ReplyMessage);
        // The slot runs from this thread's event loop, which QTRY_VERIFY keeps turning until the
        // update that hides the bar has been recorded.
        QTRY_VERIFY(!taskBar.updates.isEmpty() && !taskBar.updates.last().visible);
        // Only updates with a visible bar are gathered; the closing one, which hides it, is
        // checked by itself at the end.
        QList<double> shown;
        for (const TaskBar::Update &update : std::as_const(taskBar.updates)) {
            QCOMPARE(update.application, QStringLiteral("application://reelpress.desktop"));
            if (update.visible)
                shown.append(update.progress);
        }
        // The entry's bar rose with the batch's, at about two updates a second, and went with its
        // end, at the share that was converted.
        QVERIFY2(shown.size() >= 2 && std::is_sorted(shown.cbegin(), shown.cend()) &&
                     shown.last() > shown.first(),
                 qPrintable(QString::number(shown.size())));
        // The shortest gap allowed between updates is the interval less the early margin. If that
        // came to 400 ms, a batch of 4000 ms could send 10 updates, and 3 more are let through on
        // top.
        QVERIFY2(taskBar.updates.size() <=
                     batchMilliseconds / (LauncherProgress::intervalMilliseconds -
                                          LauncherProgress::earlyMilliseconds) +
                         3,
                 qPrintable(QString::number(taskBar.updates.size())));
        // The entry takes a fraction where the window's bar has percent: a share of 70 must arrive
        // as 0.70, give or take 0.01, in the same update that hides the bar.
        QVERIFY2(qAbs(taskBar.updates.last().progress - share / 100) <= 0.01,
                 qPrintable(QString::number(taskBar.updates.last().progress)));
        break;
    }
    }
}

// The window and its widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestQueueActions)
#include "tst_QueueActions.moc"
