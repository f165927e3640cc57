#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/ProgressIndicator.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <optional>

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

private:
    QFileDialog *waitForDialog(QWidget &window);

    std::unique_ptr<CaseEnvironment> m_env;
};

void TestWindow::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestWindow::cleanup()
{
    m_env.reset();
}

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
    QVERIFY(!d.LogTextView->isUndoRedoEnabled());
    QVERIFY(!d.LogTextView->isContinuousSpellCheckingEnabled());
    QVERIFY(!d.LogTextView->isGrammarCheckingEnabled());
    QVERIFY(d.StartBtn->isEnabled());
    QCOMPARE(d.StartBtn->text(), QStringLiteral("Start"));
    QVERIFY(!d.StopBtn->isEnabled());
    QCOMPARE(d.progress->doubleValue(), 0.0);
    QCOMPARE(d.progress->minimum(), 0);
    QVERIFY(d.progress->maximum() > 0);
    QCOMPARE(d.homePath, m_env->home.path());
    QCOMPARE(d.tempAacPath, m_env->home.file("temp.m4a"));
    QCOMPARE(d.bashPath, QStringLiteral("/bin/bash"));
    QCOMPARE(d.x264Path, buildResourceDir() + "/x264");
}

void TestWindow::everyControlIsNamedForAScreenReader()
{
    Application app;
    const AppDelegate &d = app.delegate;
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

void TestWindow::startRefusesAnEmptyPath()
{
    QFETCH(QString, video);
    QFETCH(QString, output);
    Application app;
    app.start(video, output);
    QCOMPARE(m_env->answerer.seen().size(), 1);
    const AlertSeen alert = m_env->answerer.seen().first();
    QCOMPARE(alert.text, QStringLiteral("Error"));
    QCOMPARE(alert.informativeText, QStringLiteral("Please input correct path! "));
    QCOMPARE(alert.buttons, QStringList{"OK"});
    QVERIFY(app.isIdle());
    QVERIFY(!app.delegate.EncodeTask);
    QVERIFY(!QFile::exists(m_env->home.file("encode.sh")));
}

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
    QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    open->selectFile(video);
    static_cast<QDialog *>(open)->accept();
    QCOMPARE(app.delegate.VideoTxt->text(), video);

    QTest::mouseClick(app.delegate.OutputBtn, Qt::LeftButton);
    QFileDialog *save = waitForDialog(app.window);
    QVERIFY(save);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(QDir(save->directory()).absolutePath(), m_env->home.file("Videos"));
    QCOMPARE(save->selectedFiles().value(0), m_env->home.file("Videos/new.flv"));
    static_cast<QDialog *>(save)->accept();
    const QString output = m_env->home.file("Videos/new.flv");
    QCOMPARE(app.delegate.OutputTxt->text(), output);
    QVERIFY(!QFile::exists(output));

    bool runningWhileAlertOpen = false;
    m_env->answerer.whileOpen = [&](QMessageBox *) { runningWhileAlertOpen = app.isRunning(); };
    QTest::mouseClick(app.delegate.StartBtn, Qt::LeftButton);
    QVERIFY(app.isRunning());
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().size(), 1);
    QCOMPARE(m_env->answerer.seen().last().text,
             QStringLiteral("Mission is completed or terminated!"));
    QCOMPARE(m_env->answerer.seen().last().icon, QMessageBox::Information);
    QCOMPARE(m_env->answerer.seen().last().buttons, QStringList{"OK"});
    QVERIFY(runningWhileAlertOpen);
    QVERIFY(app.isIdle());
    QCOMPARE(streamCodecs(output), (QStringList{"h264", "aac"}));
    // x264 reported its progress, and the bar followed it.
    QVERIFY(app.highestProgress > 0);
}

void TestWindow::saveLogWritesTheLogOfTheMomentOfConfirming()
{
    Application app;
    const QString before = QString::fromUtf8("x264 [info]: caf\u00e9 \u6620\u753b\n[5.0%] a\r");
    app.delegate.refreshLog(before);

    QTest::mouseClick(app.delegate.SaveLogBtn, Qt::LeftButton);
    QFileDialog *save = waitForDialog(app.window);
    QVERIFY(save);
    QCOMPARE(QDir(save->directory()).absolutePath(), m_env->home.file("Desktop"));
    QCOMPARE(save->selectedFiles().value(0), m_env->home.file("Desktop/log.txt"));
    const QString later = QStringLiteral("[9.0%] b\r\r\nend\n");
    app.delegate.refreshLog(later);
    static_cast<QDialog *>(save)->accept();

    QFile saved(m_env->home.file("Desktop/log.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), (before + later).toUtf8());
    QVERIFY(m_env->answerer.seen().isEmpty());
}

void TestWindow::aFailedLogSaveIsReported_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("fileSizeLimit"); // 0: none
    // Nobody, not even root, may create a file here.
    QTest::newRow("an unwritable folder") << "/sys/log.txt" << qint64(0);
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
        std::optional<FileSizeLimit> full;
        if (fileSizeLimit > 0)
            full.emplace(fileSizeLimit);
        static_cast<QDialog *>(save)->accept();
    }
    QVERIFY(waitFor([&] { return !m_env->answerer.seen().isEmpty(); }, 5000));
    QCOMPARE(m_env->answerer.seen().first().text, QStringLiteral("The log could not be saved."));
    QVERIFY(m_env->answerer.seen().first().informativeText.startsWith(path + ": "));
    // Neither the log nor a half-written copy of it is left behind.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList({"log.txt*"}, QDir::Files), QStringList());
}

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
        QVERIFY(waitFor([&] { return !app.window.findChild<QFileDialog *>(); }, 5000));
    }
    QCOMPARE(app.delegate.VideoTxt->text(), QStringLiteral("/v/a.mov"));
    QVERIFY(app.delegate.AudioTxt->text().isEmpty());
    QCOMPARE(app.delegate.OutputTxt->text(), QStringLiteral("/v/b.flv"));
    QVERIFY(!QFile::exists(m_env->home.file("Desktop/log.txt")));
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
    QWidget *target = app.delegate.LogTextView->viewport();
    const QPoint where = target->rect().center();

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
    for (const QMimeData *refused : {&text, &remote, &folder})
        QVERIFY(!drag(*refused));
    QVERIFY(app.delegate.VideoTxt->text().isEmpty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    QVERIFY(drag(files));
    QCOMPARE(app.delegate.VideoTxt->text(), first);
    QCOMPARE(app.delegate.OutputTxt->text(), QStringLiteral("/v/b.flv"));
}

QTEST_MAIN(TestWindow)
#include "tst_Window.moc"
