/*
 * Builds short clips whose container or stream layout is unusual, converts each to FLV through the
 * application and checks the result against the source as ffmpeg decodes it. The helpers either
 * patch the boxes of an MP4 file in place or reduce a video to figures that survive re-encoding: a
 * tiny grey picture, a mean luma, the beep closest to a flash. Each test makes its source in the
 * home of a fresh CaseEnvironment, starts an Application on it and waits for the end before it
 * reads the log, the alert or the output. Where a shape could get lost while the source is made,
 * probe() confirms it first, so that a test can't pass on an ordinary file.
 */
#include "TestSupport.h"

#include "platform/LogView.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

namespace {

// Puts an MP4 file's tags (moov/udta, where the cover picture lives) ahead of its tracks, as some
// taggers write them; ffmpeg then lists the cover as stream 0. The boxes only move within moov,
// so every offset into the media data stays right.
bool putTagsAheadOfTracks(const QString &path)
{
    // ReadWrite keeps the existing content, so the file can be read whole, changed in memory and
    // written back over itself.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // A box starts with its size, four big-endian bytes that count the header too, then four bytes
    // of type. The lambda reads data as it is at the time of the call and checks no bounds, so the
    // caller must know that the header lies inside.
    const auto boxSize = [&](qsizetype at) {
        return qsizetype(qFromBigEndian<quint32>(data.constData() + at));
    };
    qsizetype moov = 0;
    // Hops from one top-level box to the next: an ftyp of 32 bytes at 0 leads to offset 32. A size
    // below 8 can't cover its own header and is refused; a size of 0 would keep the loop on the
    // spot.
    while (moov + 8 <= data.size() && data.mid(moov + 4, 4) != "moov") {
        if (boxSize(moov) < 8)
            return false;
        moov += boxSize(moov);
    }
    if (moov + 8 > data.size())
        return false;
    QByteArray header, tags, tracks;
    // Sorts the children of moov into three runs. Whatever is neither mvhd nor udta counts as a
    // track and keeps its order among the others. Nothing in data changes here, so the end of moov
    // stays put.
    for (qsizetype at = moov + 8; at < moov + boxSize(moov);) {
        const qsizetype size = boxSize(at);
        if (size < 8)
            return false;
        const QByteArray type = data.mid(at + 4, 4);
        (type == "mvhd" ? header : type == "udta" ? tags : tracks) += data.mid(at, size);
        at += size;
    }
    // Without udta there is nothing to move, and the caller's QVERIFY has to fail rather than go
    // on with an ordinary file.
    if (tags.isEmpty())
        return false;
    // The three runs add up to the bytes they replace, so moov's own size field stays right and
    // the file keeps its length.
    data.replace(moov + 8, header.size() + tags.size() + tracks.size(), header + tags + tracks);
    // readAll() left the position at the end; without the seek the data would be appended.
    return file.seek(0) && file.write(data) == data.size();
}

// Writes a Dolby Vision configuration record (dvcC) into the video's sample entry, as phones that
// record HDR do; ffmpeg then lists it ahead of the display matrix. The boxes that hold the entry
// grow by its size; ffmpeg puts them after the media data, so no offset into it moves.
bool insertDolbyVisionRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    const auto boxSize = [&](qsizetype at) {
        return qsizetype(qFromBigEndian<quint32>(data.constData() + at));
    };
    // The child boxes of a container start after its header (and stsd's entry count).
    const auto child = [&](qsizetype from, qsizetype end, const QByteArray &type) -> qsizetype {
        // Returns the offset of the first box of that type between from and end, or -1. A size
        // below 8 ends the search, which also prevents an endless loop.
        for (qsizetype at = from; at + 8 <= end && boxSize(at) >= 8; at += boxSize(at)) {
            if (data.mid(at + 4, 4) == type)
                return at;
        }
        return -1;
    };
    const qsizetype moov = child(0, data.size(), "moov");
    if (moov < 0)
        return false;
    // Tries one track after another until one has a video sample entry; a sound track fails the
    // check on the entry's type and the search moves on.
    for (qsizetype trak = child(moov + 8, moov + boxSize(moov), "trak"); trak >= 0;) {
        // From here on path hides the parameter and holds box offsets, outermost first. These are
        // the boxes whose sizes must grow later.
        QList<qsizetype> path{moov, trak};
        // Each type is looked up inside the box found before it. A missing one leaves path shorter
        // than the six offsets required below.
        for (const QByteArray type : {"mdia", "minf", "stbl", "stsd"}) {
            const qsizetype parent = path.last();
            const qsizetype at = child(parent + 8, parent + boxSize(parent), type);
            if (at < 0)
                break;
            path.append(at);
        }
        // Six offsets mean that moov, trak, mdia, minf, stbl and stsd were all found. In stsd the
        // first entry comes after 16 bytes: the 8 of the header, 4 of version and flags and 4 of
        // entry count.
        const qsizetype entry = path.size() == 6 ? path.last() + 16 : -1;
        if (entry > 0 && (data.mid(entry + 4, 4) == "avc1" || data.mid(entry + 4, 4) == "hvc1")) {
            // Version 1.0, profile 8, level 3, a base layer only, compatible with HLG.
            QByteArray record("\0\0\0\x20"
                              "dvcC\x01\x00\x10\x19\x40",
                              13);
            // The record's size field says 0x20, so 19 zeros join the 13 bytes above to make 32.
            // The length is passed explicitly because the literal contains zero bytes, and the
            // literal is split after \x20 because the d of dvcC is a hex digit that the escape
            // would swallow.
            record.append(32 - record.size(), '\0');
            path.append(entry);
            // The record becomes the last child of the sample entry. All the boxes in path start
            // before this point, so their offsets hold after the insertion.
            data.insert(entry + boxSize(entry), record);
            // The insertion leaves the size fields as they were, so each of the seven boxes still
            // reads its old size and gets 32 added: an entry of 150 bytes becomes 182. Leaving one
            // out would make its parent and its children disagree about where it ends.
            for (qsizetype box : path)
                qToBigEndian(quint32(boxSize(box) + record.size()), data.data() + box);
            return file.seek(0) && file.write(data) == data.size();
        }
        // This track wasn't changed, so its size still leads to the next one; child() gives -1
        // after the last and ends the loop.
        const qsizetype next = trak + boxSize(trak);
        trak = child(next, moov + boxSize(moov), "trak");
    }
    return false;
}

// HDR as an ordinary screen shows it: the usual tone mapping of ffmpeg's zscale and tonemap
// filters, to BT.709 SDR.
const QString toneMapping =
    QStringLiteral("zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap="
                   "hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p");

// The first picture as players show it (after the filters, when given), shrunk to 16x16 grey
// levels.
QByteArray firstPicture(const QString &path, const QString &filters = QString())
{
    // Gives 256 bytes, one for each of 16x16 pixels, or an empty array on failure, which
    // pictureDifference() turns into infinity. The extra filters run first, so tone mapping still
    // sees the source's full depth.
    return standardOutput(QStringLiteral("ffmpeg"),
                          {"-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
                           (filters.isEmpty() ? QString() : filters + u',') +
                               QStringLiteral("scale=16:16,format=gray"),
                           "-f", "rawvideo", "-"})
        .value_or(QByteArray());
}

// The mean luma, in 8-bit code values, of the frame with that number, after the filters when
// given; NaN when there is none.
double meanLuma(const QString &path, int frame, const QString &filters = QString())
{
    // Frames count from 0. The comma inside eq() is escaped because a bare one would start the
    // next filter.
    const QByteArray pixels =
        standardOutput(QStringLiteral("ffmpeg"),
                       {"-nostdin", "-v", "error", "-i", path, "-vf",
                        (filters.isEmpty() ? QString() : filters + u',') +
                            QStringLiteral("select=eq(n\\,%1),format=gray").arg(frame),
                        "-frames:v", "1", "-f", "rawvideo", "-"})
            .value_or(QByteArray());
    if (pixels.isEmpty())
        return qQNaN();
    double sum = 0;
    // char may be signed, and a bright pixel of 200 would then count as -56.
    for (const char pixel : pixels)
        sum += quint8(pixel);
    return sum / double(pixels.size());
}

// The mean difference in grey levels between two such pictures: a few for the same picture
// encoded twice, 25 or more for one turned or mirrored.
double pictureDifference(const QByteArray &a, const QByteArray &b)
{
    // Anything but two full pictures counts as infinitely different, so even two failed reads,
    // both empty, can't pass for equal.
    if (a.size() != 256 || b.size() != 256)
        return qInf();
    double sum = 0;
    // The casts matter here as well: 250 and 10 are 240 apart, but as signed chars they would be
    // only 16 apart.
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / double(a.size());
}

// The beep nearest to the instant; NaN when there is none.
double nearestBeep(const Timeline &timeline, double instant)
{
    // Every comparison with NaN is false, so the first beep needs the qIsNaN() check to get in. Of
    // two beeps equally far away, the one earlier in the list stays.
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
    // Qt Test runs this pair around every test function, and around each data row of those that
    // have rows.
    void init();
    void cleanup();

    // A slot ending in _data fills the table, and the slot of the same name then runs once for
    // each row, fetching the columns by name.
    void comesOutAsThePlayerShowsTheSource_data();
    void comesOutAsThePlayerShowsTheSource();
    void aVideoCutShortIsDoneButSaysSo_data();
    void aVideoCutShortIsDoneButSaysSo();
    void aVideoWithoutSoundGivesThePictureAlone();
    void theAspectIsTheOnePlayersShow_data();
    void theAspectIsTheOnePlayersShow();
    void hdrLooksOnAnOrdinaryScreenAsToneMapped_data();
    void hdrLooksOnAnOrdinaryScreenAsToneMapped();

private:
    // Renewed for each row, since the rows reuse file names such as plain.mp4 and out.flv and the
    // tests look at the first alert seen.
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestPictureShapes::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestPictureShapes::cleanup()
{
    // Without the reset, init() would build the next environment before its assignment destroyed
    // this one, and two would exist at once.
    m_env.reset();
}

void TestPictureShapes::comesOutAsThePlayerShowsTheSource_data()
{
    // The texts in size and colour must match what facts() makes of probe()'s lines: width,height,
    // and range, space, transfer, primaries in that order.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("colour");
    // The picture flashes with the beep at 0.4 s past each second while it shows.
    QTest::addColumn<int>("flashes");

    // For sources made without colour options: the output must not claim any colour either.
    const QString untagged = QStringLiteral("unknown,unknown,unknown,unknown");
    QTest::newRow("portrait phone video") << "turned"
                                          << "120,160" << 75 << untagged << 3;
    QTest::newRow("cover picture as stream 0") << "cover"
                                               << "160,120" << 75 << untagged << 3;
    const QString sdr = QStringLiteral("tv,bt709,bt709,bt709");
    QTest::newRow("HLG HEVC 10-bit") << "hlg"
                                     << "160,120" << 75 << sdr << 3;
    // At 25 frames per second, trimming 0.5 s drops frames 0 to 12 (frame 12 is at 0.48 s) and
    // leaves 62 of 75. The flash at 0.4 s goes with them, while its beep stays.
    QTest::newRow("picture starts 0.5 s late") << "late"
                                               << "160,120" << 62 << untagged << 2;
    QTest::newRow("portrait HDR, Dolby Vision record ahead of the display matrix")
        << "dolby vision"
        << "120,160" << 75 << sdr << 3;
    // Both odd-sized rows start from 161x121 and expect each side to come out one pixel smaller,
    // which makes it even.
    QTest::newRow("odd-sized screen capture, VP9 4:2:0") << "odd 4:2:0"
                                                         << "160,120" << 75 << untagged << 3;
    QTest::newRow("odd-sized screen capture, H.264 4:4:4") << "odd 4:4:4"
                                                           << "160,120" << 75 << untagged << 3;
    QTest::newRow("two video tracks, the second marked default")
        << "second track"
        << "160,120" << 75 << untagged << 3;
}

void TestPictureShapes::comesOutAsThePlayerShowsTheSource()
{
    QFETCH(QString, shape);
    QFETCH(QString, size);
    QFETCH(int, frames);
    QFETCH(QString, colour);
    QFETCH(int, flashes);
    const QString plain = m_env->home.file("plain.mp4");
    QString video = m_env->home.file("video.mp4");
    const auto options = [](const char *words) { return QString::fromLatin1(words).split(u' '); };
    const QStringList h264 = options("-pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac");
    const QStringList hlg =
        options("-pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -x265-params log-level=error "
                "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -tag:v hvc1 "
                "-c:a aac");
    const auto clip = [](const QString &path, const QStringList &codecs) {
        return makeFlashBeepClip(path, {.seconds = 3, .codecs = codecs});
    };
    // Copies the streams and stores just a rotation, so the coded picture stays 160x120; an output
    // that ignored the rotation would miss the expected 120x160.
    const auto turned = [](const QString &from, const QString &to) {
        return runFfmpeg({"-i", from, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-y", to});
    };

    if (shape == "turned") {
        QVERIFY(clip(plain, h264));
        QVERIFY(turned(plain, video));
    } else if (shape == "cover") {
        QVERIFY(clip(plain, h264));
        const QString cover = m_env->home.file("cover.png");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=240x240", "-frames:v", "1", cover}));
        // The picture goes in as an attached one, which the MP4 file keeps among its tags. Mapping
        // it first isn't enough to make it stream 0 on reading, hence the move of the tags that
        // follows.
        QVERIFY(runFfmpeg({"-i", cover, "-i", plain, "-map", "0", "-map", "1", "-c", "copy",
                           "-disposition:v:0", "attached_pic", "-y", video}));
        QVERIFY(putTagsAheadOfTracks(video));
        QCOMPARE(probe(video, "stream_disposition=attached_pic").section(u'\n', 0, 0),
                 QStringLiteral("1"));
    } else if (shape == "hlg") {
        QVERIFY(clip(video, hlg));
    } else if (shape == "late") {
        QVERIFY(clip(plain, h264));
        // trim keeps the timestamps, so the first picture stays at about 0.52 s while the copied
        // sound starts at 0. With vfr the gap remains instead of being filled with repeated
        // frames.
        QVERIFY(runFfmpeg({"-i", plain, "-map", "0", "-c:a", "copy", "-vf", "trim=start=0.5",
                           "-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-y",
                           video}));
    } else if (shape == "dolby vision") {
        QVERIFY(clip(plain, hlg));
        QVERIFY(turned(plain, video));
        // The record has to go in after the turn, because a copy by ffmpeg writes the boxes anew.
        QVERIFY(insertDolbyVisionRecord(video));
        QCOMPARE(probe(video, "stream_side_data=side_data_type").section(u'\n', 0, 1),
                 QStringLiteral("DOVI configuration record\nDisplay Matrix"));
    } else if (shape == "odd 4:2:0") {
        video = m_env->home.file("screen.webm");
        QVERIFY(clip(video, options("-vf scale=161:121 -pix_fmt yuv420p -c:v libvpx-vp9 -deadline "
                                    "realtime -cpu-used 8 -c:a libopus")));
    } else if (shape == "odd 4:4:4") {
        QVERIFY(clip(video, options("-vf scale=161:121 -pix_fmt yuv444p -c:v libx264 -preset "
                                    "ultrafast -c:a aac")));
    } else if (shape == "second track") {
        video = m_env->home.file("tracks.mkv");
        // The first track is 320x240 and the default one 160x120, so the output's size alone tells
        // which was encoded.
        const QString first = m_env->home.file("first.mp4");
        QVERIFY(makeClip(first, 3, QStringLiteral("320x240"), false));
        QVERIFY(clip(plain, h264));
        QVERIFY(runFfmpeg({"-i", first, "-i", plain, "-map", "0:v", "-map", "1:v", "-map", "1:a",
                           "-c", "copy", "-disposition:v:0", "0", "-disposition:v:1", "default",
                           "-y", video}));
        QCOMPARE(probe(video, "stream_disposition=default"), QStringLiteral("0\n1\n1"));
    }

    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    const QString log = app.delegate.LogTextView->string();
    // probe() gives one value per line; joined with commas, 120 and 160 become the "120,160" of
    // the data rows.
    const auto facts = [&](const QString &entries) {
        return probe(output, entries).split(u'\n').join(u',');
    };

    QVERIFY2(app.highestProgress > 0, qPrintable(log));
    if (shape == "second track")
        QVERIFY2(log.contains("x264: the file has 2 video tracks; encoding stream 1, the one "
                              "marked as the default"),
                 qPrintable(log));
    QCOMPARE(facts("stream=width,height"), size);
    // HDR is tone-mapped for the ordinary screens that FLV players show it on.
    const bool hdr = shape == "hlg" || shape == "dolby vision";
    // An HDR source is tone-mapped for the comparison too; otherwise the brightness would differ
    // even with the picture the right way round.
    const double difference =
        pictureDifference(firstPicture(output), firstPicture(video, hdr ? toneMapping : QString()));
    QVERIFY2(difference < 3,
             qPrintable(QStringLiteral("the first picture is off by %1 grey levels from the "
                                       "source's as ffmpeg shows it")
                            .arg(difference)));
    QCOMPARE(facts("stream=color_range,color_space,color_transfer,color_primaries"), colour);
    const Timeline out = readTimeline(output);
    QCOMPARE(out.frames, frames);
    // Three beeps also for the late picture, whose sound is not cut.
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
    // The tolerance is one frame at 25 per second. Had the late picture been moved up to 0, its
    // flash at 1.4 s would show at 0.88 s, 0.48 s from the nearest beep. Without any beep the NaN
    // fails the check as well.
    for (double flash : out.flashes)
        QVERIFY2(std::abs(flash - nearestBeep(out, flash)) <= 0.040, qPrintable(seen));
}

void TestPictureShapes::aVideoCutShortIsDoneButSaysSo_data()
{
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<QString>("pattern"); // OUT stands for the output path
    // Half the bytes of a 12 s clip hold roughly half its time, hence 5 or 6 s and any tenth. The
    // full 12.0 s still comes from the index, which survives the cut.
    const QString shorter =
        QStringLiteral("^Done, but shorter than the video: (5|6)\\.\\d s of 12\\.0 s \\(the video "
                       "file may be damaged or incomplete\\); the log shows why\\.$");
    QTest::newRow("whole") << false << false << "^Done: OUT is ready \\(\\d+\\.\\d kB\\)\\.$";
    QTest::newRow("cut in half, index at the front") << true << false << shorter;
    QTest::newRow("turned, cut in half") << true << true << shorter;
}

void TestPictureShapes::aVideoCutShortIsDoneButSaysSo()
{
    QFETCH(bool, cut);
    QFETCH(bool, turned);
    QFETCH(QString, pattern);
    const QString plain = m_env->home.file("plain.mp4");
    const QString video = m_env->home.file("card.mp4");
    QVERIFY(makeFlashBeepClip(plain, {.seconds = 12,
                                      .codecs = {"-pix_fmt", "yuv420p", "-c:v", "libx264",
                                                 "-preset", "ultrafast", "-c:a", "aac"}}));
    // The index at the front, as cameras write it; a rotation is only kept by a copy.
    QVERIFY(runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0",
                       turned ? "rotate=90" : "rotate=0", "-movflags", "+faststart", "-y", video}));
    // Confirms that the rotation was stored in the turned row and that rotate=0 left none in the
    // others.
    QCOMPARE(probe(video, "stream_side_data=rotation").isEmpty(), !turned);
    // The cut removes the end of the media data. With the index at the end, as ffmpeg writes it
    // without faststart, the cut would take the index away and leave nothing to decode.
    if (cut) {
        QFile file(video);
        QVERIFY(file.resize(file.size() / 2));
    }
    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    // value(0) gives a default AlertSeen when no alert came up, so the text check below fails
    // instead of reading past the end.
    const AlertSeen alert = m_env->answerer.seen().value(0);
    // Escaped because a path contains characters such as dots that mean something else in a
    // pattern. The patterns for cut videos have no OUT and stay as they are.
    pattern.replace(QStringLiteral("OUT"), QRegularExpression::escape(output));
    QVERIFY2(QRegularExpression(pattern).match(alert.informativeText).hasMatch(),
             qPrintable(alert.informativeText));
    // A video cut short still counts as done, so its alert has the same icon as that of a whole
    // one.
    QCOMPARE(int(alert.icon), int(QMessageBox::Information));
    QCOMPARE(probe(output, "stream=width,height"),
             turned ? QStringLiteral("120\n160") : QStringLiteral("160\n120"));
}

void TestPictureShapes::aVideoWithoutSoundGivesThePictureAlone()
{
    const QString video = m_env->home.file("drone.mp4");
    QVERIFY(makeClip(video, 2, QStringLiteral("320x240"), false));
    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    QCOMPARE(m_env->answerer.seen().value(0).informativeText,
             QStringLiteral("Done: %1 is ready (no sound in the video).").arg(output));
    // The list must hold the picture's codec alone: a silent sound track added by the conversion
    // would fail here.
    QCOMPARE(streamCodecs(output), QStringList{"h264"});
    QCOMPARE(readTimeline(output).frames, 50);
}

void TestPictureShapes::theAspectIsTheOnePlayersShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codecs");
    // The display aspect that the container states and ffprobe reports.
    QTest::addColumn<QString>("aspect");

    // The clip is 160x120, which is 4:3 with square pixels. The 16:9 is added later by a copy,
    // which leaves the H.264 stream as it was.
    QTest::newRow("Matroska whose header alone states 16:9")
        << "wide.mkv" << QStringList{"-pix_fmt", "yuv420p",   "-c:v", "libx264",
                                     "-preset",  "ultrafast", "-c:a", "aac"}
        << "16:9";
    // Plain H.263 at CIF implies pixels of 12:11, which the file's square pixels overrule.
    QTest::newRow("old phone's H.263 3GP, square pixels stated")
        << "phone.3gp"
        << QStringList{"-vf", "scale=352:288", "-c:v", "h263", "-c:a", "aac", "-ar", "16000"}
        << "11:9";
}

void TestPictureShapes::theAspectIsTheOnePlayersShow()
{
    QFETCH(QString, name);
    QFETCH(QStringList, codecs);
    QFETCH(QString, aspect);
    // Takes over the extension of name, so that the codecs meet the same container before and
    // after the copy.
    const QString plain = m_env->home.file("plain." + name.section(u'.', -1));
    const QString video = m_env->home.file(name);
    QVERIFY(makeFlashBeepClip(plain, {.seconds = 2, .codecs = codecs}));
    QVERIFY(runFfmpeg({"-i", plain, "-c", "copy", "-aspect", aspect, "-y", video}));
    QCOMPARE(probe(video, "stream=display_aspect_ratio").section(u'\n', 0, 0), aspect);

    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    // For the 3GP row, pixels of 12:11 would give 352*12 to 288*11, which is 4:3, instead of the
    // 11:9 expected.
    QCOMPARE(probe(output, "stream=display_aspect_ratio").section(u'\n', 0, 0), aspect);
}

void TestPictureShapes::hdrLooksOnAnOrdinaryScreenAsToneMapped_data()
{
    QTest::addColumn<QString>("transfer");
    QTest::addColumn<QString>("logged");

    QTest::newRow("PQ") << "smpte2084"
                        << "x264: HDR (PQ) tone-mapped to BT.709 SDR";
    QTest::newRow("HLG") << "arib-std-b67"
                         << "x264: HDR (HLG) tone-mapped to BT.709 SDR";
    QTest::newRow("SDR, left as it is") << "bt709" << QString();
}

void TestPictureShapes::hdrLooksOnAnOrdinaryScreenAsToneMapped()
{
    QFETCH(QString, transfer);
    QFETCH(QString, logged);
    // An empty logged column marks the SDR row; the source's codec, its colour tags and the checks
    // below all follow from this.
    const bool hdr = !logged.isEmpty();
    const QString video = m_env->home.file("phone.mp4");
    const QString primaries = hdr ? QStringLiteral("bt2020") : QStringLiteral("bt709");
    const QString matrix = hdr ? QStringLiteral("bt2020nc") : QStringLiteral("bt709");
    const QStringList codecs =
        hdr ? QStringList{"-pix_fmt", "yuv420p10le", "-c:v",         "libx265",
                          "-preset",  "ultrafast",   "-x265-params", "log-level=error",
                          "-tag:v",   "hvc1"}
            : QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"};
    QVERIFY(makeFlashBeepClip(
        video, {.seconds = 2,
                .codecs = codecs + QStringList{"-color_primaries", primaries, "-color_trc",
                                               transfer, "-colorspace", matrix, "-c:a", "aac"}}));
    QCOMPARE(probe(video, "stream=color_transfer").section(u'\n', 0, 0), transfer);

    const QString output = m_env->home.file("out.flv");
    Application app;
    app.start(video, output);
    QVERIFY(app.waitForFinish());
    const QString log = app.delegate.LogTextView->string();
    // Works both ways: the SDR row fails if the log mentions tone mapping at all.
    QCOMPARE(log.contains(QStringLiteral("tone-mapped")), hdr);
    if (hdr)
        QVERIFY2(log.contains(logged), qPrintable(log));
    // The same for all rows: the 10-bit HDR sources must come out as 8-bit 4:2:0 with SDR tags,
    // just like the SDR one.
    QCOMPARE(probe(output, "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries")
                 .split(u'\n')
                 .join(u','),
             QStringLiteral("yuv420p,tv,bt709,bt709,bt709"));

    // The middle frame, against the tone-mapped source (HDR) or the source itself (SDR).
    const int middle = 25;
    // Frame 25 of the 50 is at 1.0 s, between the flashes at 0.4 and 1.4 s. For SDR no filter is
    // given, so expected and raw are the same measurement.
    const double luma = meanLuma(output, middle);
    const double expected = meanLuma(video, middle, hdr ? toneMapping : QString());
    const double raw = meanLuma(video, middle);
    // A frame that couldn't be read gives NaN, which fails this comparison too.
    QVERIFY2(std::abs(luma - expected) <= 3,
             qPrintable(QStringLiteral("mean luma %1, the reference's %2, the source's code "
                                       "values %3")
                            .arg(luma)
                            .arg(expected)
                            .arg(raw)));
    // Shows that the picture itself was converted: HDR code values passed on under BT.709 tags
    // would leave the luma close to raw.
    if (hdr)
        QVERIFY(std::abs(luma - raw) > 10);
}

// The Q_OBJECT class is declared in a .cpp, so its moc code has to be included after it; without
// that the test wouldn't link.
QTEST_MAIN(TestPictureShapes)
#include "tst_PictureShapes.moc"
