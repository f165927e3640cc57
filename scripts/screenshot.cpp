// Saves a picture of the real window partway through an encode, with its title, and the alert
// that the same encode ends with. The offscreen platform draws no window frames, so each
// picture gets a plain title bar holding the window's real title.
// Usage: reelpress_screenshot [PNG]   (default: docs/screenshot.png in the source tree)
#include "AppDelegate.h"
#include "MainWindow.h"
#include "platform/ApplicationRunner.h"
#include "platform/LogView.h"
#include "platform/ProgressIndicator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "reelpress_screenshot: %s\n", qPrintable(message));
    return 1;
}

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Noise keeps x264 busy long enough for its progress lines to step through the middle.
bool makeClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin",  "-hide_banner",
                  "-loglevel", "error",
                  "-f",        "lavfi",
                  "-i",        "testsrc2=size=320x240:rate=25,noise=alls=30:allf=t",
                  "-f",        "lavfi",
                  "-i",        "sine=frequency=440:sample_rate=44100",
                  "-t",        "6",
                  "-pix_fmt",  "yuv420p",
                  "-c:v",      "mpeg4",
                  "-q:v",      "5",
                  "-c:a",      "pcm_s16le",
                  "-y",        path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// The picture of a window under a title bar showing the window's title.
QPixmap framed(QWidget &window, const QPixmap &content)
{
    QFont font = window.font();
    font.setBold(true);
    const int barHeight = QFontMetrics(font).height() * 2;
    QPixmap picture(content.width() + 2, content.height() + barHeight + 1);
    const QPalette palette = window.palette();
    picture.fill(palette.color(QPalette::Dark));
    QPainter painter(&picture);
    painter.fillRect(1, 0, content.width(), barHeight, palette.color(QPalette::Button));
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawText(QRect(1, 0, content.width(), barHeight), Qt::AlignCenter,
                     window.windowTitle());
    painter.drawPixmap(1, barHeight, content);
    return picture;
}

} // namespace

int main(int argc, char *argv[])
{
    // The job writes its script and work files into the home folder; Qt reads these at start.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/Reelpress-XXXXXX"));
    if (!home.isValid())
        return fail(QStringLiteral("cannot create a home folder"));
    const auto setFolder = [&home](const char *variable, const QString &name) {
        const QString path = home.filePath(name);
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    };
    qputenv("HOME", QFile::encodeName(home.path()));
    setFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
    setFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
    setFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
    setFolder("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(home.path()).mkpath(QStringLiteral("Videos"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelpress"));
    QApplication::setDesktopFileName(QStringLiteral("reelpress"));

    const QString target =
        QFileInfo(argc > 1 ? QString::fromLocal8Bit(argv[1])
                           : QStringLiteral(REELPRESS_SOURCE_DIR "/docs/screenshot.png"))
            .absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(target).path()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(target));
    const QString clip = home.filePath(QStringLiteral("Videos/holiday.mov"));
    if (!makeClip(clip))
        return fail(QStringLiteral("ffmpeg could not make the clip"));

    MainWindow window;
    AppDelegate delegate;
    window.connectTo(delegate);
    ApplicationRunner runner(window, delegate);
    runner.launch();

    // Every alert is answered, so an early end of the run cannot block the steps below. The
    // first one is pictured as it was shown.
    QStringList alerts;
    QPixmap alertPicture;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        alerts.append(box->informativeText());
        if (alertPicture.isNull())
            alertPicture = framed(*box, box->grab());
        box->buttons().first()->click();
    });
    answerer.start(20);
    int finishes = 0;
    QObject::connect(&delegate, &AppDelegate::encodingFinished, [&finishes] { ++finishes; });

    // Taken straight after the chunk that moved the bar and gave the speed and time left, so the
    // picture shows what it did.
    QPixmap picture;
    QObject::connect(&delegate, &AppDelegate::logRefreshed, [&] {
        const double value = delegate.progress->doubleValue();
        if (picture.isNull() && value >= 30 && value <= 80 &&
            !delegate.progress->detailText().isEmpty() &&
            delegate.LogTextView->string().contains(QStringLiteral("x264 [")))
            picture = framed(window, window.grab());
    });

    const QString output = home.filePath(QStringLiteral("Videos/holiday.flv"));
    delegate.VideoTxt->setText(clip);
    delegate.OutputTxt->setText(output);
    delegate.Start();
    if (!waitFor([&] { return finishes > 0; }, 120000))
        return fail(QStringLiteral("the job did not end"));
    if (picture.isNull())
        return fail(QStringLiteral("the run ended before the bar reached 30 to 80 %; alerts: %1")
                        .arg(alerts.join(QStringLiteral(" | "))));
    if (alerts.size() != 1 || !alerts.first().startsWith(QStringLiteral("Done: ")))
        return fail(QStringLiteral("the run did not end with Done; alerts: %1")
                        .arg(alerts.join(QStringLiteral(" | "))));

    // The alert over the lower part of the window, where a modal alert would stand.
    QPainter painter(&picture);
    painter.drawPixmap((picture.width() - alertPicture.width()) / 2,
                       picture.height() - alertPicture.height() - picture.height() / 8,
                       alertPicture);
    painter.end();
    if (!picture.save(target, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(target));
    std::printf("%s\n", qPrintable(target));

    QTimer::singleShot(0, &window, &QWidget::close);
    return runner.exec();
}
