/*
 * Sets up isolated surroundings for the tests, drives the real window in them and makes and
 * measures media with ffmpeg and ffprobe. A static object replaces the process's environment
 * before main; each case then lays a home of its own over it and puts the earlier values back.
 * While a case waits, the event loop keeps running, so the program's signals raise counters and a
 * timer answers message boxes; the waiting functions poll those counters and the log. The media
 * functions run child processes to their end, blocking, and return what the exit status or the
 * output tells.
 */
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
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <csignal>
#include <sys/resource.h>

namespace {

// Every test process starts from what a server has, whatever the desktop it was started from: no
// display, English, no session bus but the private one that CTest gives a test (which sets
// REELPRESS_TEST_BUS; by hand: REELPRESS_TEST_BUS=1 dbus-run-session -- tests/tst_…), and home,
// cache, configuration and runtime folders of its own, so that nothing of the user's is read or
// written, not even before a case makes its TestHome. Done before main makes the application.
struct ServerLikeProcess
{
    ServerLikeProcess()
    {
        // LC_ALL, set below, outranks LANG and the single LC_ variables.
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LANG", "LC_MESSAGES", "LC_NUMERIC",
              "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_IM_MODULE", "QT_SCALE_FACTOR",
              "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "SESSION_MANAGER", "XDG_CURRENT_DESKTOP",
              "XDG_VIDEOS_DIR", "XDG_DESKTOP_DIR", "AT_SPI_BUS_ADDRESS"})
            qunsetenv(name);
        // The offscreen plugin draws into memory, so widgets can be shown and clicked without a
        // display server.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("LC_ALL", "C.UTF-8");
        if (!qEnvironmentVariableIsSet("REELPRESS_TEST_BUS"))
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The runtime folder too: libdbus would find the user's bus there.
        const QByteArray root = QFile::encodeName(m_root.path());
        // The first entry spells out std::pair, since the type of the list is deduced from it; the
        // braced entries after it take that type. With a root of /tmp/x, HOME becomes /tmp/x/home.
        for (const auto &[name, folder] : {std::pair{"HOME", "/home"},
                                           {"XDG_CONFIG_HOME", "/home/.config"},
                                           {"XDG_DATA_HOME", "/home/.local/share"},
                                           {"XDG_CACHE_HOME", "/home/.cache"},
                                           {"XDG_STATE_HOME", "/home/.local/state"},
                                           {"XDG_RUNTIME_DIR", "/runtime"}}) {
            QDir().mkpath(QFile::decodeName(root + folder));
            qputenv(name, root + folder);
        }
        // Nor the machine's system bus, whose login manager would really keep it awake.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root + "/runtime/no-system-bus");
        // A runtime folder is expected to be open to its owner only (mode 0700), while mkpath
        // leaves whatever the umask allows. The folder has to exist by now, so this follows the
        // loop.
        QFile::setPermissions(QFile::decodeName(root + "/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Goes with the static object at the end of the process and takes the folders with it.
    QTemporaryDir m_root;
};

// Being at namespace scope, it is constructed before main, so the constructor may use nothing that
// needs an application object.
const ServerLikeProcess serverLikeProcess;

} // namespace

// Saves the old values before it changes the first variable. The temporary folder already exists
// here, since members are constructed before the body runs.
TestHome::TestHome()
{
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_VIDEOS_DIR", "XDG_DESKTOP_DIR"}) {
        // qgetenv gives an empty array for an unset variable as well as for an empty one. Keeping
        // nullopt for "unset" lets the destructor tell them apart.
        m_saved.append({name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt});
    }
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + "/.cache").toLocal8Bit());
    qputenv("XDG_STATE_HOME", (m_dir.path() + "/.local/state").toLocal8Bit());
    qunsetenv("XDG_VIDEOS_DIR");
    qunsetenv("XDG_DESKTOP_DIR");
    // The batch cases look for their converted files in this folder.
    QDir(m_dir.path()).mkpath(QStringLiteral("Videos"));
    QDir(m_dir.path()).mkpath(QStringLiteral("Desktop"));
}

// Runs before m_dir is destroyed, so the variables no longer point into the folder when it is
// removed. Homes that overlap must end in reverse order, or the older values are overwritten.
TestHome::~TestHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

QString TestHome::notAVideo(const QString &name) const
{
    const QString path = file(name);
    QFile text(path);
    // The file closes as it goes out of scope, so the text is written out before the caller uses
    // the path.
    if (!text.open(QIODevice::WriteOnly) || text.write("not a video\n") <= 0)
        return {};
    return path;
}

ModalAnswerer::ModalAnswerer()
{
    // A modal box blocks the code that opened it but runs an event loop, in which this timer still
    // fires; that is how a box gets answered without help from the waiting test.
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(10);
}

void ModalAnswerer::poll()
{
    // A test without widgets has no boxes to answer.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->buttons().isEmpty())
        return;
    QStringList titles;
    for (QAbstractButton *button : box->buttons())
        titles.append(button->text());
    // Recorded before whileOpen and the click, so whileOpen already finds this box as the last
    // entry of seen().
    m_seen.append({box->windowTitle(), box->text(), box->informativeText(), box->icon(), titles});
    if (whileOpen)
        whileOpen(box);
    // The first button stays chosen when `press` is empty or matches no title. The comparison is
    // exact, including any "&" of a mnemonic, and of two equal titles the later one wins.
    QAbstractButton *chosen = box->buttons().first();
    for (QAbstractButton *button : box->buttons()) {
        if (!press.isEmpty() && button->text() == press)
            chosen = button;
    }
    chosen->click();
}

// The resource folder is a setting of the whole process, so it is set again at both ends of a
// case; a folder set by one case does not reach the next.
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
    // As the program names itself: alerts and the window's title carry the name, the task bar's
    // entry the desktop file's.
    QApplication::setApplicationName(QStringLiteral("Reelpress"));
    QApplication::setDesktopFileName(QStringLiteral("reelpress"));
    // The delegate's controls are used from here on, by the lambdas below as well as by the tests.
    window.connectTo(delegate);
    runner = std::make_unique<ApplicationRunner>(window, delegate);
    // Connected without a receiver object, the lambda runs in whichever thread emits the signal.
    // With a receiver, Qt would queue it to that object's thread and the thread check could not
    // fail.
    QObject::connect(&delegate, &AppDelegate::logRefreshed, [this](const QString &chunk) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allChunksOnMainThread = false;
        chunks.append(chunk);
        // Keeps the peak, whatever the indicator shows later.
        highestProgress = std::max(highestProgress, delegate.progress->doubleValue());
    });
    QObject::connect(&delegate, &AppDelegate::becameIdle, [this] { ++finishes; });
    QObject::connect(&delegate, &AppDelegate::outputEnded, [this] { ++outputEnds; });
    // Comes after the connections, so that signals sent during launch are counted too, and before
    // useWorkFilesOf, which needs the locations that launching sets.
    runner->launch();
    window.useWorkFilesOf(delegate);
}

bool Application::isIdle() const
{
    return delegate.StartBtn->isEnabled() && delegate.StartBtn->text() == QLatin1String("Start") &&
           !delegate.StopBtn->isEnabled();
}

// Not the negation of isIdle(): a mixture, such as both buttons disabled, answers false to both.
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
    // A real click rather than a call, so a disabled Start ignores it as it would a user's.
    QTest::mouseClick(delegate.StartBtn, Qt::LeftButton);
}

bool Application::waitForLog(const QString &text, int milliseconds)
{
    // Searches the whole log, so text left there by an earlier run satisfies it at once.
    return waitFor([&] { return delegate.LogTextView->string().contains(text); }, milliseconds);
}

bool Application::waitForFinish(int milliseconds)
{
    // Only a finish after this call counts: with finishes at 1 it waits for 2. Call it before the
    // event loop runs again after starting or stopping, or the finish may already have passed.
    const int before = finishes;
    return waitFor([&] { return finishes > before; }, milliseconds);
}

int Application::runUntilQuit(const std::function<void()> &first, int milliseconds)
{
    // The zero timer fires once exec() is running the loop. A quit requested before exec() would
    // have no effect.
    if (first)
        QTimer::singleShot(0, &window, first);
    // Bound to the window, so that it cannot end an event loop of a later case.
    QTimer::singleShot(milliseconds, &window, [] { QCoreApplication::exit(99); });
    return runner->exec();
}

int Application::closeAndRunUntilQuit()
{
    return runUntilQuit([this] { window.close(); });
}

bool Application::waitForOutputEnd(int milliseconds)
{
    // Unlike waitForFinish, this counts from the construction of the Application, so once one
    // output has ended it returns true at once.
    return waitFor([&] { return outputEnds > 0; }, milliseconds);
}

// Tests the condition before the clock, so one that already holds returns true without any event
// being handled. With a limit of 100 ms, a check at 98 ms still pauses for 10, and a condition
// that became true meanwhile counts at 108.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        // qWait handles events while it pauses; signals, timers and the answering of boxes depend
        // on it.
        QTest::qWait(10);
    }
    return true;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // The default action of SIGXFSZ ends the process. An ignored signal stays ignored across exec,
    // so children started meanwhile get the write error as well.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // RLIM_INFINITY, all bits set, becomes -1 here and turns back into the same value in the
    // destructor.
    m_oldSoftLimit = qint64(limit.rlim_cur);
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not undo a lowered hard limit.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoftLimit);
    // The limit is lifted before the signal gets its default action back, so no write in between
    // can end the process. Children already running keep the limit they inherited.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
}

std::optional<QByteArray> standardOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A program that cannot start, takes over two minutes, crashes or exits with another status
    // than 0 gives nullopt. Success without output gives an empty array, which is still a value.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool runFfmpeg(const QStringList &arguments)
{
    return standardOutput(QStringLiteral("ffmpeg"),
                          QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + arguments)
        .has_value();
}

bool makeClip(const QString &path, double seconds, const QString &size, bool withAudio,
              const QString &videoCodec)
{
    // The sources never end by themselves; the -t after the inputs bounds the output. The
    // extension of the path selects the container, which has to accept the codecs: .mov takes PCM
    // sound.
    QStringList arguments{"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=25").arg(size)};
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
    // With -nostdin ffmpeg cannot ask about an existing file, so -y says to overwrite it.
    arguments << "-y" << path;
    return runFfmpeg(arguments) && QFile::exists(path);
}

bool makeLongClip(const QString &path)
{
    // 20 s at 25 fps make 500 frames.
    return makeClip(path, 20, QStringLiteral("640x480"));
}

// The flash window opens half a frame early, which leaves room for rounding: at 0.40 s, mod(1.02,
// 1) is 0.02 and below 0.04, while 0.36 s gives 0.98 and 0.44 s gives 0.06.
bool makeFlashBeepClip(const QString &path, const FlashBeepClip &clip)
{
    // At 25 fps the flash covers the one frame at 0.4 s past each second; the beep lasts as long.
    const QString picture =
        QStringLiteral("testsrc2=size=160x120:rate=25,"
                       "drawbox=c=white:t=fill:enable='lt(mod(t+0.62,1),0.04)'");
    // The tone's amplitude of 0.1 is -20 dB; with the beep the peak reaches up to 0.8, about -2
    // dB. readTimeline's thresholds lie between these levels. The quotes keep the commas from
    // separating filters.
    const QString sound =
        QStringLiteral("aevalsrc='0.1*sin(2*PI*440*t)+0.7*lt(mod(t+0.6,1),0.04)*sin(2*PI*1000*t)'"
                       ":s=44100");
    const auto input = [](double delay, const QString &graph) {
        // -itsoffset applies to the input that follows it, so each stream gets its own delay: a
        // sound delay of 0.5 moves the first beep from 0.4 s to 0.9 s.
        return QStringList{"-itsoffset", QString::number(delay), "-f", "lavfi", "-i", graph};
    };
    QStringList arguments;
    arguments << input(clip.pictureDelay, picture) << input(clip.soundDelay, sound) << "-t"
              << QString::number(clip.seconds);
    // Equal bounds, as in the defaults, mean no dropout. The frames left over keep their
    // timestamps, so a gap remains.
    if (clip.dropoutTo > clip.dropoutFrom)
        arguments << "-af"
                  << QStringLiteral("aselect='not(between(t,%1,%2))'")
                         .arg(clip.dropoutFrom)
                         .arg(clip.dropoutTo);
    // Frames pass as they come, so a late picture is not padded by repeating its first frame.
    arguments << QStringList{"-fps_mode", "passthrough"} << clip.codecs << "-y" << path;
    return runFfmpeg(arguments) && QFile::exists(path);
}

Timeline readTimeline(const QString &path)
{
    // -copyts keeps the file's own timestamps. Both streams go through one run, since for some
    // containers ffmpeg counts the file's start from the streams it reads. Windows of 64 samples
    // place the sound in steps of about 1.5 ms.
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    // The metadata filters print at the info level, so the log level must not be lowered; -nostats
    // only removes the progress lines. The question marks in the maps let a file lack either
    // stream.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-hide_banner", "-nostats", "-copyts", "-i", path, "-map", "0:v:0?",
                  "-map", "0:a:0?", "-vf",
                  "signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG", "-af",
                  "asetnsamples=n=64:p=0,astats=metadata=1:reset=1:measure_perchannel=none,"
                  "ametadata=mode=print:key=lavfi.astats.Overall.Peak_level",
                  "-f", "null", "-"});
    ffmpeg.waitForFinished(120000);
    // Group 1 is "a" for sound and empty for picture, group 2 the time of a frame, group 3 a
    // measured value. A frame prints its time first and its value on a following line.
    static const QRegularExpression line(
        QStringLiteral(R"(^\[Parsed_(a?)metadata_\d+ @ \w+\] (?:frame:\d+\s+pts:\S+\s+)"
                       R"(pts_time:(\S+)|lavfi\.\S+=(\S+))$)"),
        QRegularExpression::MultilineOption);
    Timeline timeline;
    // Lines of both streams interleave, so each keeps its own latest time, to which its next value
    // belongs.
    double pictureTime = qQNaN();
    double soundTime = qQNaN();
    double lastAudible = qQNaN();
    double window = 0;
    bool flashing = false;
    bool beeping = false;
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    for (const QRegularExpressionMatch &match : line.globalMatch(log)) {
        const bool sound = !match.captured(1).isEmpty();
        if (match.hasCaptured(2)) {
            const double time = match.captured(2).toDouble();
            if (sound) {
                // The distance between the first two sound windows is the length of one: 64
                // samples at 44100 Hz are 0.00145 s.
                if (!qIsNaN(soundTime) && window == 0)
                    window = time - soundTime;
                soundTime = time;
            } else {
                pictureTime = time;
                ++timeline.frames;
                if (qIsNaN(timeline.pictureStart))
                    timeline.pictureStart = time;
            }
            continue;
        }
        bool number = false;
        double value = match.captured(3).toDouble(&number);
        // Whatever does not read as a number falls below every threshold here.
        if (!number)
            value = -qInf();
        if (sound) {
            // The tone peaks at -20 dB, a beep at about -2 dB; "-inf" is digital silence.
            if (value > -30) {
                if (qIsNaN(timeline.soundStart))
                    timeline.soundStart = soundTime;
                lastAudible = soundTime;
            }
            // Only the step from quiet to loud is recorded. A beep of 0.04 s covers about 28
            // windows but adds one entry.
            if (value > -8 && !beeping)
                timeline.beeps.append(soundTime);
            beeping = value > -8;
        } else {
            // YAVG is the mean brightness on a scale up to 255; a white frame in limited range
            // lies near 235. Consecutive white frames count as one flash.
            if (value > 180 && !flashing)
                timeline.flashes.append(pictureTime);
            flashing = value > 180;
        }
    }
    // lastAudible is where the last audible window begins, so its length is added to get the end.
    // Without audible sound, soundEnd stays NaN.
    if (!qIsNaN(lastAudible))
        timeline.soundEnd = lastAudible + window;
    return timeline;
}

// Sample rate and channel count stay those of the file. The exit status is not passed on: after a
// failure the caller gets whatever was decoded until then, possibly nothing.
QByteArray decodedSound(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"});
    ffmpeg.waitForFinished(120000);
    return ffmpeg.readAllStandardOutput();
}

QStringList streamCodecs(const QString &path)
{
    // An empty answer from probe gives an empty list, not a list with one empty name.
    return probe(path, QStringLiteral("stream=codec_name")).split(u'\n', Qt::SkipEmptyParts);
}

// nw=1 drops the section wrappers and nk=1 the keys, so "stream=width,height" of a 320x240 clip
// gives 320 and 240 on two lines. A failure gives an empty string, the same as an entry without a
// value.
QString probe(const QString &path, const QString &entries)
{
    // "file:" keeps a name with a colon from being read as a protocol.
    return QString::fromUtf8(standardOutput(QStringLiteral("ffprobe"),
                                            {"-v", "error", "-show_entries", entries, "-of",
                                             "default=nw=1:nk=1", QStringLiteral("file:") + path})
                                 .value_or(QByteArray()))
        .trimmed();
}

// Matches anywhere in the command line, the calling process's own included. An empty list of texts
// matches every process that can be read.
QList<qint64> processesNaming(const QStringList &texts)
{
    QList<qint64> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Names such as "self" or "sys" convert to 0 and are skipped.
        if (pid.toInt() <= 0)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between the listing and this open; it is then left out.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The arguments are separated by null bytes; as spaces, they let one text span two
        // neighbouring arguments.
        const QString line = QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const QString &text) { return line.contains(text); }))
            found.append(pid.toInt());
    }
    return found;
}

QString buildResourceDir()
{
    return QStringLiteral(REELPRESS_BUILD_RESOURCE_DIR);
}
