#include "TestSupport.h"

#include "platform/LogView.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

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

// The beep nearest to the instant; NaN when there is none.
double nearestBeep(const Timeline &timeline, double instant)
{
    double nearest = qQNaN();
    for (double beep : timeline.beeps) {
        if (qIsNaN(nearest) || std::abs(beep - instant) < std::abs(nearest - instant))
            nearest = beep;
    }
    return nearest;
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
    // The picture flashes with the beep at 0.4 s past each second while it shows.
    QTest::addColumn<int>("flashes");

    const QString untagged = QStringLiteral("unknown,unknown,unknown,unknown");
    QTest::newRow("portrait phone video") << "turned"
                                          << "120,160" << 75 << untagged << 3;
    QTest::newRow("cover picture as stream 0") << "cover"
                                               << "160,120" << 75 << untagged << 3;
    QTest::newRow("HLG HEVC 10-bit") << "hlg"
                                     << "160,120" << 75 << "tv,bt2020nc,arib-std-b67,bt2020" << 3;
    QTest::newRow("picture starts 0.5 s late") << "late"
                                               << "160,120" << 62 << untagged << 2;
}

void TestPictureShapes::comesOutAsThePlayerShowsTheSource()
{
    QFETCH(QString, shape);
    QFETCH(QString, size);
    QFETCH(int, frames);
    QFETCH(QString, colour);
    QFETCH(int, flashes);
    const QString plain = m_env->home.file("plain.mp4");
    const QString video = m_env->home.file("video.mp4");

    if (shape == "hlg") {
        QVERIFY(makeFlashBeepClip(
            video, {.seconds = 3,
                    .codecs = {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast",
                               "-x265-params", "log-level=error", "-color_primaries", "bt2020",
                               "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc", "-tag:v",
                               "hvc1", "-c:a", "aac"}}));
    } else {
        QVERIFY(makeFlashBeepClip(plain, {.seconds = 3,
                                          .codecs = {"-pix_fmt", "yuv420p", "-c:v", "libx264",
                                                     "-preset", "ultrafast", "-c:a", "aac"}}));
    }
    if (shape == "turned") {
        QVERIFY(
            runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-y", video}));
    } else if (shape == "cover") {
        const QString cover = m_env->home.file("cover.png");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=240x240", "-frames:v", "1", cover}));
        QVERIFY(runFfmpeg({"-i", cover, "-i", plain, "-map", "0", "-map", "1", "-c", "copy",
                           "-disposition:v:0", "attached_pic", "-y", video}));
        QVERIFY(putTagsAheadOfTracks(video));
        QCOMPARE(probe(video, "stream_disposition=attached_pic").section(u'\n', 0, 0),
                 QStringLiteral("1"));
    } else if (shape == "late") {
        QVERIFY(runFfmpeg({"-i", plain, "-map", "0", "-c:a", "copy", "-vf", "trim=start=0.5",
                           "-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-y",
                           video}));
    }

    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    const QString log = app.delegate.LogTextView->string();
    const auto facts = [&](const QString &entries) {
        return probe(output, entries).split(u'\n').join(u',');
    };

    QVERIFY2(app.highestProgress > 0, qPrintable(log));
    QCOMPARE(facts("stream=width,height"), size);
    QCOMPARE(facts("stream=color_range,color_space,color_transfer,color_primaries"), colour);
    const Timeline out = readTimeline(output);
    QCOMPARE(out.frames, frames);
    QCOMPARE(out.beeps.size(), 3);
    const auto times = [](const QList<double> &instants) {
        QStringList texts;
        for (double instant : instants)
            texts.append(QString::number(instant, 'f', 3));
        return texts.join(QStringLiteral(", "));
    };
    const QString seen =
        QStringLiteral("flashes at %1 s, beeps at %2 s").arg(times(out.flashes), times(out.beeps));
    QVERIFY2(out.flashes.size() == flashes, qPrintable(seen));
    for (double flash : out.flashes)
        QVERIFY2(std::abs(flash - nearestBeep(out, flash)) <= 0.040, qPrintable(seen));
}

QTEST_MAIN(TestPictureShapes)
#include "tst_PictureShapes.moc"
