/*
 * Checks how the batch list names its outputs and how its rows change state, by calling the model
 * directly instead of running a converter. Every case starts with a fresh home folder that holds
 * in and out; touch() puts empty files there, and queue() builds a model whose work files lie in
 * the home folder and whose outputs go to out. A case adds videos, moves rows along with
 * markConverting() and one of the calls that end a row, and then compares names, state texts and
 * batch summaries. What a run left behind is handed in as plain facts. The disk matters too,
 * because names and refusals depend on what exists at the moment of the call, so files are made
 * before the call they are meant to influence.
 */
#include "TestSupport.h"
#include "batch/VideoQueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The list of a batch as a model alone: how outputs are named and how rows move through their
// states, without a window.
class TestVideoQueue : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void outputsAreFreeNames_data();
    void outputsAreFreeNames();
    void filesThatCannotRunFailOnTheWayIn();
    void aVideoIsQueuedOnce();
    void theUserChangesAnOutput_data();
    void theUserChangesAnOutput();
    void automaticNamesFollowTheFolderAndTheDisk();
    void rowsRunOneAfterAnother();
    void stopPausesAndRemovalKeepsTheConvertingRow();
    void aRetryReplacesOnlyWhatItsOwnRunLeft();
    void theConvertingRowStaysWhereItIs();
    void summaries_data();
    void summaries();
    void failedRowsGiveTheFinishAlertsReason_data();
    void failedRowsGiveTheFinishAlertsReason();

private:
    QString path(const QString &relative) const { return m_home->file(relative); }
    // A file under the home folder, with its folders.
    void touch(const QString &relative) const;
    // Extra names are added to the four fixed work files. Like those, they are given relative to
    // the home folder.
    std::unique_ptr<VideoQueue> queue(const QStringList &extraWorkFiles = {}) const;
    QStringList outputNames(const VideoQueue &queue) const;

    // Set only between init() and cleanup(). path(), touch() and queue() dereference it without a
    // check.
    std::unique_ptr<TestHome> m_home;
};

// QTest calls this before each test function and again for each data row, so one row never meets
// the files of the row before it.
void TestVideoQueue::init()
{
    m_home = std::make_unique<TestHome>();
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("in")));
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("out")));
}

void TestVideoQueue::cleanup()
{
    m_home.reset();
}

// Opening for writing creates the file or empties one that is there, so a touched file has no
// bytes. The videos of these cases are empty too: a row becomes Waiting because of its path, not
// its content. A QVERIFY that fails in here returns from this helper only; the case itself runs
// on, already marked as failed.
void TestVideoQueue::touch(const QString &relative) const
{
    // For "in/b/clip.mp4" this makes in/b. For a bare name such as "temp.mp4" the path is ".",
    // which is there already.
    QVERIFY(QDir(m_home->path()).mkpath(QFileInfo(relative).path()));
    QFile file(path(relative));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(relative));
}

// The work files are passed as full paths and need not exist. The model has to refuse them by
// name, since a run may create them later.
std::unique_ptr<VideoQueue> TestVideoQueue::queue(const QStringList &extraWorkFiles) const
{
    QStringList workFiles;
    for (const QString &name :
         QStringList{"temp.wav", "temp.m4a", "temp.mp4", "encode.sh"} + extraWorkFiles)
        workFiles.append(path(name));
    return std::make_unique<VideoQueue>(workFiles, path("out"));
}

// Names are given relative to out, so an output in that folder reads "clip.flv", while one that
// went elsewhere would show its "../" and fail the comparison.
QStringList TestVideoQueue::outputNames(const VideoQueue &queue) const
{
    QStringList names;
    for (int row = 0; row < queue.rowCount(); ++row)
        names.append(QDir(path("out")).relativeFilePath(queue.outputPath(row)));
    return names;
}

// The rule by example: the video's base name with .flv, then the same with " (2)", " (3)" and so
// on, until no file, link, work file, listed video or other row's output has that name.
void TestVideoQueue::outputsAreFreeNames_data()
{
    // Paths under the home folder. An existing entry that starts with "link:" is a link to
    // nothing.
    QTest::addColumn<QStringList>("videos");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("extraWorkFiles");
    QTest::addColumn<QStringList>("outputs"); // in the output folder

    QTest::newRow("its own name with .flv")
        << QStringList{"in/clip.mov", "in/party.MP4"} << QStringList() << QStringList()
        << QStringList{"clip.flv", "party.flv"};
    // Both out/clip.flv and out/clip (2).flv are there, so counting stops at 3.
    QTest::newRow("an existing file is never overwritten")
        << QStringList{"in/clip.mov"} << QStringList{"out/clip.flv", "out/clip (2).flv"}
        << QStringList() << QStringList{"clip (3).flv"};
    // QFile::exists() follows a link and reports false when its target is missing, so a check by
    // that call alone would hand out clip.flv here.
    QTest::newRow("a link to nothing is a file too")
        << QStringList{"in/clip.mov"} << QStringList{"link:out/clip.flv"} << QStringList()
        << QStringList{"clip (2).flv"};
    // The videos lie in three folders, but their outputs share one. Nothing is in out yet, so only
    // a comparison with the outputs of the earlier rows keeps the three names apart.
    QTest::newRow("rows with one base name")
        << QStringList{"in/clip.mov", "in/b/clip.mp4", "in/c/clip.mkv"} << QStringList()
        << QStringList() << QStringList{"clip.flv", "clip (2).flv", "clip (3).flv"};
    QTest::newRow("the video itself, in the output folder")
        << QStringList{"out/clip.flv"} << QStringList() << QStringList()
        << QStringList{"clip (2).flv"};
    // The first row passes over talk.flv, the second row's video, and takes (2). The second row
    // then finds its own video at talk.flv and the first row's output at (2), which leaves (3).
    QTest::newRow("another row's video")
        << QStringList{"in/talk.mov", "out/talk.flv"} << QStringList() << QStringList()
        << QStringList{"talk (2).flv", "talk (3).flv"};
    // Nothing on the disk holds the name clip.flv; the list of work files alone rules it out.
    QTest::newRow("a work file that does not exist yet")
        << QStringList{"in/clip.mov"} << QStringList() << QStringList{"out/clip.flv"}
        << QStringList{"clip (2).flv"};
    // Quotes, a dollar sign, backquotes, a leading dash, a line break and a colon all pass into
    // the output name unchanged. Only the ending is replaced.
    QTest::newRow("odd characters")
        << QStringList{"in/it's a \"film\" $HOME; `x`.mov", "in/-take2.mov",
                       "in/\u00fcber \u65e5\u672c.mkv", "in/two\nlines.webm", "in/pipe:out.avi"}
        << QStringList() << QStringList()
        << QStringList{"it's a \"film\" $HOME; `x`.flv", "-take2.flv", "\u00fcber \u65e5\u672c.flv",
                       "two\nlines.flv", "pipe:out.flv"};
    // Only the last ending is cut, so archive.tar.mov keeps its ".tar". The name .mov has nothing
    // before its dot and is kept whole. A number that already belongs to the video's name is not
    // counted up: with clip (2).flv taken, a second " (2)" is added behind it.
    QTest::newRow("dots and endings")
        << QStringList{"in/archive.tar.mov", "in/noending", "in/.mov", "in/clip (2).mov"}
        << QStringList{"out/clip (2).flv"} << QStringList()
        << QStringList{"archive.tar.flv", "noending.flv", ".mov.flv", "clip (2) (2).flv"};
}

void TestVideoQueue::outputsAreFreeNames()
{
    QFETCH(QStringList, videos);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, extraWorkFiles);
    QFETCH(QStringList, outputs);
    for (const QString &entry : existing) {
        // mid(5) drops the five characters of "link:". Nothing creates "nowhere", so the link
        // stays without a target.
        if (entry.startsWith(QLatin1String("link:")))
            QVERIFY(QFile::link(path("nowhere"), path(entry.mid(5))));
        else
            touch(entry);
    }
    QStringList paths;
    for (const QString &video : videos) {
        touch(video);
        paths.append(path(video));
    }
    // The list is built only after all files are in place, because addVideos() gives the names and
    // looks at the disk while doing so.
    const auto list = queue(extraWorkFiles);
    QCOMPARE(list->addVideos(paths), videos.size());
    QCOMPARE(outputNames(*list), outputs);
    for (int row = 0; row < list->rowCount(); ++row) {
        QCOMPARE(list->state(row), VideoQueue::State::Waiting);
        QCOMPARE(list->videoPath(row), paths[row]);
        // For an output in the output folder the cell shows the bare name, while outputPath()
        // gives the full path.
        QCOMPARE(list->index(row, VideoQueue::OutputColumn).data().toString(), outputs[row]);
    }
}

// A file that cannot run still gets a row, in its place in the order and already Failed, so the
// user sees why it was passed over. Here rows 1, 2 and 3 fail and rows 0 and 4 wait.
void TestVideoQueue::filesThatCannotRunFailOnTheWayIn()
{
    touch("in/a.mov");
    // The file has to exist, or the row would fail as "not found" before its clash with a work
    // file could show.
    touch("temp.mp4");
    touch("in/b.mov");
    const auto list = queue();
    list->addVideos(
        {path("in/a.mov"), path("in/gone.mov"), path("in"), path("temp.mp4"), path("in/b.mov")});
    QCOMPARE(list->rowCount(), 5);
    const QStringList states{"Waiting", "Failed: not found", "Failed: a folder, not a video",
                             "Failed: it is " + path("temp.mp4") +
                                 ", a work file that every run overwrites; rename or move it first",
                             "Waiting"};
    for (int row = 0; row < 5; ++row)
        QCOMPARE(list->index(row, VideoQueue::StateColumn).data().toString(), states[row]);
    // failureReason() gives the bare reason; the state column puts "Failed: " in front of it.
    QCOMPARE(list->failureReason(1), QStringLiteral("not found"));
    QVERIFY(list->outputPath(1).isEmpty());
    QCOMPARE(outputNames(*list).constFirst(), QStringLiteral("a.flv"));
    QCOMPARE(outputNames(*list).constLast(), QStringLiteral("b.flv"));
    QCOMPARE(list->nextWaitingRow(), 0);
}

// Three paths that lead to one file make one row: the same path twice and a link to it. The link
// shows that the comparison is made on the file behind the path and not on the spelling.
void TestVideoQueue::aVideoIsQueuedOnce()
{
    touch("in/a.mov");
    QVERIFY(QFile::link(path("in/a.mov"), path("in/link.mov")));
    const auto list = queue();
    QCOMPARE(list->addVideos({path("in/a.mov"), path("in/a.mov"), path("in/link.mov")}), 1);
    // Once it has run, it may be queued again, under a new output name.
    list->markConverting(0);
    list->markDone(1);
    // The model writes no files itself, so the case makes the output that a real run would have
    // left. The name a.flv is then taken, and the second row gets a (2).flv.
    touch("out/a.flv");
    QCOMPARE(list->addVideos({path("in/a.mov")}), 1);
    QCOMPARE(outputNames(*list), QStringList({"a.flv", "a (2).flv"}));
}

// Row 0 starts with the automatic output out/a.flv. A refused text leaves that in place, so each
// refusal expects HOME/out/a.flv as the output.
void TestVideoQueue::theUserChangesAnOutput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // HOME for the home folder; empty: taken
    QTest::addColumn<QString>("output");

    QTest::newRow("a name goes into the output folder") << "mine.flv"
                                                        << ""
                                                        << "HOME/out/mine.flv";
    QTest::newRow("a path elsewhere") << "HOME/in/x.mp4"
                                      << ""
                                      << "HOME/in/x.mp4";
    QTest::newRow("~/ is the home folder") << "~/x.flv"
                                           << ""
                                           << "HOME/x.flv";
    // An automatic name would step aside to "old (2).flv". A name the user typed is refused
    // instead, so it never turns silently into a different one.
    QTest::newRow("an existing file the user names")
        << "old.flv"
        << "HOME/out/old.flv already exists. Please choose another output file: the list never "
           "replaces a file."
        << "HOME/out/a.flv";
    QTest::newRow("the video itself")
        << "HOME/in/a.mov"
        << "The output file is the video itself. Please choose another output file."
        << "HOME/out/a.flv";
    QTest::newRow("another row's video")
        << "HOME/in/b.mov"
        << "The output file is the video HOME/in/b.mov of the list. Please choose another output "
           "file."
        << "HOME/out/a.flv";
    // temp.wav does not exist in this case; it is refused because it is on the list of work files.
    QTest::newRow("a work file")
        << "~/temp.wav"
        << "The output file is HOME/temp.wav, a work file of every run. Please choose another "
           "output file."
        << "HOME/out/a.flv";
    // b.flv is not on the disk either. It is taken only because row 1 is going to write it.
    QTest::newRow("another row's output")
        << "b.flv"
        << "HOME/out/b.flv is already the output of b.mov. Please choose another output file."
        << "HOME/out/a.flv";
    // The folder exists, but it gets a message of its own and not the one about an existing file.
    QTest::newRow("a folder") << "HOME/in"
                              << "HOME/in is a folder. Please choose an output file."
                              << "HOME/out/a.flv";
    QTest::newRow("nothing") << ""
                             << "Please name an output file."
                             << "HOME/out/a.flv";
}

void TestVideoQueue::theUserChangesAnOutput()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QString, output);
    // The text is taken by value because replace() changes it in place, and the fetched data is
    // still needed as it was.
    const auto home = [&](QString text) { return text.replace("HOME", m_home->path()); };
    touch("in/a.mov");
    touch("in/b.mov");
    touch("out/old.flv");
    const auto list = queue();
    list->addVideos({path("in/a.mov"), path("in/b.mov")});
    QSignalSpy refused(list.get(), &VideoQueue::outputRefused);
    const QModelIndex cell = list->index(0, VideoQueue::OutputColumn);
    QVERIFY(cell.flags() & Qt::ItemIsEditable);
    // setData() is what a table's cell editor calls on commit. It returns false for a refusal, and
    // the reason travels through outputRefused instead.
    QCOMPARE(list->setData(cell, home(typed)), refusal.isEmpty());
    QCOMPARE(list->outputPath(0), home(output));
    QCOMPARE(refused.size(), refusal.isEmpty() ? 0 : 1);
    // The second argument of the signal carries the message for the user.
    if (!refusal.isEmpty())
        QCOMPARE(refused.first().at(1).toString(), home(refusal));
}

void TestVideoQueue::automaticNamesFollowTheFolderAndTheDisk()
{
    touch("in/a.mov");
    touch("in/b.mov");
    touch("in/c.mov");
    const auto list = queue();
    list->addVideos({path("in/a.mov"), path("in/b.mov"), path("in/c.mov")});
    // setOutputPath() returns the refusal, so an empty string means that the name was taken. From
    // here on row 1 has a name of the user's.
    QCOMPARE(list->setOutputPath(1, QStringLiteral("kept.flv")), QString());
    list->markConverting(2);
    QVERIFY(QDir(m_home->path()).mkpath("other"));
    // other/a.flv is made before the folder changes, so row 0 meets a taken name in its new folder
    // and moves on to a (2).flv.
    touch("other/a.flv");
    list->setOutputFolder(path("other"));
    // The user's choice stays, and so does the output of the row that converts.
    QCOMPARE(list->outputPath(0), path("other/a (2).flv"));
    QCOMPARE(list->outputPath(1), path("out/kept.flv"));
    QCOMPARE(list->outputPath(2), path("out/c.flv"));

    // A file that appeared after the name was given.
    touch("other/a (2).flv");
    // Names are not watched on the disk. The new file makes a difference only when this call looks
    // again, and row 0 then goes from (2) to (3).
    list->renameTakenOutputs();
    QCOMPARE(list->outputPath(0), path("other/a (3).flv"));
}

// One batch from start to end. The rows are a, gone, b and c, numbered 0 to 3, and gone.mov fails
// as it is added; d joins later as row 4.
void TestVideoQueue::rowsRunOneAfterAnother()
{
    for (const char *name : {"in/a.mov", "in/b.mov", "in/c.mov"})
        touch(name);
    const auto list = queue();
    list->addVideos({path("in/a.mov"), path("in/gone.mov"), path("in/b.mov"), path("in/c.mov")});
    list->beginBatch();
    QVERIFY(list->batchIsRunning());
    const auto stateOf = [&](int row) {
        return list->index(row, VideoQueue::StateColumn).data().toString();
    };

    QCOMPARE(list->nextWaitingRow(), 0);
    list->markConverting(0);
    QCOMPARE(list->convertingRow(), 0);
    // The counter leaves out gone.mov, which never gets a turn: three of the four rows can run.
    QCOMPARE(list->batchCounter(), QStringLiteral("1/3"));
    list->setProgress(45.2);
    QCOMPARE(stateOf(0), QStringLiteral("Converting 45.2%"));
    // One row at a time.
    list->markConverting(2);
    // Row 0 is still converting, so the request for row 2 changed nothing.
    QCOMPARE(list->state(2), VideoQueue::State::Waiting);
    RunOutcome::Facts done;
    done.exitStatus = 0;
    done.outputPath = list->outputPath(0);
    // Sizes are shown in decimal units: 1400000 bytes read as 1.4 MB, and 812 bytes further down
    // stay bytes.
    done.outputSize = 1400000;
    done.outputWrittenThisRun = true;
    done.wavSize = done.aacSize = done.videoSize = 1;
    list->markFinished(done);
    QCOMPARE(stateOf(0), QStringLiteral("Done, 1.4 MB"));
    // -1 stands for no row, here and in nextWaitingRow().
    QCOMPARE(list->convertingRow(), -1);

    // Row 1 is Failed and is passed over.
    QCOMPARE(list->nextWaitingRow(), 2);
    list->markConverting(2);
    QCOMPARE(list->batchCounter(), QStringLiteral("2/3"));
    // Only the picture file has a size. With no sound file reported, the reason names the sound,
    // although the final file is missing as well.
    RunOutcome::Facts noSound;
    noSound.exitStatus = 1;
    noSound.outputPath = list->outputPath(2);
    noSound.videoSize = 5;
    list->markFinished(noSound);
    QCOMPARE(stateOf(2), QStringLiteral("Failed: no sound could be taken from the video"));

    // A row added while the batch runs is part of it.
    touch("in/d.mov");
    list->addVideos({path("in/d.mov")});
    // The next row is c, not the new d: rows are taken in list order. With d added, the counter
    // ends at 4/4.
    QCOMPARE(list->nextWaitingRow(), 3);
    list->markConverting(3);
    list->markDone(10);
    QCOMPARE(list->nextWaitingRow(), 4);
    list->markConverting(4);
    QCOMPARE(list->batchCounter(), QStringLiteral("4/4"));
    list->markDone(812);
    QCOMPARE(stateOf(4), QStringLiteral("Done, 812 bytes"));
    QCOMPARE(list->nextWaitingRow(), -1);
    // Unlike the counter, the summary includes gone.mov, so it speaks of 5 videos: a, c and d are
    // done, and the two failures follow in list order.
    QCOMPARE(list->batchSummary(),
             QStringLiteral("Done: 3 of 5 videos converted. Failed: gone.mov (not found), b.mov "
                            "(no sound could be taken from the video)."));
    list->endBatch();
    QVERIFY(!list->batchIsRunning());

    // The next batch speaks of its own rows only.
    touch("in/e.mov");
    list->addVideos({path("in/e.mov")});
    list->beginBatch();
    list->markConverting(list->nextWaitingRow());
    // The counter starts afresh although the five older rows are still in the list, and the
    // summary does not repeat the two old failures.
    QCOMPARE(list->batchCounter(), QStringLiteral("1/1"));
    list->markDone(1);
    QCOMPARE(list->batchSummary(), QStringLiteral("Done: 1 of 1 video converted."));

    // Of six rows, a, c, d and e are Done and go. What is left is gone.mov and b.mov, moved up to
    // rows 0 and 1.
    list->clearDoneRows();
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->state(0), VideoQueue::State::Failed);
    QCOMPARE(list->state(1), VideoQueue::State::Failed);
}

void TestVideoQueue::stopPausesAndRemovalKeepsTheConvertingRow()
{
    const QStringList names{"in/a.mov", "in/b.mov", "in/c.mov", "in/d.mov"};
    QStringList paths;
    for (const QString &name : names) {
        touch(name);
        paths.append(path(name));
    }
    const auto list = queue();
    list->addVideos(paths);
    list->beginBatch();
    list->markConverting(0);
    list->markDone(5);
    list->markConverting(1);
    // The calls that end a row take no row number; they act on the row that is converting, here
    // row 1.
    list->markStopped();
    QCOMPARE(list->state(1), VideoQueue::State::Stopped);
    QCOMPARE(list->nextWaitingRow(), 2);
    QCOMPARE(list->batchSummary(),
             QStringLiteral("Done: 1 of 4 videos converted. Stopped: b.mov. Waiting: 2 videos; "
                            "Start goes on with them."));
    // Paused, the batch is still the same batch.
    QVERIFY(list->batchIsRunning());

    // Start goes on with the next waiting row; rows around it can go meanwhile, and a paused
    // list of one is still a list.
    list->markConverting(list->nextWaitingRow());
    // Row 2 is converting and stays although it is named, so three of the four rows go and c.mov
    // becomes row 0.
    QCOMPARE(list->removeVideos({0, 1, 2, 3}), 3);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->convertingRow(), 0);
    QVERIFY(list->isShownAsList());
    QCOMPARE(list->videoPath(0), paths[2]);
    list->markFailed(QStringLiteral("the picture could not be encoded as H.264"));
    // The summary counts only rows that are still in the list, so a.mov, converted earlier and
    // then removed, no longer appears in it.
    QCOMPARE(list->batchSummary(),
             QStringLiteral("Done: 0 of 1 video converted. Failed: c.mov (the picture could not be "
                            "encoded as H.264)."));
}

// A retried row keeps its output name even though its stopped run left a file there. That
// permission holds for that one file only, not for whatever else may later lie at the same path.
void TestVideoQueue::aRetryReplacesOnlyWhatItsOwnRunLeft()
{
    touch("in/a.mov");
    touch("in/b.mov");
    const auto list = queue();
    list->addVideos({path("in/a.mov"), path("in/b.mov"), path("in/gone.mov")});
    QCOMPARE(list->state(2), VideoQueue::State::Failed);
    // Row 0 is Waiting and has nothing to retry, so the count is 0.
    QCOMPARE(list->retryVideos({0}), 0);
    list->beginBatch();
    list->markConverting(0);
    // The stopped run had written part of its output.
    touch("out/a.flv");
    RunOutcome::Facts stopped;
    stopped.stopPressed = true;
    stopped.outputPath = path("out/a.flv");
    // The size matches the empty file made above. outputWrittenThisRun is what marks that file as
    // the run's own.
    stopped.outputSize = 0;
    stopped.outputWrittenThisRun = true;
    list->markFinished(stopped);
    QCOMPARE(list->state(0), VideoQueue::State::Stopped);
    // Its last program writes on until the run is over.
    QFile output(path("out/a.flv"));
    QVERIFY(output.open(QIODevice::Append) && output.write("tail") == 4);
    output.close();
    // This comes after the last write. The file has grown from 0 to 4 bytes since markFinished(),
    // and it must still be known as the run's own when row 0 gets its next turn.
    list->markRunOver();
    list->endBatch();

    // Row 1 is Waiting and is not counted. Row 2 goes back to Waiting although gone.mov is still
    // missing; that is noticed only at its turn, by refusalAtTurn().
    QCOMPARE(list->retryVideos({0, 1, 2}), 2);
    QCOMPARE(list->state(0), VideoQueue::State::Waiting);
    QCOMPARE(list->state(2), VideoQueue::State::Waiting);
    // The same name, which no other row may take, though the file is there.
    list->renameTakenOutputs();
    QCOMPARE(outputNames(*list), (QStringList{"a.flv", "b.flv", "gone.flv"}));
    QVERIFY(list->refusalAtTurn(0).isEmpty());
    // For row 1 the name stays refused: only the row whose run left the file may replace it.
    QVERIFY(!list->setOutputPath(1, path("out/a.flv")).isEmpty());
    QCOMPARE(list->refusalAtTurn(2), QStringLiteral("not found"));
    // A file of the user's in its place is not the run's to replace.
    QVERIFY(QFile::remove(path("out/a.flv")));
    touch("out/a.flv");
    QCOMPARE(list->refusalAtTurn(0),
             QStringLiteral("the output file %1 already exists").arg(path("out/a.flv")));
}

// The converting row is a fixed point: other rows are moved around it, and its number does not
// change.
void TestVideoQueue::theConvertingRowStaysWhereItIs()
{
    QStringList paths;
    for (const QString name : {"in/a.mov", "in/b.mov", "in/c.mov", "in/d.mov"}) {
        touch(name);
        paths.append(path(name));
    }
    const auto list = queue();
    list->addVideos(paths);
    const auto names = [&] {
        QStringList names;
        for (int row = 0; row < list->rowCount(); ++row)
            names.append(QFileInfo(list->videoPath(row)).completeBaseName());
        return names.join(u' ');
    };
    list->markConverting(1);
    QVERIFY(!list->moveVideos({1}, 1));
    // Row 2 steps over the converting b at row 1 and lands on row 0, and a takes the place at row
    // 2.
    QVERIFY(list->moveVideos({2}, -1));
    QCOMPARE(names(), QStringLiteral("c b a d"));
    // Of the rows named, b stays put. The others go to the front in their old order, which gives
    // c, d, a, and b is kept at row 1 between them.
    QVERIFY(list->moveVideosTo({0, 1, 3}, 0));
    QCOMPARE(names(), QStringLiteral("c b d a"));
    // -1 means the end of the list. Without b the order is d, a, c, and b stays at row 1.
    QVERIFY(list->moveVideosTo({0}, -1));
    QCOMPARE(names(), QStringLiteral("d b a c"));
    QCOMPARE(list->convertingRow(), 1);
    QCOMPARE(list->state(1), VideoQueue::State::Converting);
    list->markDone(1);
    // The search begins at the top of the list, not behind the row that has just finished, so d,
    // moved above b, is next.
    QCOMPARE(list->nextWaitingRow(), 0);
}

// A summary groups rows by state, not by position: "sfdws" lists both stopped rows before the
// failure between them. Groups without rows are left out, and the wording changes between one
// video and several.
void TestVideoQueue::summaries_data()
{
    // One letter a row: d Done, s Stopped, f Failed, w Waiting.
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("summary");
    QTest::newRow("all done") << "ddd"
                              << "Done: 3 of 3 videos converted.";
    QTest::newRow("one failure") << "ddfdd"
                                 << "Done: 4 of 5 videos converted. Failed: v2.mov (reason 2).";
    QTest::newRow("several failures")
        << "fdf"
        << "Done: 1 of 3 videos converted. Failed: v0.mov (reason 0), v2.mov (reason 2).";
    QTest::newRow("stopped, one waiting")
        << "dsw"
        << "Done: 1 of 3 videos converted. Stopped: v1.mov. Waiting: 1 video; Start goes on with "
           "it.";
    QTest::newRow("everything") << "sfdws"
                                << "Done: 1 of 5 videos converted. Stopped: v0.mov, v4.mov. "
                                   "Failed: v1.mov (reason 1). Waiting: 1 video; Start goes on "
                                   "with it.";
}

void TestVideoQueue::summaries()
{
    QFETCH(QString, states);
    QFETCH(QString, summary);
    QStringList paths;
    for (int row = 0; row < states.size(); ++row) {
        touch(QStringLiteral("in/v%1.mov").arg(row));
        paths.append(path(QStringLiteral("in/v%1.mov").arg(row)));
    }
    const auto list = queue();
    list->addVideos(paths);
    list->beginBatch();
    // Rows are addressed by number and not through nextWaitingRow(), so a row marked w can be left
    // behind while later rows run.
    for (int row = 0; row < states.size(); ++row) {
        const QChar state = states[row];
        if (state == u'w')
            continue;
        list->markConverting(row);
        if (state == u'd')
            list->markDone(1);
        else if (state == u's')
            list->markStopped();
        else
            list->markFailed(QStringLiteral("reason %1").arg(row));
    }
    QCOMPARE(list->batchSummary(), summary);
}

// The numbers are file sizes. The first stage without a usable file gives the reason, whatever is
// missing after it: in "no H.264" the final file is missing too, but the picture is named. An
// empty file counts as a failure just as a missing one does.
void TestVideoQueue::failedRowsGiveTheFinishAlertsReason_data()
{
    QTest::addColumn<int>("wav");
    QTest::addColumn<int>("aac");
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("output"); // -1: none
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing read") << -1 << -1 << -1 << -1
                                  << "neither sound nor picture could be read from the video";
    QTest::newRow("no sound") << -1 << -1 << 5 << -1 << "no sound could be taken from the video";
    QTest::newRow("no AAC") << 5 << 0 << 5 << -1 << "the sound could not be encoded as AAC";
    QTest::newRow("no H.264") << 5 << 5 << -1 << -1 << "the picture could not be encoded as H.264";
    QTest::newRow("no final file")
        << 5 << 5 << 5 << -1 << "the final file /o/x.flv was not written";
    QTest::newRow("an empty final file") << 5 << 5 << 5 << 0 << "the final file /o/x.flv is empty";
}

// RunOutcome is asked directly, without a list. The case above with no sound shows the same
// wording arriving in a row's state.
void TestVideoQueue::failedRowsGiveTheFinishAlertsReason()
{
    QFETCH(int, wav);
    QFETCH(int, aac);
    QFETCH(int, video);
    QFETCH(int, output);
    QFETCH(QString, reason);
    RunOutcome::Facts facts;
    facts.exitStatus = 1;
    facts.outputPath = QStringLiteral("/o/x.flv");
    facts.wavSize = wav;
    facts.aacSize = aac;
    facts.videoSize = video;
    facts.outputSize = output;
    // Size 0 means that the run wrote a file which is empty; -1 means that it wrote none. The two
    // have different reasons.
    facts.outputWrittenThisRun = output >= 0;
    QCOMPARE(RunOutcome(facts).failureReason(), reason);

    // Everything but started keeps its default, so this reason must be chosen before any file size
    // is looked at.
    RunOutcome::Facts notStarted;
    notStarted.started = false;
    QCOMPARE(RunOutcome(notStarted).failureReason(), QStringLiteral("the job could not start"));
}

// Runs on a QCoreApplication, so neither the test nor the model may need a display or a widget.
// The .moc file is included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestVideoQueue)
#include "tst_VideoQueue.moc"
