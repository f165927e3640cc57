/*
 * Checks how the facts gathered about a run turn into a kind, a sentence for the user and a note
 * for the log, and how byte counts are worded. finished() describes a run that succeeded, and
 * finishedBut() hands each row a fresh copy with a few fields changed, so a row shows just what
 * its wording depends on. Many rows leave fields that seem to contradict the change, which pins
 * down which fact wins. No process is run and no file is touched.
 */
#include "job/RunOutcome.h"

#include <QTest>

// Lets Qt Test store these types in data columns and fetch them again. It has to stand outside any
// namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(RunOutcome::Facts)
Q_DECLARE_METATYPE(RunOutcome::Kind)

namespace {

// A run that went through every step and wrote its output; each row changes what it needs.
RunOutcome::Facts finished()
{
    // Fields not set here, such as the durations and fullDisk, keep the defaults of Facts, and
    // several rows rely on that.
    RunOutcome::Facts facts;
    facts.exitStatus = 0;
    facts.outputPath = QStringLiteral("/v/out.flv");
    facts.outputSize = 1'460'000;
    facts.outputWrittenThisRun = true;
    facts.wavSize = 500'000;
    facts.aacSize = 60'000;
    facts.videoSize = 1'400'000;
    return facts;
}

// The change must take its argument by reference; a lambda taking Facts by value would alter a
// copy, and the row would test the unchanged run.
template <typename Change> RunOutcome::Facts finishedBut(Change change)
{
    RunOutcome::Facts facts = finished();
    change(facts);
    return facts;
}

} // namespace

class TestRunOutcome : public QObject
{
    Q_OBJECT
private slots:
    void wording_data();
    void wording();
    void aFullDiskIsNamedInTheLog();
    void sizes_data();
    void sizes();
};

void TestRunOutcome::wording_data()
{
    using Facts = RunOutcome::Facts;
    using Kind = RunOutcome::Kind;
    QTest::addColumn<Facts>("facts");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("done") << finished() << Kind::Done << "Done: /v/out.flv is ready (1.5 MB).";
    // Exit status 0 with an output written in this run outweighs the pressed Stop.
    QTest::newRow("a Stop too late to matter")
        << finishedBut([](Facts &f) { f.stopPressed = true; }) << Kind::Done
        << "Done: /v/out.flv is ready (1.5 MB).";
    // The size is still 1'460'000 here, so only outputWrittenThisRun tells a leftover file from a
    // new one.
    QTest::newRow("status 0 but the file is from before")
        << finishedBut([](Facts &f) { f.outputWrittenThisRun = false; }) << Kind::Failed
        << "Failed: the final file /v/out.flv was not written; the log shows why.";
    QTest::newRow("status 0 but the file is empty")
        << finishedBut([](Facts &f) { f.outputSize = 0; }) << Kind::Failed
        << "Failed: the final file /v/out.flv is empty; the log shows why.";
    QTest::newRow("the mux failed partway")
        << finishedBut([](Facts &f) { f.exitStatus = 1; }) << Kind::Failed
        << "Failed: the final file /v/out.flv was left incomplete; the log shows why.";
    // A size of -1 stands for a file that is not there, as opposed to 0 for an empty one.
    QTest::newRow("the mux wrote nothing") << finishedBut([](Facts &f) {
        f.exitStatus = 1;
        f.outputSize = -1;
        f.outputWrittenThisRun = false;
    }) << Kind::Failed << "Failed: the final file /v/out.flv was not written; the log shows why.";
    // An exit status without a value means that a signal ended the run. With stopPressed unset
    // this is a failure; the rows at the end set both and get Stopped.
    QTest::newRow("ended by a signal nobody asked for")
        << finishedBut([](Facts &f) { f.exitStatus.reset(); }) << Kind::Failed
        << "Failed: the final file /v/out.flv was left incomplete; the log shows why.";
    QTest::newRow("no sound") << finishedBut([](Facts &f) {
        f.exitStatus = 1;
        f.wavSize = -1;
        f.aacSize = -1;
        f.outputSize = -1;
        f.outputWrittenThisRun = false;
    }) << Kind::Failed
                              << "Failed: no sound could be taken from the video, so the final "
                                 "file was not written; the log shows why.";
    // Only the WAV is empty while the AAC size keeps its 60'000, yet the sound is blamed: the
    // earliest step that went wrong decides the wording.
    QTest::newRow("an empty sound file is no sound")
        << finishedBut([](Facts &f) {
               f.exitStatus = 1;
               f.wavSize = 0;
           })
        << Kind::Failed
        << "Failed: no sound could be taken from the video, so the final file was "
           "not written; the log shows why.";
    QTest::newRow("nothing read at all")
        << finishedBut([](Facts &f) {
               f.exitStatus = 1;
               f.wavSize = f.aacSize = f.videoSize = -1;
           })
        << Kind::Failed
        << "Failed: neither sound nor picture could be read from the video; the "
           "log shows why.";
    QTest::newRow("no AAC") << finishedBut([](Facts &f) {
        f.exitStatus = 1;
        f.aacSize = -1;
    }) << Kind::Failed << "Failed: the sound could not be encoded as AAC; the log shows why.";
    QTest::newRow("no H.264") << finishedBut([](Facts &f) {
        f.exitStatus = 1;
        f.videoSize = 0;
    }) << Kind::Failed << "Failed: the picture could not be encoded as H.264; the log shows why.";
    // A job that never started outranks the other facts, even the pressed Stop and the exit status
    // 0 left from finished().
    QTest::newRow("the job never started") << finishedBut([](Facts &f) {
        f.started = false;
        f.stopPressed = true;
    }) << Kind::Failed << "Failed: the job could not start; the log shows why.";
    QTest::newRow("the job never started on a full home folder")
        << finishedBut([](Facts &f) {
               f.started = false;
               f.fullDisk = FullDisk{"/h", 0};
           })
        << Kind::Failed
        << "Failed: the job could not start, since the disk holding /h is full; the log shows why.";
    // The output is 5.98 s short, above both one second and 5 % of 12 s, which is 0.6 s. The run
    // still counts as Done and only the wording warns.
    QTest::newRow("shorter than the video by more than a second and 5 %")
        << finishedBut([](Facts &f) {
               f.sourceDuration = 12.0;
               f.outputDuration = 6.02;
           })
        << Kind::Done
        << "Done, but shorter than the video: 6.0 s of 12.0 s (the video file may be damaged or "
           "incomplete); the log shows why.";
    QTest::newRow("as long as the video, give or take a frame") << finishedBut([](Facts &f) {
        f.sourceDuration = 12.0;
        f.outputDuration = 12.04;
    }) << Kind::Done << "Done: /v/out.flv is ready (1.5 MB).";
    // 4 s are missing, more than a second, but 5 % of 100 s allows 5 s. Both limits must be passed
    // before the warning appears.
    QTest::newRow("short by a second but within 5 %") << finishedBut([](Facts &f) {
        f.sourceDuration = 100.0;
        f.outputDuration = 96.0;
    }) << Kind::Done << "Done: /v/out.flv is ready (1.5 MB).";
    // 0.8 s are missing, more than the 0.5 s that 5 % of 10 s allows, but less than a second.
    QTest::newRow("short by 5 % but within a second") << finishedBut([](Facts &f) {
        f.sourceDuration = 10.0;
        f.outputDuration = 9.2;
    }) << Kind::Done << "Done: /v/out.flv is ready (1.5 MB).";
    QTest::newRow("a video that states no duration is taken as it comes")
        << finishedBut([](Facts &f) { f.outputDuration = 6.0; }) << Kind::Done
        << "Done: /v/out.flv is ready (1.5 MB).";
    // With sourceHasSound false, the missing WAV and AAC are expected and do not count as
    // failures. The remark about the sound takes the place of the size.
    QTest::newRow("no sound in the video") << finishedBut([](Facts &f) {
        f.sourceHasSound = false;
        f.wavSize = f.aacSize = -1;
    }) << Kind::Done << "Done: /v/out.flv is ready (no sound in the video).";
    QTest::newRow("no sound in the video, and no H.264") << finishedBut([](Facts &f) {
        f.sourceHasSound = false;
        f.exitStatus = 1;
        f.wavSize = f.aacSize = f.videoSize = f.outputSize = -1;
        f.outputWrittenThisRun = false;
    }) << Kind::Failed << "Failed: the picture could not be encoded as H.264; the log shows why.";
    // The missing picture file alone would give the H.264 wording, but the full disk is named
    // instead as the cause. A disk with 4096 bytes left is already reported as full.
    QTest::newRow("a full disk, whichever step it stopped") << finishedBut([](Facts &f) {
        f.exitStatus = 1;
        f.videoSize = -1;
        f.fullDisk = FullDisk{"/h", 4096};
    }) << Kind::Failed << "Failed: the disk holding /h is full; the log shows why.";
    QTest::newRow("a nearly full disk after a run that went well") << finishedBut([](Facts &f) {
        f.fullDisk = FullDisk{"/h", 4096};
    }) << Kind::Done << "Done: /v/out.flv is ready (1.5 MB).";
    QTest::newRow("stopped while writing the output")
        << finishedBut([](Facts &f) {
               f.stopPressed = true;
               f.exitStatus.reset();
           })
        << Kind::Stopped
        << "Stopped: the run was stopped while it wrote /v/out.flv, so that file "
           "is incomplete.";
    // outputSize still says that a file exists, so the wording has to make clear that it is not
    // from this run. The next row sets the size to -1 and reads differently.
    QTest::newRow("stopped with an older output in place")
        << finishedBut([](Facts &f) {
               f.stopPressed = true;
               f.exitStatus.reset();
               f.outputWrittenThisRun = false;
           })
        << Kind::Stopped
        << "Stopped: the run was stopped before it wrote /v/out.flv, so the file "
           "there is the one from before.";
    QTest::newRow("stopped before any output") << finishedBut([](Facts &f) {
        f.stopPressed = true;
        f.exitStatus.reset();
        f.videoSize = f.outputSize = -1;
        f.outputWrittenThisRun = false;
    }) << Kind::Stopped
                                               << "Stopped: the run was stopped before it wrote "
                                                  "/v/out.flv; no output file exists.";
}

void TestRunOutcome::wording()
{
    QFETCH(RunOutcome::Facts, facts);
    QFETCH(RunOutcome::Kind, kind);
    QFETCH(QString, text);
    const RunOutcome outcome(facts);
    QCOMPARE(outcome.kind(), kind);
    QCOMPARE(outcome.informativeText(), text);
}

void TestRunOutcome::aFullDiskIsNamedInTheLog()
{
    RunOutcome::Facts facts = finishedBut([](RunOutcome::Facts &f) {
        f.exitStatus = 1;
        f.fullDisk = FullDisk{"/media/card", 1200};
    });
    QCOMPARE(RunOutcome(facts).logNote(),
             QStringLiteral("The disk holding /media/card is full (1.2 kB left)."));
    // The exit status is still 1, so the empty note shows that the log line depends on the disk
    // and not on the failure.
    facts.fullDisk.reset();
    QCOMPARE(RunOutcome(facts).logNote(), QString());
}

void TestRunOutcome::sizes_data()
{
    // The rows cast their numbers because Qt Test requires the type streamed in to match the
    // column exactly; a plain int would be rejected.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "0 bytes";
    QTest::newRow("one") << qint64(1) << "1 byte";
    QTest::newRow("below a kilobyte") << qint64(999) << "999 bytes";
    QTest::newRow("a kilobyte") << qint64(1000) << "1.0 kB";
    // 999'960 bytes are 999.96 kB, which to one decimal would read 1000.0 kB, so the next unit is
    // used. The row below, 999.949 kB, rounds to 999.9 and stays.
    QTest::newRow("rounds up into the next unit") << qint64(999'960) << "1.0 MB";
    QTest::newRow("stays below it") << qint64(999'949) << "999.9 kB";
    QTest::newRow("megabytes") << qint64(1'460'000) << "1.5 MB";
    QTest::newRow("gigabytes") << qint64(3'200'000'000) << "3.2 GB";
}

void TestRunOutcome::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(RunOutcome::formattedSize(bytes), text);
}

// Creates no application object, since the tests only work on values and need no event loop.
QTEST_APPLESS_MAIN(TestRunOutcome)
#include "tst_RunOutcome.moc"
