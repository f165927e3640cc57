#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/Paths.h"
#include "platform/ProgressIndicator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>

TestHome::TestHome() : m_oldHome(qgetenv("HOME"))
{
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + "/.cache").toLocal8Bit());
    qunsetenv("XDG_VIDEOS_DIR");
    qunsetenv("XDG_DESKTOP_DIR");
    QDir(m_dir.path()).mkpath(QStringLiteral("Videos"));
    QDir(m_dir.path()).mkpath(QStringLiteral("Desktop"));
}

TestHome::~TestHome()
{
    qputenv("HOME", m_oldHome);
}

ModalAnswerer::ModalAnswerer()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(10);
}

void ModalAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->buttons().isEmpty())
        return;
    QStringList titles;
    for (QAbstractButton *button : box->buttons())
        titles.append(button->text());
    m_seen.append({box->text(), box->informativeText(), box->icon(), titles});
    if (whileOpen)
        whileOpen(box);
    box->buttons().first()->click();
}

CaseEnvironment::CaseEnvironment()
{
    Paths::setResourceDirectory({});
}

CaseEnvironment::~CaseEnvironment()
{
    Paths::setResourceDirectory({});
}

Application::Application()
{
    window.connectTo(delegate);
    runner = std::make_unique<ApplicationRunner>(window, delegate);
    QObject::connect(&delegate, &AppDelegate::logRefreshed, [this](const QString &chunk) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allChunksOnMainThread = false;
        chunks.append(chunk);
        highestProgress = std::max(highestProgress, delegate.progress->doubleValue());
    });
    QObject::connect(&delegate, &AppDelegate::encodingFinished, [this] { ++finishes; });
    runner->launch();
}

bool Application::isIdle() const
{
    return delegate.StartBtn->isEnabled() && delegate.StartBtn->text() == QLatin1String("Start") &&
           !delegate.StopBtn->isEnabled();
}

bool Application::isRunning() const
{
    return !delegate.StartBtn->isEnabled() &&
           delegate.StartBtn->text() == QLatin1String("Running...") &&
           delegate.StopBtn->isEnabled();
}

void Application::start(const QString &video, const QString &output)
{
    delegate.VideoTxt->setText(video);
    delegate.OutputTxt->setText(output);
    QTest::mouseClick(delegate.StartBtn, Qt::LeftButton);
}

bool Application::waitForLog(const QString &text, int milliseconds)
{
    return waitFor([&] { return delegate.LogTextView->string().contains(text); }, milliseconds);
}

bool Application::waitForFinish(int milliseconds)
{
    const int before = finishes;
    return waitFor([&] { return finishes > before; }, milliseconds);
}

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qWait(10);
    }
    return true;
}

std::optional<QByteArray> standardOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool makeClip(const QString &path, double seconds, const QString &size, bool withAudio,
              const QString &videoCodec)
{
    QStringList arguments{"-nostdin",  "-hide_banner",
                          "-loglevel", "error",
                          "-f",        "lavfi",
                          "-i",        QStringLiteral("testsrc=size=%1:rate=25").arg(size)};
    if (withAudio)
        arguments << "-f"
                  << "lavfi"
                  << "-i"
                  << "sine=frequency=440:sample_rate=44100";
    arguments << "-t" << QString::number(seconds) << "-pix_fmt"
              << "yuv420p"
              << "-c:v" << videoCodec;
    if (withAudio)
        arguments << "-c:a"
                  << "pcm_s16le";
    arguments << "-y" << path;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"), arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0 && QFile::exists(path);
}

bool makeLongClip(const QString &path)
{
    return makeClip(path, 20, QStringLiteral("640x480"));
}

QStringList streamCodecs(const QString &path)
{
    const QString out = QString::fromUtf8(
        standardOutput(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries",
                                                   "stream=codec_name", "-of", "csv=p=0", path})
            .value_or(QByteArray()));
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<qint64> processesInGroup(qint64 group)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name, which sits in parentheses and may hold blanks.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            found.append(pid);
    }
    return found;
}

QString buildResourceDir()
{
    return QStringLiteral(REELPRESS_BUILD_RESOURCE_DIR);
}
