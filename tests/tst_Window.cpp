/*
 * Works the real window the way a user does, with clicks, keys, drops and file panels, and checks
 * fields, alerts, files and focus. Each case gets a CaseEnvironment with its own home folder and
 * an answerer that records the alerts; an Application made inside the case holds the window and
 * its delegate. Runs are started through the window and waited for, since their results arrive
 * while events are processed. Two helpers watch from outside the window: replacements for a few C
 * library calls that count those made on the main thread, and a notification server on the session
 * bus.
 */
#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/ProgressIndicator.h"
#include "platform/Task.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <dlfcn.h>
#include <optional>
#include <unistd.h>

// Every call made on the main thread that can wait for the disk is counted here, ahead of the C
// library's: a sync waits until the data is written, and a rename or an unlink waits for the
// file system's journal while another program writes. Either can hold the window for a good
// part of a second.
namespace {
// Both counters only ever grow. A case notes the value before a step and looks at the difference
// afterwards.
std::atomic<int> mainThreadSyncs{0};
std::atomic<int> mainThreadRenamesAndUnlinks{0};

// RTLD_NEXT finds the next definition of the name after the one in this program, which is the C
// library's. An ordinary call by name would come straight back to the replacement. The caller has
// to give the right function type, because the cast checks nothing.
template <typename Function> Function realFunction(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void countOnTheMainThread(std::atomic<int> &counter)
{
    // On Linux the main thread's id equals the process id, so calls from worker threads pass
    // uncounted.
    if (::gettid() == ::getpid())
        ++counter;
}
} // namespace

// With C linkage and the library's own name, this definition is found before the C library's, also
// by calls that come from shared libraries such as Qt. The call is passed on with its result
// unchanged, so files are really synced. The real function is looked up once, at the first call.
extern "C" int fsync(int fd)
{
    countOnTheMainThread(mainThreadSyncs);
    static const auto real = realFunction<int (*)(int)>("fsync");
    return real(fd);
}

// Counted together with fsync, since either call makes its caller wait for the data.
extern "C" int fdatasync(int fd)
{
    countOnTheMainThread(mainThreadSyncs);
    static const auto real = realFunction<int (*)(int)>("fdatasync");
    return real(fd);
}

// The count goes up before the call is passed on, so a rename that fails is counted as well.
extern "C" int rename(const char *from, const char *to)
{
    countOnTheMainThread(mainThreadRenamesAndUnlinks);
    static const auto real = realFunction<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

extern "C" int unlink(const char *path)
{
    countOnTheMainThread(mainThreadRenamesAndUnlinks);
    static const auto real = realFunction<int (*)(const char *)>("unlink");
    return real(path);
}

// Stands in for the desktop's notification server and records what it was asked to show.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        QString appName;
        QString summary;
        QString body;
    };
    // In the order of arrival.
    QList<Shown> shown;

public slots:
    // Qt derives the D-Bus signature from the parameter types, so even the unused ones must stay
    // as they are for a Notify call to find this slot. The class info above gives the object the
    // interface name that callers ask for. The id returned is the new length of the list, so the
    // first notification gets 1 and none gets 0.
    uint Notify(const QString &appName, uint, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        shown.append({appName, summary, body});
        return uint(shown.size());
    }
};

class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void launchesIdleWithAReadOnlyLog();
    void everyControlIsNamedForAScreenReader();
    void startRefusesAnEmptyPath_data();
    void startRefusesAnEmptyPath();
    void aSingleBlankPassesTheCheck();
    void aWholeEncodeThroughTheWindow();
    void saveLogWritesTheLogOfTheMomentOfConfirming();
    void aFailedLogSaveIsReported_data();
    void aFailedLogSaveIsReported();
    void cancelledPanelsChangeNothing();
    void aDroppedFileFillsTheVideoField();
    void progressShowsInTheTitleAndTheBar();
    void aRunThatEndsUnseenIsAnnounced_data();
    void aRunThatEndsUnseenIsAnnounced();
    void keysOpenThePanels_data();
    void keysOpenThePanels();
    void keysQuitThroughTheQuitHandler_data();
    void keysQuitThroughTheQuitHandler();
    void spaceTwiceOnStartGivesOneRunAndNoPanel();
    void alertsAreTitledAndWideEnough();
    void panelsStartInUserFoldersAndLeaveNothingBehind_data();
    void panelsStartInUserFoldersAndLeaveNothingBehind();
    void aLeadingTildeMeansTheHomeFolder_data();
    void aLeadingTildeMeansTheHomeFolder();

private:
    QFileDialog *waitForDialog(QWidget &window);

    std::unique_ptr<CaseEnvironment> m_env;
};

// The Application objects are locals of the cases, so the window is gone before cleanup() takes
// the environment away.
void TestWindow::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestWindow::cleanup()
{
    m_env.reset();
}

// Panels open without blocking the caller, so the case looks for one until it is visible, for at
// most five seconds. The result is null when the window has none, and callers check for that. The
// search goes by type alone, so no earlier panel may still be around.
QFileDialog *TestWindow::waitForDialog(QWidget &window)
{
    QFileDialog *dialog = nullptr;
    waitFor(
        [&] {
            dialog = window.findChild<QFileDialog *>();
            return dialog && dialog->isVisible();
        },
        5000);
    return dialog;
}

void TestWindow::launchesIdleWithAReadOnlyLog()
{
    Application app;
    const AppDelegate &d = app.delegate;
    QVERIFY(app.window.isVisible());
    QVERIFY(d.LogTextView->isReadOnly());
    // Checked apart from isReadOnly(), since the two are separate settings of a Qt text view.
    QVERIFY(!d.LogTextView->isUndoRedoEnabled());
    QVERIFY(d.StartBtn->isEnabled());
    QCOMPARE(d.StartBtn->text(), QStringLiteral("Start"));
    QVERIFY(!d.StopBtn->isEnabled());
    QCOMPARE(d.progress->doubleValue(), 0.0);
    QCOMPARE(d.progress->minimum(), 0);
    // In Qt a progress bar with minimum and maximum both at 0 shows a busy animation and not a
    // value.
    QVERIFY(d.progress->maximum() > 0);
    // The paths must lie in the case's own home folder. Otherwise a run would write its work files
    // into the home of whoever runs the tests.
    QCOMPARE(d.homePath, m_env->home.path());
    QCOMPARE(d.tempAacPath, m_env->home.file("temp.m4a"));
    QCOMPARE(d.bashPath, QStringLiteral("/bin/bash"));
    QCOMPARE(d.x264Path, buildResourceDir() + "/x264");
}

void TestWindow::everyControlIsNamedForAScreenReader()
{
    Application app;
    const AppDelegate &d = app.delegate;
    // The list is kept by hand, so a new control is covered only once it is added here.
    const QList<QWidget *> controls{d.StartBtn,
                                    d.StopBtn,
                                    d.SaveLogBtn,
                                    d.VideoBtn,
                                    d.AudioBtn,
                                    d.OutputBtn,
                                    d.InputResolutionCheckBox,
                                    d.VideoTxt,
                                    d.AudioTxt,
                                    d.OutputTxt,
                                    d.AudioBitrateTxt,
                                    d.CrfTxt,
                                    d.WidthTxt,
                                    d.HeightTxt,
                                    d.LogTxt,
                                    d.LogTextView,
                                    d.progress};
    for (QWidget *control : controls) {
        // The pointer is checked first because the next line dereferences it. An unnamed control
        // is reported by its object name.
        QVERIFY(control);
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
}

void TestWindow::startRefusesAnEmptyPath_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("output");
    QTest::newRow("no video, output given") << ""
                                            << "/tmp/out.flv";
    QTest::newRow("video given, no output") << "/tmp/a.mov"
                                            << "";
    QTest::newRow("neither") << ""
                             << "";
}

// One missing path is enough for the refusal, and the same alert serves all three rows.
void TestWindow::startRefusesAnEmptyPath()
{
    QFETCH(QString, video);
    QFETCH(QString, output);
    Application app;
    app.start(video, output);
    // There is no waiting here: the alert has been shown and answered by the time start() returns.
    QCOMPARE(m_env->answerer.seen().size(), 1);
    const AlertSeen alert = m_env->answerer.seen().first();
    QCOMPARE(alert.text, QStringLiteral("Error"));
    QCOMPARE(alert.informativeText, QStringLiteral("Please input correct path! "));
    QCOMPARE(alert.buttons, QStringList{"OK"});
    QVERIFY(app.isIdle());
    // The refusal comes before anything is set up, so there is neither a task nor a script on the
    // disk.
    QVERIFY(!app.delegate.EncodeTask);
    QVERIFY(!QFile::exists(m_env->home.file("encode.sh")));
}

// Only an empty text is refused. A blank counts as a path, so the run starts, writes its script
// and ends with the ordinary finish alert instead of the "Error" one.
void TestWindow::aSingleBlankPassesTheCheck()
{
    Application app;
    // Two different blank names: one and the same would name the video as its own output.
    app.start(QStringLiteral(" "), QStringLiteral("  "));
    QVERIFY(app.isRunning());
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().first().text,
             QStringLiteral("Mission is completed or terminated!"));
    QVERIFY(QFile::exists(m_env->home.file("encode.sh")));
    QVERIFY(app.isIdle());
}

void TestWindow::aWholeEncodeThroughTheWindow()
{
    const QString video = m_env->home.file("holiday clip.mov");
    QVERIFY(makeClip(video, 2));
    Application app;

    QTest::mouseClick(app.delegate.VideoBtn, Qt::LeftButton);
    QFileDialog *open = waitForDialog(app.window);
    QVERIFY(open);
    QCOMPARE(open->fileMode(), QFileDialog::ExistingFiles);
    open->selectFile(video);
    // QFileDialog declares accept() protected while QDialog has it public. Through the base class
    // the call is allowed, and being virtual it still runs the file dialog's own version.
    static_cast<QDialog *>(open)->accept();
    QCOMPARE(app.delegate.VideoTxt->text(), video);

    QTest::mouseClick(app.delegate.OutputBtn, Qt::LeftButton);
    QFileDialog *save = waitForDialog(app.window);
    QVERIFY(save);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(QDir(save->directory()).absolutePath(), m_env->home.file("Videos"));
    // The panel proposes new.flv in Videos, and accepting it without typing takes that name.
    QCOMPARE(save->selectedFiles().value(0), m_env->home.file("Videos/new.flv"));
    static_cast<QDialog *>(save)->accept();
    const QString output = m_env->home.file("Videos/new.flv");
    QCOMPARE(app.delegate.OutputTxt->text(), output);
    // Choosing an output only fills the field; nothing is created before Start.
    QVERIFY(!QFile::exists(output));

    bool runningWhileAlertOpen = false;
    // The answerer calls this while the alert is on the screen. The window still counts the run as
    // running at that point and becomes idle only afterwards, which is why the case waits for
    // isIdle() after the finish.
    m_env->answerer.whileOpen = [&](QMessageBox *) { runningWhileAlertOpen = app.isRunning(); };
    // Noted after the clip is made and the panels are closed, so only what happens from Start on
    // is measured.
    const int syncsBefore = mainThreadSyncs;
    const int renamesAndUnlinksBefore = mainThreadRenamesAndUnlinks;
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.isRunning());
    QVERIFY(app.waitForFinish());
    QVERIFY(waitFor([&] { return app.isIdle(); }, 10000));
    // The work files, written anew for every run, never wait for the disk on the main thread.
    QCOMPARE(mainThreadSyncs - syncsBefore, 0);
    QCOMPARE(mainThreadRenamesAndUnlinks - renamesAndUnlinksBefore, 0);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().last().text,
             QStringLiteral("Mission is completed or terminated!"));
    QCOMPARE(m_env->answerer.seen().last().icon, QMessageBox::Information);
    // OK first, the button that Return and Escape press.
    QCOMPARE(m_env->answerer.seen().last().buttons, (QStringList{"OK", "Open", "Show in Folder"}));
    QVERIFY(runningWhileAlertOpen);
    QVERIFY(app.isIdle());
    // Reads the finished file itself: the picture stream comes first, then the sound.
    QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
    // x264 reported its progress, and the bar followed it.
    QVERIFY(app.highestProgress > 0);
}

// The log goes on growing while the panel is open. What is saved is the text at the moment of
// accepting, so it holds both the part from before the panel and the part added under it.
void TestWindow::saveLogWritesTheLogOfTheMomentOfConfirming()
{
    Application app;
    // Accented and Japanese letters and a bare carriage return are included, because the file must
    // hold the log as UTF-8 with its line ends untouched.
    const QString before = QString::fromUtf8("x264 [info]: caf\u00e9 \u6620\u753b\n[5.0%] a\r");
    app.delegate.refreshLog(before);

    QTest::mouseClick(app.delegate.SaveLogBtn, Qt::LeftButton);
    QFileDialog *save = waitForDialog(app.window);
    QVERIFY(save);
    QCOMPARE(QDir(save->directory()).absolutePath(), m_env->home.file("Desktop"));
    QCOMPARE(save->selectedFiles().value(0), m_env->home.file("Desktop/log.txt"));
    const QString later = QStringLiteral("[9.0%] b\r\r\nend\n");
    app.delegate.refreshLog(later);
    const int syncsBefore = mainThreadSyncs;
    static_cast<QDialog *>(save)->accept();
    // A file the user keeps is on the disk before the save counts as done.
    QVERIFY(mainThreadSyncs > syncsBefore);

    QFile saved(m_env->home.file("Desktop/log.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file is opened without text mode and compared byte for byte, so a changed "\r\r\n" would
    // show.
    QCOMPARE(saved.readAll(), (before + later).toUtf8());
    QVERIFY(m_env->answerer.seen().isEmpty());
}

void TestWindow::aFailedLogSaveIsReported_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("fileSizeLimit"); // 0: none
    // Nobody, not even root, may create a file here.
    QTest::newRow("an unwritable folder") << "/sys/log.txt" << qint64(0);
    // The log is "something" and a line end, 10 bytes, so a limit of 4 bytes makes the write break
    // off part of the way.
    QTest::newRow("a full disk") << "HOME/Desktop/log.txt" << qint64(4);
}

void TestWindow::aFailedLogSaveIsReported()
{
    QFETCH(QString, path);
    QFETCH(qint64, fileSizeLimit);
    path.replace("HOME", m_env->home.path());
    Application app;
    app.delegate.refreshLog(QStringLiteral("something\n"));
    QTest::mouseClick(app.delegate.SaveLogBtn, Qt::LeftButton);
    QFileDialog *save = waitForDialog(app.window);
    QVERIFY(save);
    save->selectFile(path);
    {
        // The limit is set only for the row that asks for one, and it lives no longer than this
        // block, so that it surrounds the save and nothing else.
        std::optional<FileSizeLimit> full;
        if (fileSizeLimit > 0)
            full.emplace(fileSizeLimit);
        static_cast<QDialog *>(save)->accept();
    }
    QVERIFY(waitFor([&] { return !m_env->answerer.seen().isEmpty(); }, 5000));
    QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("The log could not be saved."));
    // The details name the file first, then the reason after a colon.
    QVERIFY(m_env->answerer.seen().first().informativeText.startsWith(path + ": "));
    // Neither the log nor a half-written copy of it is left behind.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList({"log.txt*"}, QDir::Files), QStringList());
    QCOMPARE(m_env->answerer.seen().first().windowTitle, QStringLiteral("Reelpress"));
}

// All four panels are opened and dismissed in turn. The fields hold text beforehand, so a cancel
// that emptied them would be noticed.
void TestWindow::cancelledPanelsChangeNothing()
{
    Application app;
    app.delegate.VideoTxt->setText(QStringLiteral("/v/a.mov"));
    app.delegate.OutputTxt->setText(QStringLiteral("/v/b.flv"));
    app.delegate.refreshLog(QStringLiteral("log\n"));
    for (QPushButton *button : {app.delegate.VideoBtn, app.delegate.AudioBtn,
                                app.delegate.OutputBtn, app.delegate.SaveLogBtn}) {
        QTest::mouseClick(button, Qt::LeftButton);
        QFileDialog *dialog = waitForDialog(app.window);
        QVERIFY(dialog);
        dialog->reject();
        // The old panel must be gone before the next click, or waitForDialog() could return it in
        // place of the new one.
        QVERIFY(waitFor([&] { return !app.window.findChild<QFileDialog *>(); }, 5000));
    }
    QCOMPARE(app.delegate.VideoTxt->text(), QStringLiteral("/v/a.mov"));
    QVERIFY(app.delegate.AudioTxt->text().isEmpty());
    QCOMPARE(app.delegate.OutputTxt->text(), QStringLiteral("/v/b.flv"));
    QVERIFY(!QFile::exists(m_env->home.file("Desktop/log.txt")));
    // An empty folder also rules out a temporary file under another name.
    QVERIFY(QDir(m_env->home.file("Desktop")).isEmpty());
}

void TestWindow::aDroppedFileFillsTheVideoField()
{
    Application app;
    const QString first = m_env->home.file("first clip.mov");
    const QString second = m_env->home.file("second.mov");
    for (const QString &path : {first, second}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    app.delegate.OutputTxt->setText(QStringLiteral("/v/b.flv"));
    // In a Qt scroll area, drops over the content go to the viewport, not to the view around it.
    // The log is a text view with drop handling of its own, so this is the place where a file
    // could end up as text in the log.
    QWidget *target = app.delegate.LogTextView->viewport();
    const QPoint where = target->rect().center();

    // Follows the order of a real drag: the drop is sent only if the enter event was accepted, and
    // the result says whether the drop was taken as well.
    const auto drag = [&](const QMimeData &data) {
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.mov"))});
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(m_env->home.path())});
    // Plain words, a web address and a folder are each turned away, and the video field stays
    // empty.
    for (const QMimeData *refused : {&text, &remote, &folder})
        QVERIFY(!drag(*refused));
    QVERIFY(app.delegate.VideoTxt->text().isEmpty());

    // Several files go into the list instead: tst_QueueWindow.
    QMimeData files;
    // The web address is passed over, which leaves one local file. That counts as a single video,
    // so it goes into the field although two addresses were dropped.
    files.setUrls({QUrl(QStringLiteral("https://example.org/a.mov")), QUrl::fromLocalFile(first)});
    QVERIFY(drag(files));
    QCOMPARE(app.delegate.VideoTxt->text(), first);
    QCOMPARE(app.delegate.OutputTxt->text(), QStringLiteral("/v/b.flv"));
}

void TestWindow::progressShowsInTheTitleAndTheBar()
{
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 4));
    Application app;
    QCOMPARE(app.window.windowTitle(), QStringLiteral("Reelpress"));

    // What the window showed each time the bar's text changed to one with speed and time left,
    // while the title carried the progress (the bar's text keeps a human pace, and the title
    // follows it).
    QStringList titles;
    QStringList barTexts;
    QList<double> values;
    // One value for each refresh of the log, in the order the window showed them; the check for
    // forward movement below relies on that order.
    QObject::connect(&app.delegate, &AppDelegate::logRefreshed,
                     [&] { values.append(app.delegate.progress->doubleValue()); });
    // The en dash appears only in a text with speed and time left, so a bare percentage is
    // skipped, and so is a moment when the title is still the plain name. Both lists grow
    // together, which lets the loop below pair them by index.
    QObject::connect(app.delegate.progress, &ProgressIndicator::textShown, [&] {
        if (!app.delegate.progress->text().contains(u'\u2013') ||
            app.window.windowTitle() == QStringLiteral("Reelpress"))
            return;
        titles.append(app.window.windowTitle());
        barTexts.append(app.delegate.progress->text());
    });
    QString titleUnderAlert;
    bool barTextShownUnderAlert = false;
    // By the time the alert is up, the title must have dropped the progress, while the bar still
    // shows a percentage without speed or time.
    m_env->answerer.whileOpen = [&](QMessageBox *) {
        titleUnderAlert = app.window.windowTitle();
        barTextShownUnderAlert =
            app.delegate.progress->isTextVisible() && app.delegate.progress->text().endsWith(u'%');
    };
    app.start(video, m_env->home.file("out.flv"));
    QVERIFY(app.waitForFinish());

    QVERIFY(!barTexts.isEmpty());
    // A text such as "42.0% – 31.5 fps, 0:00:03 left" matches, with "42.0%" as its first group.
    // The title that goes with it is "42.0% – Reelpress".
    const QRegularExpression barText(
        QStringLiteral("^(\\d+\\.\\d%) \u2013 \\d+\\.\\d+ fps, \\d+:\\d\\d:\\d\\d left$"));
    for (qsizetype i = 0; i < barTexts.size(); ++i) {
        const QRegularExpressionMatch match = barText.match(barTexts[i]);
        QVERIFY2(match.hasMatch(), qPrintable(barTexts[i]));
        QCOMPARE(titles[i], match.captured(1) + QStringLiteral(" \u2013 Reelpress"));
    }
    QCOMPARE(titleUnderAlert, QStringLiteral("Reelpress"));
    QVERIFY(barTextShownUnderAlert);
    QCOMPARE(app.window.windowTitle(), QStringLiteral("Reelpress"));
    // Forward only, and a Done run stands at 100 % until the next Start.
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QVERIFY(m_env->answerer.seen().last().informativeText.startsWith(QStringLiteral("Done: ")));
    QCOMPARE(app.delegate.progress->doubleValue(), 100.0);
    // The text follows the value at its own pace, so it is polled, while the value is compared at
    // once.
    QTRY_COMPARE(app.delegate.progress->text(), QStringLiteral("100.0%"));
    // The video does not exist, but the bar must fall back to 0 at Start, before the run has had a
    // chance to fail.
    app.start(m_env->home.file("missing.mov"), m_env->home.file("out2.flv"));
    QCOMPARE(app.delegate.progress->doubleValue(), 0.0);
    QVERIFY(app.waitForFinish());
}

// A notification is expected only when the window is behind another one and a server is there to
// take it.
void TestWindow::aRunThatEndsUnseenIsAnnounced_data()
{
    QTest::addColumn<bool>("windowInFront");
    QTest::addColumn<bool>("serverRunning");
    QTest::newRow("in front") << true << true;
    QTest::newRow("behind another window") << false << true;
    QTest::newRow("behind, no notification server") << false << false;
}

void TestWindow::aRunThatEndsUnseenIsAnnounced()
{
    QFETCH(bool, windowInFront);
    QFETCH(bool, serverRunning);
    // Without a server, and without a bus at all, the end of a run passes without a word. The
    // offscreen platform's note on every message box is its own.
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints)")));

    NotificationServer server;
    const QString connectionName = QStringLiteral("notification server");
    // No connection of this name exists yet, so this one is unconnected until the server row below
    // replaces it.
    QDBusConnection serverBus(connectionName);
    if (serverRunning) {
        // The server gets a connection of its own, so calls from the window travel over the bus as
        // they would to another program.
        serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        QVERIFY2(serverBus.isConnected(),
                 "no session bus: run this case through ctest, which gives it one");
        // The object is registered before the service name is taken, so whoever finds the name
        // also finds the object behind it.
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // A failing check returns early, and the guard disconnects all the same. That gives up the
    // service name, so the next row does not find a server it was not meant to have.
    const auto stopServer = qScopeGuard([&] {
        if (serverRunning)
            QDBusConnection::disconnectFromBus(connectionName);
    });

    Application app;
    QWidget other;
    // Both windows are shown; only the one to be active differs between the rows.
    QWidget &front = windowInFront ? static_cast<QWidget &>(app.window) : other;
    other.show();
    front.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&front));

    app.start(QStringLiteral(" "), QStringLiteral("  "));
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().size(), 1);
    const AlertSeen alert = m_env->answerer.seen().first();
    // With no server there is nothing to look at. The row has passed if the run ended with its
    // alert and without a warning.
    if (!serverRunning)
        return;
    // The bus keeps the order of one sender's messages, so once a ping sent after the finish has
    // come back, a notification sent at the finish has reached the server.
    const QDBusMessage pong = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        serverBus.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
        QStringLiteral("Ping")));
    QCOMPARE(pong.type(), QDBusMessage::ReplyMessage);
    // Qt runs the slot for an incoming call from the event loop, so a Notify that has arrived may
    // not have been recorded before this.
    QCoreApplication::processEvents();
    if (windowInFront) {
        QVERIFY(server.shown.isEmpty());
        return;
    }
    QCOMPARE(server.shown.size(), 1);
    QCOMPARE(server.shown.first().appName, QStringLiteral("Reelpress"));
    // The notification repeats the alert's title text and details word for word.
    QCOMPARE(server.shown.first().summary, alert.text);
    QCOMPARE(server.shown.first().body, alert.informativeText);
    QVERIFY(alert.informativeText.startsWith(QStringLiteral("Failed: ")));
}

void TestWindow::keysOpenThePanels_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("acceptMode");
    QTest::addColumn<QString>("proposed"); // empty: no name proposed
    QTest::newRow("Ctrl+O chooses the video")
        << QKeySequence(Qt::CTRL | Qt::Key_O) << int(QFileDialog::AcceptOpen) << "";
    QTest::newRow("Ctrl+S saves the log")
        << QKeySequence(Qt::CTRL | Qt::Key_S) << int(QFileDialog::AcceptSave) << "Desktop/log.txt";
}

void TestWindow::keysOpenThePanels()
{
    QFETCH(QKeySequence, keys);
    QFETCH(int, acceptMode);
    QFETCH(QString, proposed);
    const QString video = m_env->home.file("clip.mov");
    // The temporary QFile is closed at once and leaves an empty file behind. The panel accepts
    // only existing files, so the typed path has to be real.
    QVERIFY(QFile(video).open(QIODevice::WriteOnly));
    Application app;
    app.delegate.refreshLog(QStringLiteral("log\n"));
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));

    // The keys are sent to the native window handle, so they pass through Qt's shortcut handling
    // like a real key press.
    QTest::keySequence(app.window.windowHandle(), keys);
    QFileDialog *dialog = waitForDialog(app.window);
    QVERIFY(dialog);
    QCOMPARE(int(dialog->acceptMode()), acceptMode);
    if (proposed.isEmpty()) {
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Typed, as the dialog's name field has the focus.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The typing below only shows something if the field already has the focus, as it would
        // for a user who goes straight from Ctrl+O to a name.
        QVERIFY(name && name->hasFocus());
        QTest::keyClicks(name, video);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(app.delegate.VideoTxt->text(), video);
    } else {
        QCOMPARE(dialog->selectedFiles().value(0), m_env->home.file(proposed));
        static_cast<QDialog *>(dialog)->accept();
        // The log is written within accept(), so no wait is needed.
        QVERIFY(QFile::exists(m_env->home.file(proposed)));
    }
}

void TestWindow::keysQuitThroughTheQuitHandler_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Ctrl+Q quits") << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("Ctrl+W closes the window") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestWindow::keysQuitThroughTheQuitHandler()
{
    QFETCH(QKeySequence, keys);
    Application app;
    // A run, so the quit handler has work files to remove.
    app.start(QStringLiteral(" "), QStringLiteral("  "));
    QVERIFY(app.waitForFinish());
    // The blank paths give the run nothing to convert, so the case makes temp.wav itself for the
    // quit handler to find.
    QFile wav(m_env->home.file("temp.wav"));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.close();
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));

    // The keys are pressed inside the event loop, and the result is its exit code. The check thus
    // covers the way out of the program and not just a closed window.
    QCOMPARE(app.runUntilQuit([&] { QTest::keySequence(app.window.windowHandle(), keys); }, 10000),
             0);
    QVERIFY(!app.window.isVisible());
    QVERIFY(!QFile::exists(m_env->home.file("temp.wav")));
    // Idle, so nothing was asked: the one alert is the run's.
    QCOMPARE(m_env->answerer.seen().size(), 1);
}

// A double press of Space must not start a second run or open the log panel. Starting disables the
// focused Start button, and the focus has to go to a place where the second press does no harm.
void TestWindow::spaceTwiceOnStartGivesOneRunAndNoPanel()
{
    const QString video = m_env->home.file("clip.mov");
    QVERIFY(makeClip(video, 1));
    Application app;
    app.delegate.VideoTxt->setText(video);
    app.delegate.OutputTxt->setText(m_env->home.file("out.flv"));
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    app.delegate.StartBtn->setFocus();

    QList<QWidget *> focused;
    // Every stop of the focus is recorded, because looking only at its final place would miss a
    // short visit to another button.
    const auto noteFocus = QObject::connect(qApp, &QApplication::focusChanged,
                                            [&](QWidget *, QWidget *now) { focused.append(now); });
    QTest::keyClick(app.window.windowHandle(), Qt::Key_Space);
    QVERIFY(app.isRunning());
    QCOMPARE(app.window.focusWidget(), app.delegate.StopBtn);
    // Had the focus passed through Save Log, a quick second press could have opened its panel.
    QVERIFY(!focused.contains(app.delegate.SaveLogBtn));
    QObject::disconnect(noteFocus);
    const Task *run = app.delegate.EncodeTask;

    // The second press lands on Stop.
    QTest::keyClick(app.window.windowHandle(), Qt::Key_Space);
    QVERIFY(!app.window.findChild<QFileDialog *>());
    QVERIFY(app.waitForFinish());
    // The same task object and a single finish show that the second press ended the first run and
    // began no other.
    QCOMPARE(app.delegate.EncodeTask, run);
    QCOMPARE(app.finishes, 1);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QVERIFY(m_env->answerer.seen().first().informativeText.startsWith(QStringLiteral("Stopped: ")));
    // With the run over, the focus returns to Start, so the keyboard can begin the next one.
    QCOMPARE(app.window.focusWidget(), app.delegate.StartBtn);
}

void TestWindow::alertsAreTitledAndWideEnough()
{
    Application app;
    bool readable = false;
    m_env->answerer.whileOpen = [&](QMessageBox *box) {
        // This is the object name Qt itself gives to the label with the details. If it is not
        // found, readable stays false and the case fails.
        const auto *informative =
            box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!informative)
            return;
        const QFontMetrics metrics(informative->font());
        QFont titleFont = box->font();
        titleFont.setBold(true);
        // The title bar holds the title in bold beside a close, a maximise and a minimise button,
        // each about two lines of text wide, on either side of a centred title.
        const int titleBar = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) +
                             2 * 3 * 2 * metrics.height();
        // The details must also fit on one line: the label is at least as wide as its whole text.
        readable = box->width() >= titleBar && informative->contentsRect().width() >=
                                                   metrics.horizontalAdvance(informative->text());
    };
    app.start(QString(), QString());
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().first().windowTitle, QStringLiteral("Reelpress"));
    QVERIFY(readable);

    // The widths are checked for the short error alert only. For the finish alert the title alone
    // is compared.
    m_env->answerer.whileOpen = nullptr;
    app.start(QStringLiteral(" "), QStringLiteral("  "));
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().last().windowTitle, QStringLiteral("Reelpress"));
}

void TestWindow::panelsStartInUserFoldersAndLeaveNothingBehind_data()
{
    QTest::addColumn<bool>("foldersExist");
    QTest::newRow("Videos and Desktop exist") << true;
    QTest::newRow("neither exists") << false;
}

// First each panel is opened and cancelled to see where it begins, then confirmed in a new folder
// and opened again. At the end the home folder must look as it did before.
void TestWindow::panelsStartInUserFoldersAndLeaveNothingBehind()
{
    QFETCH(bool, foldersExist);
    QDir home(m_env->home.path());
    if (!foldersExist) {
        // rmdir() removes only an empty folder, so this also shows that the environment puts
        // nothing into it.
        QVERIFY(home.rmdir(QStringLiteral("Videos")));
        QVERIFY(home.rmdir(QStringLiteral("Desktop")));
    }
    // Without its usual folder, a panel falls back to the home folder.
    const QString output = foldersExist ? m_env->home.file("Videos") : m_env->home.path();
    const QString log = foldersExist ? m_env->home.file("Desktop") : m_env->home.path();
    {
        // The window lives in a block of its own, so whatever it might write while closing is in
        // place before the home folder is listed.
        Application app;
        // The empty folder for the video panel means that its starting place is not checked.
        for (auto [button, folder] :
             {std::pair{app.delegate.OutputBtn, output}, std::pair{app.delegate.SaveLogBtn, log},
              std::pair{app.delegate.VideoBtn, QString()}}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QFileDialog *dialog = waitForDialog(app.window);
            QVERIFY(dialog);
            if (!folder.isEmpty())
                QCOMPARE(QDir(dialog->directory()).absolutePath(), folder);
            // A QPointer becomes null when its object is deleted, so the wait proves that the
            // panel is really gone and not merely hidden.
            QPointer<QFileDialog> gone(dialog);
            dialog->reject();
            QVERIFY(waitFor([&] { return gone.isNull(); }, 5000));
        }
        // Once confirmed in a folder, each panel starts there again for the rest of the run,
        // each in its own.
        QTemporaryDir elsewhere;
        for (QPushButton *button : {app.delegate.VideoBtn, app.delegate.AudioBtn,
                                    app.delegate.OutputBtn, app.delegate.SaveLogBtn}) {
            // Each button gets a folder named after itself. If two panels shared one memory, the
            // second round would find the wrong folder.
            const QString folder = elsewhere.filePath(button->objectName());
            QVERIFY(QDir().mkpath(folder));
            QFile chosen(folder + QStringLiteral("/chosen.mov"));
            QVERIFY(chosen.open(QIODevice::WriteOnly));
            chosen.close();
            // The first turn confirms in the new folder; the second only opens the panel, looks
            // where it stands and cancels.
            for (const bool confirm : {true, false}) {
                QTest::mouseClick(button, Qt::LeftButton);
                QFileDialog *dialog = waitForDialog(app.window);
                QVERIFY(dialog);
                QPointer<QFileDialog> gone(dialog);
                if (confirm) {
                    dialog->setDirectory(folder);
                    dialog->selectFile(folder + QStringLiteral("/new.flv"));
                    // A panel that opens files needs one that exists, so its selection is changed
                    // from new.flv to chosen.mov.
                    if (dialog->acceptMode() == QFileDialog::AcceptOpen)
                        dialog->selectFile(chosen.fileName());
                    // Calling by name also gets round the protected access to accept(), since Qt
                    // looks the slot up at run time.
                    QMetaObject::invokeMethod(dialog, "accept");
                } else {
                    QCOMPARE(QDir(dialog->directory()).absolutePath(), folder);
                    dialog->reject();
                }
                QVERIFY(waitFor([&] { return gone.isNull(); }, 5000));
            }
        }
    }
    QStringList left;
    // Hidden entries are included, and so are system ones, among which Qt counts broken links, so
    // a dot file or a stray link would be listed too.
    QDirIterator it(home.path(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        left.append(home.relativeFilePath(it.next()));
    left.sort();
    QCOMPARE(left, foldersExist ? QStringList({"Desktop", "Videos"}) : QStringList());
}

void TestWindow::aLeadingTildeMeansTheHomeFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read"); // with HOME for the home folder
    // Only "~/" at the very start is replaced. A name in which the tilde stands alone, belongs to
    // another word, comes later or follows a blank is taken literally and gets "./" in front.
    QTest::newRow("leading ~/") << "~/clip.mov"
                                << "HOME/clip.mov";
    // The rest stay relative names, which reach the programs as files of the working folder.
    QTest::newRow("~ alone") << "~"
                             << "./~";
    QTest::newRow("another user's folder") << "~other/clip.mov"
                                           << "./~other/clip.mov";
    QTest::newRow("~ inside") << "clips/~/clip.mov"
                              << "./clips/~/clip.mov";
    QTest::newRow("after a blank") << " ~/clip.mov"
                                   << "./ ~/clip.mov";
}

void TestWindow::aLeadingTildeMeansTheHomeFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, read);
    // The home folder differs from case to case, so the expected text gets its real path only
    // here.
    read.replace(QStringLiteral("HOME"), m_env->home.path());
    Application app;
    app.start(typed, QStringLiteral("~/out.flv"));
    // None of these videos exists. The script is written all the same, and it is the only thing
    // looked at.
    QVERIFY(app.waitForFinish());
    QFile script(m_env->home.file("encode.sh"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(script.readAll()).split(u'\n');
    // The quotes are part of the comparison, so the whole path is checked: " ~/clip.mov" must keep
    // its leading blank inside them.
    QVERIFY2(lines.value(0).contains(QStringLiteral(" -i \"%1\" ").arg(read)),
             qPrintable(lines.value(0)));
    // The output was typed with "~/" as well, and the fourth line of the script must end with the
    // full path.
    QVERIFY2(lines.value(3).endsWith(QStringLiteral(" \"%1/out.flv\"").arg(m_env->home.path())),
             qPrintable(lines.value(3)));
}

// Runs on a QApplication, which widgets need, unlike the test of the list alone.
QTEST_MAIN(TestWindow)
#include "tst_Window.moc"
