/*
 * Converts generated clips whose picture flashes and whose sound beeps at known moments, then
 * measures where the flashes and beeps lie in the result. A clip is built, its timeline is read,
 * the application converts it, and the output's timeline is compared with the source's or with
 * computed times. Times are taken relative to a start within the same file, because containers may
 * begin their clocks anywhere. The cases cover late sound, late picture, missing packets, joined
 * recordings and recordings cut at the front.
 */
#include "TestSupport.h"

#include "platform/LogView.h"

#include <QFile>
#include <QTest>

#include <cmath>

// Lets a clip description be a column of the test data.
Q_DECLARE_METATYPE(FlashBeepClip)

namespace {

// In seconds, and inclusive. It equals one frame at the clips' 25 frames a second.
constexpr double tolerance = 0.040;

// Moves the instants to a clock that starts at origin: 1.9 and 2.9 seen from 1.5 become 0.4 and
// 1.4.
QList<double> since(const QList<double> &instants, double origin)
{
    QList<double> shifted;
    for (double instant : instants)
        shifted.append(instant - origin);
    return shifted;
}

bool near(double a, double b)
{
    return std::abs(a - b) <= tolerance;
}

// Compares position by position, so both lists must be in time order. A missing or extra entry
// fails at once instead of shifting the pairs, and two empty lists count as near.
bool near(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!near(a[i], b[i]))
            return false;
    }
    return true;
}

// Three decimals show whole milliseconds, enough to judge a miss against the 0.040 s tolerance.
QString text(double value)
{
    return QString::number(value, 'f', 3);
}

// Builds on the single-value form, giving for example [0.700, 1.700] in a failure message.
QString text(const QList<double> &values)
{
    QStringList parts;
    for (double value : values)
        parts.append(text(value));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

} // namespace

class TestSoundTiming : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theSoundKeepsItsPlaceBesideThePicture_data();
    void theSoundKeepsItsPlaceBesideThePicture();
    void aSoundAheadOfThePictureStartsTheWav();
    void joinedRecordingsStayInSync_data();
    void joinedRecordingsStayInSync();
    void eachFlashKeepsItsDistanceFromItsBeep_data();
    void eachFlashKeepsItsDistanceFromItsBeep();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestSoundTiming::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestSoundTiming::cleanup()
{
    m_env.reset();
}

void TestSoundTiming::theSoundKeepsItsPlaceBesideThePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FlashBeepClip>("clip");
    // Where the source's beeps lie after its first frame; the fixture is checked against it.
    QTest::addColumn<QList<double>>("beeps");
    // Whether the WAV must hold exactly the source's decoded sound, nothing padded or filled.
    QTest::addColumn<bool>("untouched");

    const QStringList mp4 = {"-c:v", "mpeg4", "-c:a", "aac"};
    // An undelayed clip beeps at 0.4 s and then once a second. A sound delay of 0.3 s moves that
    // to 0.7, 1.7, 2.7 and 3.7.
    QTest::newRow("camera transport stream, sound 0.3 s late")
        << "camera.ts" << FlashBeepClip{4, 0.3, 0, 0, 0, {"-c:v", "mpeg2video", "-c:a", "mp2"}}
        << QList<double>{0.7, 1.7, 2.7, 3.7} << false;
    // With a delay of 1 s the beeps come at 1.4, 2.4 and 3.4. The fourth would fall at 4.4, past
    // the end of the 4 s clip.
    QTest::newRow("edited MP4, sound 1 s late") << "edited.mp4" << FlashBeepClip{4, 1, 0, 0, 0, mp4}
                                                << QList<double>{1.4, 2.4, 3.4} << false;
    // Nothing has to be shifted or filled here, so this row can demand the exact samples.
    QTest::newRow("in sync") << "in sync.mp4" << FlashBeepClip{4, 0, 0, 0, 0, mp4}
                             << QList<double>{0.4, 1.4, 2.4, 3.4} << true;
    // The gap swallows the beep at 2.4. The later ones must stay at 3.4, 4.4 and 5.4; closing the
    // gap up instead would bring them a second early.
    QTest::newRow("Matroska, sound packets missing from 2 to 3 s")
        << "dropout.mkv" << FlashBeepClip{6, 0, 0, 2, 3, mp4}
        << QList<double>{0.4, 1.4, 3.4, 4.4, 5.4} << false;
}

void TestSoundTiming::theSoundKeepsItsPlaceBesideThePicture()
{
    QFETCH(QString, name);
    QFETCH(FlashBeepClip, clip);
    QFETCH(QList<double>, beeps);
    QFETCH(bool, untouched);

    const QString source = m_env->home.file(name);
    QVERIFY(makeFlashBeepClip(source, clip));
    const Timeline in = readTimeline(source);
    // Checks the fixture before converting, so a clip that was built differently is not mistaken
    // for a conversion error.
    QVERIFY2(near(since(in.beeps, in.pictureStart), beeps),
             qPrintable("the fixture beeps at " + text(since(in.beeps, in.pictureStart))));

    const QString output = m_env->home.file(QStringLiteral("out.flv"));
    Application app;
    app.start(source, output);
    QVERIFY(app.waitForFinish());
    // On failure the application's own log is printed, which tells more than the codec names.
    QVERIFY2(streamCodecs(output) == (QStringList{"h264", "aac"}),
             qPrintable(app.delegate.LogTextView->string()));
    const Timeline out = readTimeline(output);

    // Positive when the sound starts after the picture, as with the 0.3 s row. The difference is
    // compared because the two containers need not start at the same time.
    const double offsetIn = in.soundStart - in.pictureStart;
    const double offsetOut = out.soundStart - out.pictureStart;
    QVERIFY2(near(offsetOut, offsetIn),
             qPrintable(QStringLiteral("the sound starts %1 s after the picture, not %2 s")
                            .arg(text(offsetOut), text(offsetIn))));
    // Checked apart from the offset: sound could start in the right place and still be cut short
    // or stretched.
    const double lengthIn = in.soundEnd - in.soundStart;
    const double lengthOut = out.soundEnd - out.soundStart;
    QVERIFY2(
        near(lengthOut, lengthIn),
        qPrintable(
            QStringLiteral("the sound lasts %1 s, not %2 s").arg(text(lengthOut), text(lengthIn))));
    // Measured from the picture's start, as in the data table, so this also catches a drift inside
    // the sound that its two ends would not show.
    QVERIFY2(near(since(out.beeps, out.pictureStart), beeps),
             qPrintable("the output beeps at " + text(since(out.beeps, out.pictureStart))));
    // The picture must hold its own rhythm too, or beeps in the right place could still miss their
    // flashes.
    QVERIFY2(near(since(out.flashes, out.pictureStart), since(in.flashes, in.pictureStart)),
             qPrintable("the output flashes at " + text(since(out.flashes, out.pictureStart))));

    // An exact comparison of decoded sound. The rows with late or missing sound are left out, as
    // their WAV may hold silence that the source does not.
    if (untouched)
        QVERIFY(decodedSound(app.delegate.tempWavPath) == decodedSound(source));
}

void TestSoundTiming::aSoundAheadOfThePictureStartsTheWav()
{
    // The file starts with its sound; the WAV must neither wait for the picture nor lose any.
    const QString source = m_env->home.file(QStringLiteral("late picture.mp4"));
    // The 0.6 is the picture's delay, so the sound is alone for the first 0.6 s.
    QVERIFY(makeFlashBeepClip(source, {4, 0, 0.6, 0, 0, {"-c:v", "mpeg4", "-c:a", "aac"}}));
    const Timeline in = readTimeline(source);
    QVERIFY(near(in.pictureStart - in.soundStart, 0.6));

    Application app;
    app.start(source, m_env->home.file(QStringLiteral("out.flv")));
    QVERIFY(app.waitForFinish());
    const Timeline wav = readTimeline(app.delegate.tempWavPath);
    // A WAV has no picture to measure from, so its times are compared with the source's counted
    // from the start of the sound. Waiting for the picture would put the beeps 0.6 s off.
    QVERIFY2(near(wav.soundStart, 0), qPrintable(text(wav.soundStart)));
    QVERIFY2(near(wav.soundEnd, in.soundEnd - in.soundStart), qPrintable(text(wav.soundEnd)));
    QVERIFY2(near(wav.beeps, since(in.beeps, in.soundStart)), qPrintable(text(wav.beeps)));
}

void TestSoundTiming::joinedRecordingsStayInSync_data()
{
    QTest::addColumn<int>("parts");
    // Where the first part's clock starts; each later part starts at ffmpeg's usual 1.4 s.
    QTest::addColumn<double>("firstClock");
    // A first clock of 0 leaves the first part as it was made.
    QTest::newRow("three transport streams joined end to end") << 3 << 0.0;
    // 36000 s is 10 h. At the join the clock falls from there back to the second part's start.
    QTest::newRow("two transport streams, clocks 10 h apart") << 2 << 36000.0;
}

void TestSoundTiming::joinedRecordingsStayInSync()
{
    QFETCH(int, parts);
    QFETCH(double, firstClock);
    // Camera files or recorder segments put end to end: the timestamps restart at each join.
    const QString source = m_env->home.file(QStringLiteral("joined.ts"));
    QFile joined(source);
    QVERIFY(joined.open(QIODevice::WriteOnly));
    // The expected totals are added up from the parts, since the joined file's own timestamps jump
    // and cannot give them.
    double partsDuration = 0;
    double partsSound = 0;
    for (int i = 0; i < parts; ++i) {
        QString part = m_env->home.file(QStringLiteral("part%1.ts").arg(i));
        QVERIFY(makeFlashBeepClip(
            part, {2, 0, 0, 0, 0, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}}));
        // Measured before the clock is moved, so the shift has no influence on the sum.
        partsDuration += probe(part, QStringLiteral("format=duration")).toDouble();
        const Timeline timeline = readTimeline(part);
        partsSound += timeline.soundEnd - timeline.soundStart;
        if (i == 0 && firstClock > 0) {
            const QString moved = m_env->home.file(QStringLiteral("far.ts"));
            // Copying the streams changes their timestamps without encoding them again, so flashes
            // and beeps keep their places within the part.
            QVERIFY(runFfmpeg({"-i", part, "-c", "copy", "-output_ts_offset",
                               QString::number(firstClock), "-y", moved}));
            // From here on the moved copy stands for the part, and its bytes go into the joined
            // file.
            part = moved;
        }
        QFile file(part);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Transport streams can be joined by plain appending, which leaves each part's timestamps
        // as they were.
        joined.write(file.readAll());
    }
    joined.close();
    // Makes sure the joined file really starts at the far clock; without it the row would test an
    // ordinary join.
    if (firstClock > 0)
        QVERIFY(probe(source, QStringLiteral("format=start_time")).toDouble() > firstClock);

    const QString output = m_env->home.file(QStringLiteral("out.flv"));
    Application app;
    app.start(source, output);
    QVERIFY(app.waitForFinish());
    QVERIFY2(streamCodecs(output) == (QStringList{"h264", "aac"}),
             qPrintable(app.delegate.LogTextView->string()));
    const Timeline out = readTimeline(output);
    const QString seen = QStringLiteral("flashes at %1, beeps at %2")
                             .arg(text(since(out.flashes, out.pictureStart)),
                                  text(since(out.beeps, out.pictureStart)));
    // A part of 2 s at 25 frames a second has 50 frames, so three parts must give 150, with none
    // dropped or doubled at the joins.
    QCOMPARE(out.frames, 50 * parts);
    // The counts come first because the loop below uses one index for both lists.
    QVERIFY2(out.flashes.size() == 2 * parts && out.beeps.size() == 2 * parts, qPrintable(seen));
    for (qsizetype i = 0; i < out.flashes.size(); ++i) {
        // Flashes fall at 0.4 and 1.4 in a part of 2 s, so across the joins they continue once a
        // second: the third, i = 2, is at 2.4 and opens the second part.
        QVERIFY2(near(out.flashes[i] - out.pictureStart, i + 0.4), qPrintable(seen));
        QVERIFY2(near(out.flashes[i], out.beeps[i]), qPrintable(seen));
    }
    const double soundOut = out.soundEnd - out.soundStart;
    QVERIFY2(near(soundOut, partsSound),
             qPrintable(QStringLiteral("the sound lasts %1 s, the parts' %2 s")
                            .arg(text(soundOut), text(partsSound))));
    const double duration = probe(output, QStringLiteral("format=duration")).toDouble();
    // A wider margin than the usual tolerance, as container durations are compared here and not
    // single instants.
    QVERIFY2(std::abs(duration - partsDuration) <= 0.1,
             qPrintable(QStringLiteral("the output lasts %1 s, the parts %2 s")
                            .arg(text(duration), text(partsDuration))));
    // The video plays for the sum of its parts, whatever the span of its timestamps.
    const QString said = m_env->answerer.seen().value(0).informativeText;
    // If no alert was seen, value(0) gives a default one, whose text fails this check without
    // reading past the list.
    QVERIFY2(said.startsWith(QStringLiteral("Done: ")), qPrintable(said));
}

void TestSoundTiming::eachFlashKeepsItsDistanceFromItsBeep_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FlashBeepClip>("clip");
    // The first part of the file that is cut away, as a recording begun mid-stream.
    QTest::addColumn<double>("cutAway");
    // Copies of the clip joined end to end, as cameras split their recordings.
    QTest::addColumn<int>("parts");

    const QStringList h264 = {"-c:v", "libx264", "-preset", "ultrafast"};
    // 0.52 s is 13 frames of 40 ms, so the right result lies on the frame grid.
    QTest::newRow("transport stream, picture 0.52 s after the sound")
        << "late.ts"
        << FlashBeepClip{.seconds = 4,
                         .pictureDelay = 0.52,
                         .codecs = h264 + QStringList{"-c:a", "aac"}}
        << 0.0 << 1;
    // The cut is a share of the file's bytes, not of its seconds: the first third goes.
    QTest::newRow("TV recording begun mid-GOP")
        << "tv.ts"
        << FlashBeepClip{.seconds = 6,
                         .codecs = {"-c:v", "mpeg2video", "-g", "25", "-bf", "2", "-c:a", "mp2"}}
        << 1.0 / 3 << 1;
    QTest::newRow("Xvid with B-frames in AVI")
        << "xvid.avi"
        << FlashBeepClip{.seconds = 3,
                         .codecs = {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-c:a", "mp2"}}
        << 0.0 << 1;
    // Three identical copies, so the timestamps start over at both joins.
    QTest::newRow("AVCHD parts with AC-3 sound joined")
        << "joined.mts"
        << FlashBeepClip{.seconds = 2,
                         .codecs = h264 + QStringList{"-c:a", "ac3", "-f", "mpegts",
                                                      "-mpegts_m2ts_mode", "1"}}
        << 0.0 << 3;
}

void TestSoundTiming::eachFlashKeepsItsDistanceFromItsBeep()
{
    QFETCH(QString, name);
    QFETCH(FlashBeepClip, clip);
    QFETCH(double, cutAway);
    QFETCH(int, parts);
    // Compared with the source as ffmpeg plays it, flash by flash: a picture one frame off is
    // 40 ms off, which the usual tolerance would let pass.
    constexpr double withinAFrame = 0.030;

    // Takes the extension from the row's name, "joined.mts" giving "part.mts", because ffmpeg
    // chooses the container by it unless told otherwise.
    const QString part = m_env->home.file(QStringLiteral("part.") + name.section(u'.', -1));
    QVERIFY(makeFlashBeepClip(part, clip));
    QFile file(part);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray data = file.readAll().repeated(parts);
    // Cut at a packet of 188 bytes, as a recorder starts.
    data.remove(0, qsizetype(data.size() * cutAway) / 188 * 188);
    const QString source = m_env->home.file(name);
    QFile sourceFile(source);
    QVERIFY(sourceFile.open(QIODevice::WriteOnly) && sourceFile.write(data) == data.size());
    // Closed before it is read, so that buffered bytes are on disk when other programs open the
    // file.
    sourceFile.close();

    const Timeline in = readTimeline(source);
    // Flash i is paired with beep i, which needs equal counts, and an empty source would leave the
    // loops with nothing to compare.
    QVERIFY(!in.flashes.isEmpty() && in.flashes.size() == in.beeps.size());
    const QString output = m_env->home.file(QStringLiteral("out.flv"));
    Application app;
    app.start(source, output);
    QVERIFY(app.waitForFinish());
    QVERIFY2(streamCodecs(output) == (QStringList{"h264", "aac"}),
             qPrintable(app.delegate.LogTextView->string()));
    const Timeline out = readTimeline(output);
    QList<double> distanceIn, distanceOut;
    for (qsizetype i = 0; i < in.flashes.size(); ++i)
        distanceIn.append(in.flashes[i] - in.beeps[i]);
    // The shorter list sets the limit, so a lost flash or beep cannot lead past the end. The
    // distances are still gathered then, for the message.
    for (qsizetype i = 0; i < std::min(out.flashes.size(), out.beeps.size()); ++i)
        distanceOut.append(out.flashes[i] - out.beeps[i]);
    const QString seen = QStringLiteral("each flash after its beep by %1 s, in the source %2 s")
                             .arg(text(distanceOut), text(distanceIn));
    // Must precede the loop below, which indexes distanceOut by the source's count.
    QVERIFY2(out.flashes.size() == in.flashes.size() && out.beeps.size() == in.beeps.size(),
             qPrintable(seen));
    for (qsizetype i = 0; i < distanceIn.size(); ++i)
        QVERIFY2(std::abs(distanceOut[i] - distanceIn[i]) <= withinAFrame, qPrintable(seen));
}

QTEST_MAIN(TestSoundTiming)
#include "tst_SoundTiming.moc"
