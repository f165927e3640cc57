#pragma once

#include "platform/ApplicationRunner.h"
#include "platform/ProcessGroups.h"
#include "window/AppDelegate.h"
#include "window/MainWindow.h"

#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtNumeric>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A fresh home folder for one test: HOME and the XDG folders point into it, and every variable
// it changes is as it was again once it goes.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // A file of that name holding a line of text, not a video; its path, or nothing when it
    // could not be written.
    QString notAVideo(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QList<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// What one modal message box said.
struct AlertSeen
{
    QString windowTitle;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon;
    QStringList buttons;
};

// Answers modal message boxes by pressing their first button (or the one titled `press`, where a
// box has it), recording what they said. A box
// runs its own event loop, so whatever a test wants to see while one is open it checks in
// whileOpen, which runs before the box is answered.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    ModalAnswerer();
    const QList<AlertSeen> &seen() const { return m_seen; }
    std::function<void(QMessageBox *)> whileOpen;
    QString press;

private:
    void poll();
    QTimer m_timer;
    QList<AlertSeen> m_seen;
};

// What each case that opens the window starts from: a fresh home, an answerer for its alerts,
// and the build's own resource folder.
struct CaseEnvironment
{
    CaseEnvironment();
    ~CaseEnvironment();
    TestHome home;
    ModalAnswerer answerer;
};

// The real window and controller, launched as the application does it.
struct Application
{
    Application();
    MainWindow window;
    AppDelegate delegate;
    std::unique_ptr<ApplicationRunner> runner;
    QStringList chunks;
    int finishes = 0;
    int outputEnds = 0;
    bool allChunksOnMainThread = true;
    double highestProgress = 0;

    bool isIdle() const;
    bool isRunning() const;
    // Types the paths and presses Start.
    void start(const QString &video, const QString &output);
    // Waits until the log holds the text; false on time-out.
    bool waitForLog(const QString &text, int milliseconds = 60000);
    // Waits for the end of the run; false on time-out.
    bool waitForFinish(int milliseconds = 120000);
    // Waits until the reader has delivered the last of the job's output; false on time-out.
    bool waitForOutputEnd(int milliseconds = 30000);
    // Runs the event loop, as the program does, until the program quits, after doing `first`
    // from it; returns the exit status. A quit that never comes ends it with 99 after the given
    // time, so the case fails instead of hanging the suite.
    int runUntilQuit(const std::function<void()> &first, int milliseconds = 60000);
    // The same, closing the window first.
    int closeAndRunUntilQuit();
};

bool waitFor(const std::function<bool()> &condition, int milliseconds);

// A full disk, as far as this process and its children can tell: while it lives, a write that
// would take a file beyond the given size fails (EFBIG, with SIGXFSZ ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

private:
    qint64 m_oldSoftLimit = 0;
};

// Runs ffmpeg on the arguments, quietly and without input; false when it fails.
bool runFfmpeg(const QStringList &arguments);

// A clip from ffmpeg's test sources: moving picture and a sine tone (unless silent).
bool makeClip(const QString &path, double seconds, const QString &size = QStringLiteral("320x240"),
              bool withAudio = true, const QString &videoCodec = QStringLiteral("mpeg4"));

// A clip that keeps x264 busy for several seconds, so a case can act while it encodes.
bool makeLongClip(const QString &path);

// A clip whose picture flashes white and whose sound beeps loudly over a quiet tone, both at
// 0.4 s past every second of their own stream's clock, so the sync can be read back from the
// decoded output with readTimeline.
struct FlashBeepClip
{
    double seconds = 4;
    double soundDelay = 0;
    double pictureDelay = 0;
    // Sound packets between these two instants of the sound's clock are left out.
    double dropoutFrom = 0;
    double dropoutTo = 0;
    // Codec options, pixel format and colour tags included, e.g. {"-c:v", "mpeg4", "-c:a", "aac"}.
    QStringList codecs;
};
bool makeFlashBeepClip(const QString &path, const FlashBeepClip &clip);

// Where a file's picture and sound lie on the file's own timeline, in seconds, as ffmpeg
// decodes them: the first frame, the first and last audible instants, the onset of each loud
// beep and each white frame, and how many frames there are. A missing stream leaves NaN and
// empty lists.
struct Timeline
{
    int frames = 0;
    double pictureStart = qQNaN();
    double soundStart = qQNaN();
    double soundEnd = qQNaN();
    QList<double> beeps;
    QList<double> flashes;
};
Timeline readTimeline(const QString &path);

// The file's first sound decoded as 16-bit samples, exactly as a plain ffmpeg conversion gives it.
QByteArray decodedSound(const QString &path);

// What the program wrote on its standard output; nothing when it failed.
std::optional<QByteArray> standardOutput(const QString &program, const QStringList &arguments);

// The codec names of the file's streams, in order, as ffprobe reports them.
QStringList streamCodecs(const QString &path);

// What ffprobe reports of the file for the given entries (say "stream=width,height"), one
// value per line.
QString probe(const QString &path, const QString &entries);

QString buildResourceDir();

// The live processes whose command line holds every one of the texts.
QList<qint64> processesNaming(const QStringList &texts);
