#include "TestSupport.h"

#include "platform/LogView.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

// A white flash and a loud beep at the same instants, 1.2 and 2.2 s.
const QString flashes = QStringLiteral("between(t,1.2,1.239)+between(t,2.2,2.239)");
const QString beeps = QStringLiteral("between(t,1.2,1.3)+between(t,2.2,2.3)");

bool ffmpeg(const QStringList &arguments)
{
    return standardOutput(QStringLiteral("ffmpeg"),
                          QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + arguments)
        .has_value();
}

// Three seconds of moving picture with the flashes and of tone with the beeps; the video in the
// codec that the arguments give.
bool makeFlashClip(const QString &path, const QStringList &videoArguments)
{
    return ffmpeg(QStringList{"-f", "lavfi", "-i",
                              QStringLiteral("testsrc2=size=320x180:rate=25,drawbox=c=white:t=fill:"
                                             "enable='%1'")
                                  .arg(flashes),
                              "-f", "lavfi", "-i",
                              QStringLiteral("aevalsrc='0.1*sin(2*PI*440*t)+0.7*(%1)*sin(2*PI*"
                                             "1000*t)':s=44100:d=3")
                                  .arg(beeps),
                              "-t", "3"} +
                  videoArguments + QStringList{"-c:a", "aac", "-y", path});
}

// Puts an MP4 file's tags (moov/udta, where the cover picture lives) ahead of its tracks, as some
// taggers write them; ffmpeg then lists the cover as stream 0. The boxes only move within moov,
// so every offset into the media data stays right.
bool putTagsAheadOfTracks(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    const auto boxSize = [&](qsizetype at) {
        return qsizetype(qFromBigEndian<quint32>(data.constData() + at));
    };
    qsizetype moov = 0;
    while (moov + 8 <= data.size() && data.mid(moov + 4, 4) != "moov") {
        if (boxSize(moov) < 8)
            return false;
        moov += boxSize(moov);
    }
    if (moov + 8 > data.size())
        return false;
    QByteArray header, tags, tracks;
    for (qsizetype at = moov + 8; at < moov + boxSize(moov);) {
        const qsizetype size = boxSize(at);
        if (size < 8)
            return false;
        const QByteArray type = data.mid(at + 4, 4);
        (type == "mvhd" ? header : type == "udta" ? tags : tracks) += data.mid(at, size);
        at += size;
    }
    if (tags.isEmpty())
        return false;
    data.replace(moov + 8, header.size() + tags.size() + tracks.size(), header + tags + tracks);
    return file.seek(0) && file.write(data) == data.size();
}

// The display times of the first pictures of each run of almost white ones.
QList<double> flashTimes(const QString &path)
{
    const QString out = QString::fromUtf8(
        standardOutput(QStringLiteral("ffmpeg"),
                       {"-nostdin", "-v", "error", "-copyts", "-i", path, "-map", "0:v:0", "-vf",
                        "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f",
                        "null", "-"})
            .value_or(QByteArray()));
    QList<double> times;
    double time = 0;
    bool white = false;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("frame:"))) {
            time = line.section(QStringLiteral("pts_time:"), 1).trimmed().toDouble();
        } else if (line.startsWith(QLatin1String("lavfi.signalstats.YAVG="))) {
            const bool nowWhite = line.section(QLatin1Char('='), 1).toDouble() > 200;
            if (nowWhite && !white)
                times.append(time);
            white = nowWhite;
        }
    }
    return times;
}

// The times at which the sound turns loud, on the file's own clock.
QList<double> beepTimes(const QString &path)
{
    const int rate = 44100;
    const QByteArray pcm = standardOutput(QStringLiteral("ffmpeg"),
                                          {"-nostdin", "-v", "error", "-copyts", "-i", path, "-map",
                                           "0:a:0", "-af", "aresample=async=1:first_pts=0", "-ac",
                                           "1", "-ar", QString::number(rate), "-f", "s16le", "-"})
                               .value_or(QByteArray());
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    QList<double> times;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(samples[i]) > 0.45 * 32767) {
            times.append(double(i) / rate);
            i += rate / 2;
        }
    }
    return times;
}

QString videoFacts(const QString &path, const QString &entries)
{
    return QString::fromUtf8(
               standardOutput(QStringLiteral("ffprobe"),
                              {"-v", "error", "-select_streams", "v:0", "-count_packets",
                               "-show_entries", entries, "-of", "csv=p=0", path})
                   .value_or(QByteArray()))
        .trimmed();
}

} // namespace

// Real-world file shapes that x264's own reader gets wrong, each through the real window and the
// four lines, compared with what a player shows of the source.
class TestPictureShapes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void comesOutAsThePlayerShowsTheSource_data();
    void comesOutAsThePlayerShowsTheSource();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestPictureShapes::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestPictureShapes::cleanup()
{
    m_env.reset();
}

void TestPictureShapes::comesOutAsThePlayerShowsTheSource_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("colour");

    const QString untagged = QStringLiteral("unknown,unknown,unknown,unknown");
    QTest::newRow("portrait phone video") << "turned"
                                          << "180,320" << 75 << untagged;
    QTest::newRow("cover picture as stream 0") << "cover"
                                               << "320,180" << 75 << untagged;
    QTest::newRow("HLG HEVC 10-bit") << "hlg"
                                     << "320,180" << 75 << "tv,bt2020nc,arib-std-b67,bt2020";
    QTest::newRow("picture starts 0.5 s late") << "late"
                                               << "320,180" << 62 << untagged;
}

void TestPictureShapes::comesOutAsThePlayerShowsTheSource()
{
    QFETCH(QString, shape);
    QFETCH(QString, size);
    QFETCH(int, frames);
    QFETCH(QString, colour);
    const QString plain = m_env->home.file("plain.mp4");
    const QString video = m_env->home.file("video.mp4");

    if (shape == "hlg") {
        QVERIFY(makeFlashClip(video, {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset",
                                      "ultrafast", "-x265-params", "log-level=error",
                                      "-color_primaries", "bt2020", "-color_trc", "arib-std-b67",
                                      "-colorspace", "bt2020nc", "-tag:v", "hvc1"}));
    } else {
        QVERIFY(makeFlashClip(plain,
                              {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"}));
    }
    if (shape == "turned") {
        QVERIFY(ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-y", video}));
    } else if (shape == "cover") {
        const QString cover = m_env->home.file("cover.png");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=240x240", "-frames:v", "1", cover}));
        QVERIFY(ffmpeg({"-i", cover, "-i", plain, "-map", "0", "-map", "1", "-c", "copy",
                        "-disposition:v:0", "attached_pic", "-y", video}));
        QVERIFY(putTagsAheadOfTracks(video));
        QCOMPARE(videoFacts(video, "stream_disposition=attached_pic"), QStringLiteral("1"));
    } else if (shape == "late") {
        QVERIFY(
            ffmpeg({"-i", plain, "-map", "0", "-c:a", "copy", "-vf", "trim=start=0.5", "-fps_mode",
                    "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-y", video}));
    }

    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    const QString log = app.delegate.LogTextView->string();

    QVERIFY2(app.highestProgress > 0, qPrintable(log));
    QCOMPARE(videoFacts(output, "stream=width,height"), size);
    QCOMPARE(videoFacts(output, "stream=nb_read_packets").toInt(), frames);
    QCOMPARE(videoFacts(output, "stream=color_range,color_space,color_transfer,color_primaries"),
             colour);
    const QList<double> flashAt = flashTimes(output);
    const QList<double> beepAt = beepTimes(output);
    QCOMPARE(flashAt.size(), 2);
    QCOMPARE(beepAt.size(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(std::abs(flashAt[i] - beepAt[i]) <= 0.040,
                 qPrintable(QStringLiteral("flash at %1 s, beep at %2 s")
                                .arg(flashAt[i], 0, 'f', 3)
                                .arg(beepAt[i], 0, 'f', 3)));
}

QTEST_MAIN(TestPictureShapes)
#include "tst_PictureShapes.moc"
