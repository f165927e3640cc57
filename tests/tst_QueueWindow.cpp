/*
 * Drives the application's real main window and checks what a user would meet there: the fields,
 * the list's rows, the buttons, the focus and the window's size. Each case builds its own
 * Application on top of the CaseEnvironment that init() made, whose home folder holds the files
 * and whose answerer records the alerts. Videos come in through open(), which imitates a drop, the
 * file panel or a hand-over, or straight through openVideos(). The checks then read the VideoQueue
 * behind the view. Several widgets are looked up by object name, so renaming one in the window
 * breaks the cases that use it.
 */
#include "TestSupport.h"
#include "batch/VideoQueue.h"
#include "platform/LogView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QUrl>

// The list of videos in the real window: how videos get into it, when it shows, and what its
// actions do.
class TestQueueWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each case and each data row, and cleanup() after it even when a
    // check failed, so no row sees files or alerts left by another.
    void init();
    void cleanup();

    void oneVideoFillsTheFieldAndHidesTheList_data();
    void oneVideoFillsTheFieldAndHidesTheList();
    void severalVideosGoIntoTheList_data();
    void severalVideosGoIntoTheList();
    void rowsAreRemovedAndDoneRowsCleared();
    void theLastWaitingVideoGoesBackToTheFields();
    void aVideoHandedOverKeepsTheOneChosen();
    void anOutputIsChangedInTheList();
    void theOutputFieldNamesTheFolder();
    void tabLeavesTheListAndNewRowsShow();
    void theListAndTheLogShareTheWindow();

private:
    // Empty files under the home folder.
    QStringList files(const QStringList &names) const;
    // Opens the videos the way the case names: "drop", "panel" or "elsewhere".
    bool open(Application &app, const QString &how, const QStringList &paths);

    // Outlives the Application of a case, which is a local of the test function, so the home
    // folder is there for as long as the window is.
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestQueueWindow::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestQueueWindow::cleanup()
{
    m_env.reset();
}

// Returns full paths in the order of the names, so a case can compare them with the rows by index.
// Opening for writing truncates, so a name that already exists ends up empty. A file that cannot
// be created only brings a warning, and the loop goes on.
QStringList TestQueueWindow::files(const QStringList &names) const
{
    QStringList paths;
    for (const QString &name : names) {
        QFile file(m_env->home.file(name));
        if (!file.open(QIODevice::WriteOnly))
            qWarning() << "cannot create" << name;
        paths.append(file.fileName());
    }
    return paths;
}

// Returns false when the panel or its name field does not turn up, or when the drop is refused.
// The hand-over reports nothing back, so for "elsewhere" the caller's own checks must show that it
// worked. A word other than "elsewhere" and "panel" runs as a drop.
bool TestQueueWindow::open(Application &app, const QString &how, const QStringList &paths)
{
    if (how == QLatin1String("elsewhere")) {
        app.window.openVideosFromElsewhere(paths);
        return true;
    }
    if (how == QLatin1String("panel")) {
        QTest::mouseClick(app.delegate.VideoBtn, Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        // The lambda leaves the dialog it found in `dialog`, so the code below works on the same
        // one that the wait saw visible.
        if (!waitFor(
                [&] {
                    dialog = app.window.findChild<QFileDialog *>();
                    return dialog && dialog->isVisible();
                },
                5000))
            return false;
        // Qt's file dialog takes several files in one line as quoted names, such as "a b.mov"
        // "c.mkv". The quotes keep the space in a b.mov from cutting that name in two.
        QStringList quoted;
        for (const QString &path : paths)
            quoted.append(u'"' + QFileInfo(path).fileName() + u'"');
        // Only bare names are typed, so the dialog must first stand in their folder. It is taken
        // from the first path: the list must not be empty, and its files must share one folder.
        dialog->setDirectory(QFileInfo(paths.first()).path());
        // This is the object name inside Qt's own dialog. A native dialog of the platform has no
        // such child, and open() then reports failure.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(paths.size() == 1 ? QFileInfo(paths.first()).fileName() : quoted.join(u' '));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // cast still reaches the file dialog's version, which reads the typed names.
        static_cast<QDialog *>(dialog)->accept();
        return true;
    }
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // A scroll area gets its drags at the viewport, so the events go there and not to the log view
    // itself.
    QWidget *target = app.delegate.LogTextView->viewport();
    const QPoint where = target->rect().center();
    // As in a real drag, the enter event comes before the drop. sendEvent() delivers at once, so
    // the mime data on the stack outlives both events.
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// The second word of each row is what open() tells the three ways apart by, so one set of checks
// covers them all.
void TestQueueWindow::oneVideoFillsTheFieldAndHidesTheList_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("dropped") << "drop";
    QTest::newRow("chosen in the panel") << "panel";
    QTest::newRow("handed over") << "elsewhere";
}

void TestQueueWindow::oneVideoFillsTheFieldAndHidesTheList()
{
    QFETCH(QString, how);
    const QStringList videos = files({"clip.mov"});
    Application app;
    auto *list = app.window.findChild<QWidget *>(QStringLiteral("queueBox"));
    QVERIFY(list && !list->isVisible());
    // Compared again at the end: a list that stays hidden must not make the layout ask for more
    // room after a video has arrived.
    const QSize before = app.window.centralWidget()->sizeHint();
    QVERIFY(open(app, how, videos));
    QCOMPARE(app.delegate.VideoTxt->text(), videos.first());
    // A single video lives in the field alone; it is not also a row of the queue.
    QCOMPARE(app.window.videoQueue()->rowCount(), 0);
    QVERIFY(!list->isVisible());
    QCOMPARE(app.window.centralWidget()->sizeHint(), before);
}

void TestQueueWindow::severalVideosGoIntoTheList_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("dropped") << "drop";
    QTest::newRow("chosen in the panel") << "panel";
    QTest::newRow("handed over") << "elsewhere";
}

void TestQueueWindow::severalVideosGoIntoTheList()
{
    QFETCH(QString, how);
    const QStringList videos = files({"first.mov", "a b.mov", "c.mkv"});
    Application app;
    app.window.useWorkFilesOf(app.delegate);
    // Set up before the videos are opened, or the signal would be missed. Two videos arrive and a
    // third moves over from the field, yet the signal may come only once.
    QSignalSpy shown(&app.window, &MainWindow::queueShownChanged);
    // The video already chosen leads the list, with the output the user named for it.
    app.delegate.VideoTxt->setText(QStringLiteral("~/first.mov"));
    app.delegate.OutputTxt->setText(QStringLiteral("~/mine.flv"));
    // The first video already stands in the field, so only the other two are opened, and three
    // rows must result.
    QVERIFY(open(app, how, videos.mid(1)));

    const VideoQueue *queue = app.window.videoQueue();
    QCOMPARE(queue->rowCount(), 3);
    // The field held "~/first.mov"; the row must hold the full path under the home folder.
    QCOMPARE(queue->videoPath(0), videos[0]);
    QCOMPARE(queue->outputPath(0), m_env->home.file("mine.flv"));
    QCOMPARE(queue->videoPath(1), videos[1]);
    // A video without a named output gets its own base name with .flv in the Videos folder: "a
    // b.mov" becomes "Videos/a b.flv".
    QCOMPARE(queue->outputPath(1), m_env->home.file("Videos/a b.flv"));
    QCOMPARE(queue->outputPath(2), m_env->home.file("Videos/c.flv"));
    // The field's video has become row 0, so the field must no longer name it.
    QVERIFY(app.delegate.VideoTxt->text().isEmpty());
    QVERIFY(app.window.findChild<QWidget *>(QStringLiteral("queueBox"))->isVisible());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first().toBool(), true);

    // Once the list is in use, one more goes into it as well.
    QVERIFY(open(app, how, files({"d.mov"})));
    QCOMPARE(queue->rowCount(), 4);
}

void TestQueueWindow::rowsAreRemovedAndDoneRowsCleared()
{
    Application app;
    VideoQueue *queue = app.window.videoQueue();
    app.window.openVideos(files({"a.mov", "b.mov", "c.mov", "d.mov"}));
    // Sets up the states without running a conversion. markDone() names no row but ends the one
    // marked converting before it, so the order of the calls matters: a.mov is done, b.mov
    // converts, c.mov and d.mov wait.
    queue->markConverting(0);
    queue->markDone(100);
    queue->markConverting(1);
    auto *view = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    auto *remove = app.window.findChild<QPushButton *>(QStringLiteral("RemoveBtn"));
    auto *clearDone = app.window.findChild<QPushButton *>(QStringLiteral("ClearDoneBtn"));
    QVERIFY(view && remove && clearDone);
    // The Select flag adds to what is already selected, so the former selection is cleared first.
    // Otherwise a row chosen for an earlier step would be removed along with the new ones.
    const auto select = [&](std::initializer_list<int> rows) {
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(queue->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    const auto names = [&] {
        QStringList names;
        for (int row = 0; row < queue->rowCount(); ++row)
            names.append(QFileInfo(queue->videoPath(row)).fileName());
        return names.join(u' ');
    };

    // The converting row stays.
    select({1, 2});
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(names(), QStringLiteral("a.mov b.mov d.mov"));
    // Of the two selected rows only c.mov went. It lay below the converting row, whose index
    // therefore stays 1.
    QCOMPARE(queue->convertingRow(), 1);

    // Delete removes rows while the list has the focus, and is a text key in a field.
    app.window.activateWindow();
    // Focus set in an inactive window does not take effect, and the key presses below depend on
    // which widget has it.
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    // Row 2 is d.mov by now. It stays selected while Delete is pressed in the field, where the
    // three rows must remain; the same key in the view then removes it.
    select({2});
    app.delegate.VideoTxt->setFocus();
    QTest::keyClick(app.delegate.VideoTxt, Qt::Key_Delete);
    QCOMPARE(queue->rowCount(), 3);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(names(), QStringLiteral("a.mov b.mov"));

    QTest::mouseClick(clearDone, Qt::LeftButton);
    // Only a.mov was done, so the button takes that row and leaves the converting one.
    QCOMPARE(names(), QStringLiteral("b.mov"));
    // One video left, but it converts in the list: the list stays in sight.
    QVERIFY(app.window.isQueueShown());
}

void TestQueueWindow::theLastWaitingVideoGoesBackToTheFields()
{
    Application app;
    VideoQueue *queue = app.window.videoQueue();
    const QStringList videos = files({"a.mov", "b.mov"});
    app.window.openVideos(videos);
    // An empty result means that the output was accepted. The bare name counts from the Videos
    // folder, as the last check of this case shows.
    QVERIFY(queue->setOutputPath(1, QStringLiteral("mine.flv")).isEmpty());
    QVERIFY(app.window.isQueueShown());
    queue->removeVideos({0});
    // One of two rows was removed, yet the wait is for none: the window takes the last one out
    // itself and puts it into the fields, perhaps only after removeVideos() has returned.
    QVERIFY(waitFor([&] { return queue->rowCount() == 0; }, 5000));
    QVERIFY(!app.window.isQueueShown());
    QCOMPARE(app.delegate.VideoTxt->text(), videos[1]);
    QCOMPARE(app.delegate.OutputTxt->text(), m_env->home.file("Videos/mine.flv"));
}

// One video handed over normally fills the field. Here the field is taken, so both go into the
// list, the chosen one first, and neither is lost.
void TestQueueWindow::aVideoHandedOverKeepsTheOneChosen()
{
    Application app;
    const QStringList videos = files({"chosen.mov", "sent.mov"});
    app.delegate.VideoTxt->setText(videos[0]);
    app.window.openVideosFromElsewhere({videos[1]});
    const VideoQueue *queue = app.window.videoQueue();
    QCOMPARE(queue->rowCount(), 2);
    QCOMPARE(queue->videoPath(0), videos[0]);
    QCOMPARE(queue->videoPath(1), videos[1]);
    QVERIFY(app.window.isQueueShown());
}

void TestQueueWindow::anOutputIsChangedInTheList()
{
    Application app;
    app.window.useWorkFilesOf(app.delegate);
    app.window.openVideos(files({"a.mov", "b.mov"}));
    auto *view = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    const VideoQueue *queue = app.window.videoQueue();
    // Types into the output cell of row 0 as a user would, and returns false when no editor opens.
    // It does not wait for the result, so the callers do.
    const auto type = [&](const QString &text) {
        const QModelIndex cell = queue->index(0, VideoQueue::OutputColumn);
        view->setCurrentIndex(cell);
        view->edit(cell);
        // An earlier editor may still wait for its deletion, hidden.
        QLineEdit *editor = nullptr;
        for (QLineEdit *child : view->viewport()->findChildren<QLineEdit *>()) {
            if (child->isVisible())
                editor = child;
        }
        if (!editor)
            return false;
        // The editor may open with the present output in it; selecting everything makes the typed
        // text replace it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    };

    QVERIFY(type(QStringLiteral("~/temp.wav")));
    // The refusal shows as an alert that names the full path, although "~/temp.wav" was typed. The
    // row must keep the output it had before.
    QVERIFY(waitFor([&] { return !m_env->answerer.seen().isEmpty(); }, 5000));
    const AlertSeen alert = m_env->answerer.seen().first();
    QCOMPARE(alert.text, QStringLiteral("Error"));
    QCOMPARE(alert.informativeText,
             QStringLiteral("The output file is %1, a work file of every run. Please choose "
                            "another output file.")
                 .arg(m_env->home.file("temp.wav")));
    QCOMPARE(queue->outputPath(0), m_env->home.file("Videos/a.flv"));

    // The list commits what was typed from a queued call.
    QVERIFY(type(QStringLiteral("holiday.flv")));
    QVERIFY(waitFor([&] { return queue->outputPath(0) == m_env->home.file("Videos/holiday.flv"); },
                    5000));
    // Still only the alert from the refused name: the good one raised none.
    QCOMPARE(m_env->answerer.seen().size(), 1);
}

void TestQueueWindow::theOutputFieldNamesTheFolder()
{
    Application app;
    // The folder has to exist, so that "~/out" can name a folder. In severalVideosGoIntoTheList()
    // the field held "~/mine.flv" instead, which became the output of the first row.
    QVERIFY(QDir(m_env->home.path()).mkpath(QStringLiteral("out")));
    // Typed before the list shows, it counts once the list is there.
    app.delegate.OutputTxt->setText(QStringLiteral("~/out"));
    app.window.openVideos(files({"a.mov", "b.mov"}));
    const VideoQueue *queue = app.window.videoQueue();
    QCOMPARE(queue->outputPath(0), m_env->home.file("out/a.flv"));
    // Takes the name b.flv in the home folder before the field points there. Setting the field
    // must then move both rows at once: a.flv is free, while b.mov has to step aside to "b
    // (2).flv".
    files({"b.flv"});
    app.delegate.OutputTxt->setText(m_env->home.path());
    QCOMPARE(queue->outputPath(0), m_env->home.file("a.flv"));
    QCOMPARE(queue->outputPath(1), m_env->home.file("b (2).flv"));
}

void TestQueueWindow::tabLeavesTheListAndNewRowsShow()
{
    Application app;
    VideoQueue *queue = app.window.videoQueue();
    app.window.openVideos(files({"a.mov", "b.mov"}));
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    auto *view = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    const auto button = [&](const char *name) {
        return app.window.findChild<QPushButton *>(QLatin1String(name));
    };
    // The walk starts on the button just before the list, so a single Tab must land in the view.
    app.delegate.OutputBtn->setFocus();
    QTest::keyClick(app.delegate.OutputBtn, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view);
    // The arrows move between the rows, and Tab goes on to the buttons after the list.
    view->setCurrentIndex(queue->index(0, 0));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
    QWidget *focused = view;
    QStringList reached;
    // By default a table view uses Tab to step from cell to cell. Three presses that reach three
    // buttons show that the list does not hold the focus.
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        reached.append(focused ? focused->objectName() : QString());
    }
    // Retry is offered only for a failed or stopped row, so Tab passes it by.
    QVERIFY(!button("RetryBtn")->isEnabled());
    QCOMPARE(reached, (QStringList{"RemoveBtn", "ClearDoneBtn", "StartBtn"}));

    QStringList names;
    for (int i = 0; i < 40; ++i)
        names.append(QStringLiteral("clip%1.mov").arg(i));
    app.window.openVideos(files(names));
    // The 40 new rows join the two from before, so the last one has index 41.
    QCOMPARE(queue->rowCount(), 42);
    // Far more rows than the view has room for: the last can lie wholly inside the viewport only
    // if the view has scrolled down to it.
    QVERIFY(waitFor(
        [&] { return view->viewport()->rect().contains(view->visualRect(queue->index(41, 0))); },
        5000));
}

void TestQueueWindow::theListAndTheLogShareTheWindow()
{
    Application app;
    auto *log = app.window.findChild<QPlainTextEdit *>(QStringLiteral("LogTextView"));
    auto *list = app.window.findChild<QTableView *>(QStringLiteral("QueueView"));
    auto *splitter = app.window.findChild<QSplitter *>(QStringLiteral("queueSplitter"));
    QVERIFY(log && list && splitter);
    // The limits below are counted in text lines and table rows, not pixels, so they do not hang
    // on the font or style of the machine.
    const int line = log->fontMetrics().lineSpacing();
    const int row = list->verticalHeader()->defaultSectionSize();
    // Integer division counts whole lines only: with a spacing of 16, a viewport 100 high has 6
    // lines.
    const auto logLines = [&] { return log->viewport()->height() / line; };
    // Runs the event loop for a moment, so that resizes and layout changes are done before
    // anything is measured.
    const auto settle = [] { QTest::qWait(50); };
    QCOMPARE(app.window.size(), QSize(720, 560));
    const int logHeight = log->height();

    // The list brings room of its own: the window grows, and the log keeps its lines.
    app.window.openVideos(files({"a.mov", "b.mov", "c.mov", "d.mov", "e.mov", "f.mov"}));
    settle();
    QVERIFY(list->isVisible());
    QVERIFY2(app.window.height() > 560, qPrintable(QString::number(app.window.height())));
    // The growth must not push the window, frame included, off its screen.
    QVERIFY(app.window.screen()->availableGeometry().contains(app.window.frameGeometry()));
    // One line of leeway is allowed. Below, the six new rows need not all fit, but five must show.
    QVERIFY2(log->height() >= logHeight - line, qPrintable(QString::number(log->height())));
    QVERIFY(list->viewport()->height() >= 5 * row);

    // Dragged as far as it goes, the splitter leaves the log a few lines, and the list a few rows.
    QSplitterHandle *handle = splitter->handle(1);
    // The 2000 pixels used below are far more than the window is high, so each drag ends at a
    // limit. Dragging down squeezes the log, dragging up the list.
    const auto drag = [&](int dy) {
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(0, dy));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(0, dy));
        settle();
    };
    drag(2000);
    QVERIFY2(logLines() >= 6, qPrintable(QString::number(logLines())));
    QVERIFY(list->viewport()->height() > 5 * row);
    drag(-2000);
    QVERIFY2(list->viewport()->height() >= 2 * row,
             qPrintable(QString::number(list->viewport()->height())));
    QVERIFY(logLines() > 6);
    // With one video left the list goes, and gives its room back.
    app.window.videoQueue()->removeVideos({1, 2, 3, 4, 5});
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(app.window.size(), QSize(720, 560));

    // The window can be made smaller and larger; too small for the layout, its contents scroll
    // rather than squeeze the log.
    for (const QSize size : {QSize(480, 360), QSize(780, 700)}) {
        app.window.resize(size);
        settle();
        // A minimum size imposed by the layout would make the window come back larger than the 480
        // by 360 asked for.
        QCOMPARE(app.window.size(), size);
        QVERIFY2(logLines() >= 6, qPrintable(QString::number(logLines())));
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so its meta-object code has to be included
// here, after the class.
QTEST_MAIN(TestQueueWindow)
#include "tst_QueueWindow.moc"
