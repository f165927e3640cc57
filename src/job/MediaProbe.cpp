#include "job/MediaProbe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <QtNumeric>

namespace {

// The "duration" of an FLV's onMetaData: an AMF0 number in the first tag, which ffmpeg
// writes at the start and fills in when the file is complete.
std::optional<double> flvDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(64 * 1024);
    if (!head.startsWith("FLV") || head.size() < 9)
        return std::nullopt;
    const qsizetype tag = qsizetype(qFromBigEndian<quint32>(head.constData() + 5)) + 4;
    if (tag + 11 > head.size() || head[tag] != 18)
        return std::nullopt;
    static const QByteArray key = QByteArrayLiteral("\x00\x08"
                                                    "duration\x00");
    const qsizetype at = head.indexOf(key, tag + 11);
    if (at < 0 || at + key.size() + 8 > head.size())
        return std::nullopt;
    const double seconds = qFromBigEndian<double>(head.constData() + at + key.size());
    return seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
}

// How long a transport or program stream plays, read from its packets: the clock of parts
// joined end to end restarts or leaps at each join (a backward step of more than 0.1 s or a
// jump of more than 10 s, where ffmpeg lays the parts end to end), so the span of its
// timestamps says nothing of its length. Nothing when the stream's clock runs straight on.
// The picture's packets are read, else the sound's: a sparse stream such as subtitles may
// leap by itself.
std::optional<double> playingTimeOfJoinedParts(const QString &ffprobePath, const QString &path)
{
    QByteArray packets;
    for (const char *stream : {"v:0", "a:0"}) {
        QProcess ffprobe;
        ffprobe.setStandardInputFile(QProcess::nullDevice());
        ffprobe.setProcessChannelMode(QProcess::SeparateChannels);
        ffprobe.start(ffprobePath, {"-v", "error", "-select_streams", stream, "-show_entries",
                                    "packet=dts_time,duration_time", "-of", "csv=p=0",
                                    QStringLiteral("file:") + path});
        if (!ffprobe.waitForFinished(60000) || ffprobe.exitStatus() != QProcess::NormalExit ||
            ffprobe.exitCode() != 0) {
            ffprobe.kill();
            ffprobe.waitForFinished();
            return std::nullopt;
        }
        packets = ffprobe.readAllStandardOutput();
        if (!packets.trimmed().isEmpty())
            break;
    }
    double playing = 0;
    double last = qQNaN();
    double lastDuration = 0;
    bool joined = false;
    const QList<QByteArray> lines = packets.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(',');
        bool number = false;
        const double dts = fields.value(0).toDouble(&number);
        if (!number)
            continue;
        const double duration = fields.value(1).toDouble();
        if (!qIsNaN(last)) {
            const double step = dts - last;
            if (step < -0.1 || step > 10) {
                joined = true;
                playing += lastDuration;
            } else {
                playing += step;
            }
        }
        last = dts;
        lastDuration = duration;
    }
    if (!joined)
        return std::nullopt;
    return playing + lastDuration;
}

} // namespace

MediaProbe::MediaProbe(const QString &ffmpegPath, std::shared_ptr<const std::atomic_bool> cancelled)
    : m_cancelled(std::move(cancelled))
{
    const QString canonical = QFileInfo(ffmpegPath).canonicalFilePath();
    const QString beside = canonical.isEmpty()
                               ? QString()
                               : QFileInfo(canonical).absolutePath() + QStringLiteral("/ffprobe");
    m_ffprobePath = QFileInfo(beside).isExecutable() ? beside : QStringLiteral("/usr/bin/ffprobe");
}

MediaFacts MediaProbe::factsOf(const QString &path) const
{
    MediaFacts facts;
    // A FIFO or a device would keep ffprobe waiting for data that may never come.
    if (!QFileInfo(path).isFile())
        return facts;
    QProcess ffprobe;
    ffprobe.setStandardInputFile(QProcess::nullDevice());
    ffprobe.setProcessChannelMode(QProcess::SeparateChannels);
    // "file:" keeps a name with a colon from being read as a protocol.
    ffprobe.start(m_ffprobePath,
                  {"-v", "error", "-of", "flat", "-show_entries",
                   "stream=codec_type:stream_disposition=attached_pic:format=duration,"
                   "format_name",
                   QStringLiteral("file:") + path});
    // Looked at every few milliseconds, so a quit never waits for a slow answer.
    QElapsedTimer waited;
    waited.start();
    ffprobe.waitForStarted();
    while (ffprobe.state() == QProcess::Running && waited.elapsed() < 60000 &&
           !(m_cancelled && *m_cancelled))
        ffprobe.waitForFinished(20);
    const bool finished =
        ffprobe.state() == QProcess::NotRunning && ffprobe.error() != QProcess::FailedToStart;
    if (!finished || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0) {
        ffprobe.kill();
        ffprobe.waitForFinished();
        return facts;
    }
    facts.readable = true;

    static const QRegularExpression entry(
        QStringLiteral(R"re(^(?:streams\.stream\.(\d+)\.(codec_type|disposition\.attached_pic)|)re"
                       R"re(format\.(duration|format_name))="?([^"\n]*)"?$)re"),
        QRegularExpression::MultilineOption);
    QMap<int, QString> types;
    QMap<int, bool> attached;
    QString format;
    const QString text = QString::fromUtf8(ffprobe.readAllStandardOutput());
    for (const QRegularExpressionMatch &match : entry.globalMatch(text)) {
        const QString value = match.captured(4);
        if (match.captured(3) == u"format_name") {
            format = value;
        } else if (match.captured(3) == u"duration") {
            bool number = false;
            const double seconds = value.toDouble(&number);
            if (number && seconds > 0)
                facts.duration = seconds;
        } else if (match.captured(2) == u"codec_type") {
            types[match.captured(1).toInt()] = value;
        } else {
            attached[match.captured(1).toInt()] = value == u"1";
        }
    }
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        if (it.value() == u"audio")
            facts.hasSound = true;
        else if (it.value() == u"video" && !attached.value(it.key()))
            facts.hasPicture = true;
    }
    if (format == u"mpegts" || format == u"mpeg") {
        if (const std::optional<double> playing = playingTimeOfJoinedParts(m_ffprobePath, path))
            facts.duration = playing;
    }
    return facts;
}

std::optional<double> MediaProbe::durationOf(const QString &path) const
{
    if (const std::optional<double> seconds = flvDuration(path))
        return seconds;
    return factsOf(path).duration;
}
