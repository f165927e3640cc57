// Saves a picture of the real window partway through an encode, with its title, and the alert
// that the same encode ends with; with --batch, the window partway through a batch of four
// videos, the first done, the second converting and two waiting. The offscreen platform draws
// no window frames, so each picture gets a plain title bar holding the window's real title.
// Usage: reelpress_screenshot [--batch] [PNG]
//        (default: docs/screenshot.png, or docs/screenshot-batch.png, in the source tree)
#include "batch/VideoQueue.h"
#include "platform/ApplicationRunner.h"
#include "platform/LogView.h"
#include "platform/ProgressIndicator.h"
#include "window/AppDelegate.h"
#include "window/MainWindow.h"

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

// With noise, x264 is busy long enough for its progress lines to step through the middle.
bool makeClip(const QString &path, int seconds = 6, bool noisy = true)
{
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin",
                  "-hide_banner",
                  "-loglevel",
                  "error",
                  "-f",
                  "lavfi",
                  "-i",
                  noisy ? "testsrc2=size=320x240:rate=25,noise=alls=30:allf=t"
                        : "testsrc2=size=320x240:rate=25",
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=frequency=440:sample_rate=44100",
                  "-t",
                  QString::number(seconds),
                  "-pix_fmt",
                  "yuv420p",
                  "-c:v",
                  "mpeg4",
                  "-q:v",
                  "5",
                  "-c:a",
                  "pcm_s16le",
                  "-y",
                  path});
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

    QStringList arguments = QApplication::arguments().mid(1);
    const bool batch = arguments.removeAll(QStringLiteral("--batch")) > 0;
    const QString target =
        QFileInfo(!arguments.isEmpty() ? arguments.first()
                  : batch ? QStringLiteral(REELPRESS_SOURCE_DIR "/docs/screenshot-batch.png")
                          : QStringLiteral(REELPRESS_SOURCE_DIR "/docs/screenshot.png"))
            .absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(target).path()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(target));
    // In a batch the second video is pictured while it converts; the others are short.
    const QStringList names =
        batch ? QStringList{"beach", "holiday", "party", "picnic"} : QStringList{"holiday"};
    QStringList clips;
    for (const QString &name : names) {
        clips.append(home.filePath(QStringLiteral("Videos/%1.mov").arg(name)));
        const bool pictured = name == QStringLiteral("holiday");
        if (!makeClip(clips.last(), pictured ? 6 : 2, pictured))
            return fail(QStringLiteral("ffmpeg could not make the clips"));
    }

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
    QObject::connect(&delegate, &AppDelegate::becameIdle, [&finishes] { ++finishes; });

    // Taken straight after the chunk that moved the bar and gave the speed and time left, so the
    // picture shows what it did; in a batch, while the second video converts.
    QPixmap picture;
    const VideoQueue &queue = *window.videoQueue();
    QObject::connect(&delegate, &AppDelegate::logRefreshed, [&] {
        const double value = delegate.progress->doubleValue();
        const QString log = delegate.LogTextView->string();
        const QString thisRun = log.mid(std::max<qsizetype>(0, log.lastIndexOf(u"=== ")));
        if (picture.isNull() && value >= (batch ? 40 : 30) && value <= (batch ? 70 : 80) &&
            !delegate.progress->detailText().isEmpty() &&
            thisRun.contains(QStringLiteral("x264 [")) &&
            (!batch || (queue.convertingRow() == 1 && queue.state(0) == VideoQueue::State::Done)))
            picture = framed(window, window.grab());
    });

    if (batch) {
        window.openVideos(clips);
        if (queue.rowCount() != clips.size())
            return fail(QStringLiteral("the list holds %1 videos, not %2")
                            .arg(queue.rowCount())
                            .arg(clips.size()));
    } else {
        delegate.VideoTxt->setText(clips.first());
        delegate.OutputTxt->setText(home.filePath(QStringLiteral("Videos/holiday.flv")));
    }
    delegate.Start();
    if (!waitFor([&] { return finishes > 0; }, 240000))
        return fail(QStringLiteral("the job did not end"));
    if (picture.isNull())
        return fail(QStringLiteral("the run ended before the bar reached the middle; alerts: %1")
                        .arg(alerts.join(QStringLiteral(" | "))));
    const QString done = batch
                             ? QStringLiteral("Done: %1 of %1 videos converted.").arg(clips.size())
                             : QStringLiteral("Done: ");
    if (alerts.size() != 1 || !alerts.first().startsWith(done))
        return fail(QStringLiteral("the job did not end with %1; alerts: %2")
                        .arg(done, alerts.join(QStringLiteral(" | "))));

    // The alert over the lower part of the window, where a modal alert would stand.
    if (!batch) {
        QPainter painter(&picture);
        painter.drawPixmap((picture.width() - alertPicture.width()) / 2,
                           picture.height() - alertPicture.height() - picture.height() / 8,
                           alertPicture);
    }
    if (!picture.save(target, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(target));
    std::printf("%s\n", qPrintable(target));

    QTimer::singleShot(0, &window, &QWidget::close);
    return runner.exec();
}
