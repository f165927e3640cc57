/*
 * Checks the shell command lines that MediaHelper and jobScript build, in two ways. One table
 * compares each built string with its full expected text, so option order, quoting and even
 * doubled blanks are fixed. The other hands lines to a real bash, which starts a small program
 * that reports its arguments, and checks that each path arrives whole as one word. Both tables
 * hold to one rule: a path that begins with a slash keeps its text, and any other non-empty one
 * gets "./" in front.
 */
#include "job/JobScript.h"
#include "job/MediaHelper.h"

#include <QProcess>
#include <QTest>

class TestMediaHelper : public QObject
{
    Q_OBJECT
private slots:
    void commandLines_data();
    void commandLines();
    void bashReadsEveryValueAsThePathItWas_data();
    void bashReadsEveryValueAsThePathItWas();
};

// The lines under test are built here, while the table is filled; commandLines() only compares the
// two finished strings of each row.
void TestMediaHelper::commandLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all2wav")
        << MediaHelper::all2wav("/r/ffmpeg", "/v/a.mov", "/h/temp.wav")
        << R"("/r/ffmpeg" -i "/v/a.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "/h/temp.wav" -c copy -f null -)";
    QTest::newRow("wav2aac")
        << MediaHelper::wav2aac("/usr/bin/afconvert", "/h/temp.wav", "/h/temp.m4a")
        << R"("/usr/bin/afconvert" -v -d aac -b 128000 -f m4af -s 2 "/h/temp.wav" "/h/temp.m4a")";
    // The input is passed before the output, yet x264 gets the output first, after -o, and the
    // input as its last word. Both names are relative, so b.mp4 becomes "./b.mp4".
    QTest::newRow("all2H264 puts the output first")
        << MediaHelper::all2H264("/r/x264", "a.mov", "b.mp4")
        << R"("/r/x264" --crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite -i 1 --scenecut 60 -f 1:1 --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 --aq-strength 0.8 -o  "./b.mp4" "./a.mov")";
    QTest::newRow("muxVideo")
        << MediaHelper::muxVideo("/r/ffmpeg", "/h/temp.mp4", "/h/temp.m4a", "/m/new.flv")
        << R"("/r/ffmpeg" -i "/h/temp.mp4" -i "/h/temp.m4a"  -c copy -y "/m/new.flv")";
    QTest::newRow("all2null") << MediaHelper::all2null("/r/ffmpeg", "/v/a.mov")
                              << R"("/r/ffmpeg" -i "/v/a.mov" -c copy -f null -)";
    QTest::newRow("muxPicture") << MediaHelper::muxPicture("/r/ffmpeg", "/h/temp.mp4", "/m/new.flv")
                                << R"("/r/ffmpeg" -i "/h/temp.mp4"  -c copy -y "/m/new.flv")";
    // One set of locations serves both script rows. The bash path and the bare "/h" folder appear
    // in neither expected script.
    const JobLocations at{"/r/x264", "/r/ffmpeg", "/r/afconvert", "/bin/bash",
                          "/h",      "/h/t.wav",  "/h/t.m4a",     "/h/t.mp4"};
    // The order carries the data: the first line writes t.wav, the second turns it into t.m4a, the
    // third writes t.mp4, and the fourth joins the last two. Every line ends in a line feed, the
    // last one too.
    QTest::newRow("a video with sound: the four lines")
        << jobScript(at, "/v/a.mov", "/m/new.flv")
        << R"("/r/ffmpeg" -i "/v/a.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "/h/t.wav" -c copy -f null -)"
           "\n"
           R"("/r/afconvert" -v -d aac -b 128000 -f m4af -s 2 "/h/t.wav" "/h/t.m4a")"
           "\n"
           R"("/r/x264" --crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite -i 1 --scenecut 60 -f 1:1 --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 --aq-strength 0.8 -o  "/h/t.mp4" "/v/a.mov")"
           "\n"
           R"("/r/ffmpeg" -i "/h/t.mp4" -i "/h/t.m4a"  -c copy -y "/m/new.flv")"
           "\n";
    // Without sound there is no t.wav or t.m4a, so the first line only reads the video through, an
    // echo takes the place of the audio conversion, and the last line has a single -i.
    QTest::newRow("a video without sound: four lines, the picture alone")
        << jobScript(at, "/v/a.mov", "/m/new.flv", JobSound::None)
        << R"("/r/ffmpeg" -i "/v/a.mov" -c copy -f null -)"
           "\n"
           R"(echo "The video has no sound: the final file gets the picture alone.")"
           "\n"
           R"("/r/x264" --crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite -i 1 --scenecut 60 -f 1:1 --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 --aq-strength 0.8 -o  "/h/t.mp4" "/v/a.mov")"
           "\n"
           R"("/r/ffmpeg" -i "/h/t.mp4"  -c copy -y "/m/new.flv")"
           "\n";
    QTest::newRow("blanks stay inside the quotes")
        << MediaHelper::all2wav("/r/ffmpeg", "/my videos/a b.mov", "/h/t.wav")
        << R"("/r/ffmpeg" -i "/my videos/a b.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "/h/t.wav" -c copy -f null -)";
    // Inside double quotes bash still acts on the double quote, dollar, backquote and backslash,
    // so each gets a backslash: a"b$c`d\e becomes a\"b\$c\`d\\e. The program's own path is treated
    // the same way.
    QTest::newRow("each shell-active character is escaped")
        << MediaHelper::all2wav(R"(/r/ff"mpeg)", R"(/v/a"b$c`d\e.mov)", "/h/$HOME.wav")
        << R"("/r/ff\"mpeg" -i "/v/a\"b\$c\`d\\e.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "/h/\$HOME.wav" -c copy -f null -)";
    QTest::newRow("other characters go in unchanged")
        << MediaHelper::all2wav("/r/ffmpeg", "/v/it's *[1] ~ & ; | > é.mov", "/h/t.wav")
        << R"("/r/ffmpeg" -i "/v/it's *[1] ~ & ; | > é.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "/h/t.wav" -c copy -f null -)";
    // ffmpeg would take -take2.mp4 for an option and the text before the colon in pipe:a.m4a for a
    // protocol; a leading "./" rules out both readings.
    QTest::newRow("a relative value is a file, never an option or a protocol")
        << MediaHelper::muxVideo("/r/ffmpeg", "-take2.mp4", "pipe:a.m4a", "concat:a|b.flv")
        << R"("/r/ffmpeg" -i "./-take2.mp4" -i "./pipe:a.m4a"  -c copy -y "./concat:a|b.flv")";
    // The prefix goes on even where the value already starts with a dot, so ./a.mov becomes
    // "././a.mov", which names the same file. A bare ffmpeg becomes "./ffmpeg", which bash does
    // not look up on PATH.
    QTest::newRow("relative values in any form")
        << MediaHelper::all2wav("ffmpeg", "./a.mov", "../up/t.wav")
        << R"("./ffmpeg" -i "././a.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "./../up/t.wav" -c copy -f null -)";
    // An empty value gets no "./", which would turn it into the current folder; it stays as "" and
    // still holds its place as a word.
    QTest::newRow("empty strings give empty words")
        << MediaHelper::all2H264("", "", "")
        << R"("" --crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite -i 1 --scenecut 60 -f 1:1 --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 --aq-strength 0.8 -o  "" "")";
    QTest::newRow("a placeholder inside a value is not filled")
        << MediaHelper::all2wav("/r/ffmpeg", "/v/%@.mov", "/h/%1.wav")
        << R"("/r/ffmpeg" -i "/v/%@.mov" -vn -af aresample=async=1:min_hard_comp=0.02:first_pts=0 -c:a pcm_s16le -f wav -y "/h/%1.wav" -c copy -f null -)";
}

void TestMediaHelper::commandLines()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(line, expected);
}

void TestMediaHelper::bashReadsEveryValueAsThePathItWas_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << "/tmp/my clip  two.mov"
                            << "/tmp/my clip  two.mov";
    QTest::newRow("double quote") << R"(/tmp/say "hi".mov)"
                                  << R"(/tmp/say "hi".mov)";
    QTest::newRow("dollar") << "/tmp/$HOME ${PATH} $(id).mov"
                            << "/tmp/$HOME ${PATH} $(id).mov";
    QTest::newRow("backquote") << "/tmp/`rm -rf x`.mov"
                               << "/tmp/`rm -rf x`.mov";
    QTest::newRow("backslash") << R"(/tmp/a\b\\c\".mov)"
                               << R"(/tmp/a\b\\c\".mov)";
    QTest::newRow("newline") << "/tmp/two\nlines.mov"
                             << "/tmp/two\nlines.mov";
    QTest::newRow("non-ASCII") << "/tmp/Überraschung 映画 ñ.mov"
                               << "/tmp/Überraschung 映画 ñ.mov";
    QTest::newRow("single quote and glob") << "/tmp/it's * ? [a].mov"
                                           << "/tmp/it's * ? [a].mov";
    // Here and in the next row the expected word differs from the path, because a relative value
    // gains "./".
    QTest::newRow("leading dash") << "-take2.mov"
                                  << "./-take2.mov";
    QTest::newRow("protocol-like name") << "file:take 1.mov"
                                        << "./file:take 1.mov";
}

void TestMediaHelper::bashReadsEveryValueAsThePathItWas()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString tool = QStringLiteral(REELPRESS_TEST_RESOURCES "/print-args");
    // Where each value stands among the words bash passes to the program.
    const struct
    {
        QString line;
        // Counted from 0 without the program itself: for all2wav, -i is word 0, the input 1, -y
        // word 9 and the output 10.
        QList<int> valueIndexes;
        // Catches a path that bash split or dropped, even where the words at the checked indexes
        // happen to match.
        int wordCount;
    } lines[] = {
        {MediaHelper::all2wav(tool, path, path), {1, 10}, 16},
        {MediaHelper::wav2aac(tool, path, path), {9, 10}, 11},
        {MediaHelper::all2H264(tool, path, path), {27, 28}, 29},
        {MediaHelper::muxVideo(tool, path, path, path), {1, 3, 7}, 8},
        {MediaHelper::all2null(tool, path), {1}, 7},
        {MediaHelper::muxPicture(tool, path, path), {1, 5}, 6},
    };
    for (const auto &[line, valueIndexes, wordCount] : lines) {
        QProcess bash;
        // QProcess passes the line as a single argument, so only this bash parses its quotes.
        bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), line});
        QVERIFY(bash.waitForFinished(10000));
        // A NUL cannot occur inside an argument, while a line feed can, as the newline row shows.
        // Empty parts are skipped, so an empty path would vanish from the count and has no row
        // here.
        const QStringList words =
            QString::fromUtf8(bash.readAllStandardOutput()).split(QChar(0), Qt::SkipEmptyParts);
        // Must come before the loop: a wrong count ends the test here, so no index below can run
        // past the list.
        QCOMPARE(words.size(), wordCount);
        for (int index : valueIndexes)
            QCOMPARE(words[index], expected);
    }
}

QTEST_GUILESS_MAIN(TestMediaHelper)
#include "tst_MediaHelper.moc"
