/*
 * Runs the installed program under chosen locale variables and compares its texts with fixed
 * English and German ones. The window cases start it as a child process with a driver library
 * preloaded from the case's home folder, then read back the report file named in the environment.
 * The command line case reads standard output and standard error directly instead. The batch
 * summary case starts no child: it loads the German translation into the test process and asks a
 * VideoQueue for its texts. Each data row gets a home folder of its own from init, so files left
 * by one row can't reach the next.
 */
#include "TestSupport.h"

#include "batch/VideoQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

namespace {

// One expected text in both languages. The pointers refer to string literals, so nothing is owned,
// and linesOf decodes them as UTF-8, which the umlauts and the ellipsis need.
struct Text
{
    // The part of a report line before ": ". It need not be unique: "dialog text" stands twice in
    // fileDialogTexts, which works because whole lines are compared and nothing is looked up by
    // this field.
    const char *what;
    // Written exactly as shown, with the "&" of a mnemonic included; a moved mnemonic fails the
    // comparison as a changed word does.
    const char *english;
    // Filled in even where both languages agree, as with "Start", because linesOf has no fallback
    // from one column to the other.
    const char *german;
};

// Every text of the window, in the order the window holds them.
const Text windowTexts[] = {
    {"window title", "Reelpress", "Reelpress"},
    {"VideoLabel text", "&Video file:", "&Videodatei:"},
    {"VideoTxt placeholder", "The video to convert", "Das umzuwandelnde Video"},
    {"VideoTxt accessible name", "Video file", "Videodatei"},
    {"VideoBtn text", "Choose…", "Auswählen…"},
    {"VideoBtn tooltip", "Choose the video file (Ctrl+O)", "Die Videodatei auswählen (Strg+O)"},
    {"VideoBtn accessible name", "Choose video file", "Videodatei auswählen"},
    {"AudioLabel text", "&Audio file:", "&Audiodatei:"},
    {"AudioTxt placeholder", "Not used: the sound comes from the video",
     "Nicht verwendet: Der Ton kommt aus dem Video"},
    {"AudioTxt tooltip", "Not used: the sound is always taken from the video file",
     "Nicht verwendet: Der Ton wird immer aus der Videodatei genommen"},
    {"AudioTxt accessible name", "Audio file", "Audiodatei"},
    {"AudioBtn text", "Choose…", "Auswählen…"},
    {"AudioBtn tooltip", "Not used: the sound is always taken from the video file",
     "Nicht verwendet: Der Ton wird immer aus der Videodatei genommen"},
    {"AudioBtn accessible name", "Choose audio file", "Audiodatei auswählen"},
    {"OutputLabel text", "&Output file:", "A&usgabedatei:"},
    {"OutputTxt placeholder", "Where the FLV file goes", "Wo die FLV-Datei gespeichert wird"},
    {"OutputTxt accessible name", "Output file", "Ausgabedatei"},
    {"OutputBtn text", "Choose…", "Auswählen…"},
    {"OutputBtn accessible name", "Choose output file", "Ausgabedatei auswählen"},
    {"settingsGroup title", "Encoder settings", "Encoder-Einstellungen"},
    {"AudioBitrateLabel text", "Audio bit rate:", "Audio-Bitrate:"},
    {"AudioBitrateTxt placeholder", "128000", "128000"},
    {"AudioBitrateTxt tooltip", "Fixed in this version: the encoder settings are built in.",
     "In dieser Version nicht änderbar: Die Encoder-Einstellungen sind fest eingebaut."},
    {"AudioBitrateTxt accessible name", "Audio bit rate", "Audio-Bitrate"},
    {"CrfLabel text", "CRF:", "CRF:"},
    {"CrfTxt placeholder", "24", "24"},
    {"CrfTxt tooltip", "Fixed in this version: the encoder settings are built in.",
     "In dieser Version nicht änderbar: Die Encoder-Einstellungen sind fest eingebaut."},
    {"CrfTxt accessible name", "Constant rate factor", "Konstanter Ratenfaktor"},
    {"WidthLabel text", "Width:", "Breite:"},
    {"WidthTxt placeholder", "as the source", "wie die Quelle"},
    {"WidthTxt tooltip", "Fixed in this version: the encoder settings are built in.",
     "In dieser Version nicht änderbar: Die Encoder-Einstellungen sind fest eingebaut."},
    {"WidthTxt accessible name", "Width", "Breite"},
    {"HeightLabel text", "Height:", "Höhe:"},
    {"HeightTxt placeholder", "as the source", "wie die Quelle"},
    {"HeightTxt tooltip", "Fixed in this version: the encoder settings are built in.",
     "In dieser Version nicht änderbar: Die Encoder-Einstellungen sind fest eingebaut."},
    {"HeightTxt accessible name", "Height", "Höhe"},
    {"InputResolutionCheckBox text", "Keep the input resolution",
     "Auflösung der Quelle beibehalten"},
    {"InputResolutionCheckBox tooltip", "Fixed in this version: the encoder settings are built in.",
     "In dieser Version nicht änderbar: Die Encoder-Einstellungen sind fest eingebaut."},
    {"InputResolutionCheckBox accessible name", "Keep the input resolution",
     "Auflösung der Quelle beibehalten"},
    {"LogLabel text", "Log name:", "Protokollname:"},
    {"LogTxt placeholder", "log.txt", "log.txt"},
    {"LogTxt tooltip", "The log is saved with Save Log…",
     "Das Protokoll wird mit „Protokoll speichern…“ gespeichert."},
    {"LogTxt accessible name", "Log name", "Protokollname"},
    {"StartBtn text", "Start", "Start"},
    {"StartBtn accessible name", "Start", "Start"},
    {"StopBtn text", "Stop", "Stopp"},
    {"StopBtn accessible name", "Stop", "Stopp"},
    {"SaveLogBtn text", "Save Log…", "Protokoll speichern…"},
    {"SaveLogBtn tooltip", "Save the log as a text file (Ctrl+S)",
     "Das Protokoll als Textdatei speichern (Strg+S)"},
    {"SaveLogBtn accessible name", "Save log", "Protokoll speichern"},
    {"progress accessible name", "Progress", "Fortschritt"},
    {"LogTextView accessible name", "Log", "Protokoll"},
    {"openVideoAction text", "Choose Video File…", "Videodatei auswählen…"},
    {"saveLogAction text", "Save Log…", "Protokoll speichern…"},
    {"closeAction text", "Close", "Schließen"},
    {"quitAction text", "Quit", "Beenden"},
};

// Qt's own texts, from its qtbase translation.
const Text fileDialogTexts[] = {
    {"lookInLabel text", "Look in:", "Suchen in:"},
    {"fileNameLabel text", "File &name:", "Datei&name:"},
    {"dialog text", "&Open", "&Öffnen"},
    {"dialog text", "Cancel", "Abbrechen"},
    {"fileTypeLabel text", "Files of type:", "Dateien des Typs:"},
};

// Builds the lines a report should hold for the half-open range from begin to end. The entry
// {"StopBtn text", "Stop", "Stopp"} becomes "StopBtn text: Stopp" when german is true and "StopBtn
// text: Stop" otherwise. Table order is kept, since the window's lines are compared as a list.
QStringList linesOf(const Text *begin, const Text *end, bool german)
{
    QStringList lines;
    for (const Text *text = begin; text != end; ++text)
        lines.append(QString::fromUtf8(text->what) + QStringLiteral(": ") +
                     QString::fromUtf8(german ? text->german : text->english));
    return lines;
}

// The program's environment in the language asked for, with nothing else choosing one.
QProcessEnvironment environmentFor(const QString &variable, const QString &value)
{
    // Starts from the tester's own environment, so that paths and display settings still reach the
    // program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES take precedence over LANG, and LANGUAGE can name a list of preferred
    // languages. Any of them left over from the tester's shell could override the value under
    // test.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(name);
    // The base value goes in before the variable under test. With variable "LANG" the next line
    // replaces "C"; with "LC_MESSAGES" both stay set, which is what the row
    // "LC_MESSAGES=de_DE.UTF-8 over LANG=C" relies on.
    environment.insert("LANG", "C");
    environment.insert(variable, value);
    return environment;
}

// What the driver saw of one run: each "--- what: text" line of its report by its what.
std::optional<QMap<QString, QString>> drivenRun(const TestHome &home, const QString &lang,
                                                const QString &video)
{
    // The path is the same for each run in one home, so the old report has to go first. Otherwise
    // a run that wrote none would be judged by the report of the run before.
    const QString report = home.file("report.txt");
    QFile::remove(report);
    // Each run writes a new output; one that exists would be asked about first.
    QFile::remove(home.file("out.flv"));
    QProcessEnvironment environment = environmentFor("LANG", lang);
    // The caller must have copied the driver to this place already. The dynamic loader only warns
    // about a preload it can't find, and the program would then run with nobody to drive it.
    environment.insert("LD_PRELOAD", home.file("drive.so"));
    environment.insert("REELPRESS_DRIVE_VIDEO", video);
    // Without a video the output path stays empty too, so the program is started with both fields
    // blank.
    environment.insert("REELPRESS_DRIVE_OUTPUT",
                       video.isEmpty() ? QString() : home.file("out.flv"));
    environment.insert("REELPRESS_DRIVE_REPORT", report);
    QProcess program;
    program.setProcessEnvironment(environment);
    // Keeps the child from reading the terminal or pipe that the test itself was started from.
    program.setStandardInputFile(QProcess::nullDevice());
    // Error messages of the child go straight to the test's own standard error, where they help to
    // explain a failed run.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(REELPRESS_PROGRAM, {});
    // Also false when the program could not be started at all. After a timeout the child may still
    // be running; the destructor of QProcess kills it on return.
    if (!program.waitForFinished(120000) || program.exitCode() != 0)
        return std::nullopt;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QMap<QString, QString> seen;
    // MultilineOption lets ^ and $ match at each line instead of only at the ends of the report.
    // The key takes word characters only, so the first colon ends it and later ones stay in the
    // text: "--- says: Failed: x" gives the key "says" and the value "Failed: x".
    static const QRegularExpression line(QStringLiteral("^--- (\\w+): (.*)$"),
                                         QRegularExpression::MultilineOption);
    // A what that is reported more than once keeps its last text, since insert replaces the
    // earlier value.
    for (const QRegularExpressionMatch &match : line.globalMatch(QString::fromUtf8(file.readAll())))
        seen.insert(match.captured(1), match.captured(2));
    // A what that never appeared is missing from the map. The callers read with value(), which
    // gives an empty string then, so their comparison fails and shows what was expected.
    return seen;
}

} // namespace

// The installed program's window in the user's language: German where the locale asks for it,
// English, exactly as the sources have it, everywhere else.
class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each data row, not just once for each test
    // function.
    void init();
    void cleanup();

    void theWindowSpeaksTheUsersLanguage_data();
    void theWindowSpeaksTheUsersLanguage();
    void alertsBarAndTitleSpeakTheUsersLanguage_data();
    void alertsBarAndTitleSpeakTheUsersLanguage();
    void theBatchSummaryQuotesTheReasonInGerman();
    void theCommandLineSpeaksTheUsersLanguage_data();
    void theCommandLineSpeaksTheUsersLanguage();

private:
    // Lives for one row only and is null between rows.
    std::unique_ptr<CaseEnvironment> m_env;
};

// The new home matters to the cases that copy the driver: QFile::copy refuses to overwrite, so a
// second row in the same folder would fail at its first check.
void TestLanguage::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

// Runs after a failed row as well. A failing QVERIFY or QCOMPARE returns from the test function at
// once, so cleaning up at the end of a case would be skipped.
void TestLanguage::cleanup()
{
    m_env.reset();
}

// The variable is a column of its own because the last row sets LC_MESSAGES while LANG stays at
// "C". The en_US row shows that a locale other than "C" still gets the English of the sources.
void TestLanguage::theWindowSpeaksTheUsersLanguage_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("german");
    QTest::newRow("LANG=C") << "LANG"
                            << "C" << false;
    QTest::newRow("LANG=en_US.UTF-8") << "LANG"
                                      << "en_US.UTF-8" << false;
    QTest::newRow("LANG=de_DE.UTF-8") << "LANG"
                                      << "de_DE.UTF-8" << true;
    // The German translation is named reelpress_de, by language alone, so de_AT has to fall back
    // to de.
    QTest::newRow("LANG=de_AT.UTF-8, a country without a file of its own") << "LANG"
                                                                           << "de_AT.UTF-8" << true;
    QTest::newRow("LC_MESSAGES=de_DE.UTF-8 over LANG=C") << "LC_MESSAGES"
                                                         << "de_DE.UTF-8" << true;
}

// Asks the driver for the window's texts instead of a conversion and cuts the report at the line
// "--- file dialog". What stands before the cut must match windowTexts completely; what follows
// only has to contain the lines of fileDialogTexts.
void TestLanguage::theWindowSpeaksTheUsersLanguage()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(bool, german);
    QVERIFY(QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")));
    const QString report = m_env->home.file("report.txt");
    QProcessEnvironment environment = environmentFor(variable, value);
    environment.insert("LD_PRELOAD", m_env->home.file("drive.so"));
    environment.insert("REELPRESS_DRIVE_TEXTS", "1");
    environment.insert("REELPRESS_DRIVE_REPORT", report);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardInputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(REELPRESS_PROGRAM, {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const qsizetype dialogStart = lines.indexOf(QStringLiteral("--- file dialog"));
    // Greater than 0 rules out two cases: -1, when the report has no such line, and 0, when no
    // window text comes before it. The whole report is printed on failure.
    QVERIFY2(dialogStart > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    // Number, order and wording all count. A new text in the driver's report needs its entry in
    // windowTexts at the same position, in both languages.
    QCOMPARE(lines.mid(0, dialogStart),
             linesOf(std::begin(windowTexts), std::end(windowTexts), german));
    // Searched line by line, in any order, so further texts of Qt's dialog don't fail the case.
    const QStringList dialog = lines.mid(dialogStart + 1);
    for (const QString &line :
         linesOf(std::begin(fileDialogTexts), std::end(fileDialogTexts), german))
        QVERIFY2(dialog.contains(line),
                 qPrintable(line + QStringLiteral(" in:\n") + dialog.join(QLatin1Char('\n'))));
}

void TestLanguage::alertsBarAndTitleSpeakTheUsersLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("german");
    QTest::newRow("LANG=C") << "C" << false;
    QTest::newRow("LANG=en_US.UTF-8") << "en_US.UTF-8" << false;
    QTest::newRow("LANG=de_DE.UTF-8") << "de_DE.UTF-8" << true;
}

// Drives the program three times in one home: with a good clip, with a file that is no video, and
// with empty paths. The driver is copied once, and drivenRun removes the last report and output
// before each start.
void TestLanguage::alertsBarAndTitleSpeakTheUsersLanguage()
{
    QFETCH(QString, lang);
    QFETCH(bool, german);
    const auto says = [german](const char *english, const char *inGerman) {
        return QString::fromUtf8(german ? inGerman : english);
    };
    QVERIFY(QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")));
    QVERIFY(makeClip(m_env->home.file("a.mov"), 3));
    QFile bad(m_env->home.file("bad.mov"));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("not a video\n") > 0);
    // Closing writes out what QFile still buffers, so the program finds the content on disk when
    // it reads the file later.
    bad.close();
    const QString finished =
        says("Mission is completed or terminated!", "Vorgang abgeschlossen oder abgebrochen!");

    const auto done = drivenRun(m_env->home, lang, m_env->home.file("a.mov"));
    // An empty result means the run failed or left no readable report; it has to be ruled out
    // before done is dereferenced below.
    QVERIFY(done);
    QCOMPARE(done->value("alert"), finished);
    // The path goes into a pattern, where the dot of "out.flv" would otherwise match any
    // character.
    const QString output = QRegularExpression::escape(m_env->home.file("out.flv"));
    // The size depends on the encoder, so only its form is fixed: digits, a dot and one digit, as
    // in "(12.3 kB).". The anchors keep extra words from slipping in before or after.
    QVERIFY2(QRegularExpression(says("^Done: %1 is ready \\(\\d+\\.\\d kB\\)\\.$",
                                     "^Fertig: %1 ist bereit \\(\\d+\\.\\d kB\\)\\.$")
                                    .arg(output))
                 .match(done->value("says"))
                 .hasMatch(),
             qPrintable(done->value("says")));
    QCOMPARE(done->value("buttons"),
             says("OK, Open, Show in Folder", "OK, Öffnen, Im Ordner anzeigen"));
    // The bar's own words around the numbers that x264 reports.
    const QString bar = done->value("bar");
    // Accepts for example "87.5% – 30 fps, 0:00:01 left" in English and "87.5% – 30 fps, noch
    // 0:00:01" in German. The decimals of the frame rate may be absent.
    QVERIFY2(QRegularExpression(
                 says("^(\\d+\\.\\d%) \u2013 \\d+(\\.\\d+)? fps, \\d+:\\d\\d:\\d\\d left$",
                      "^(\\d+\\.\\d%) \u2013 \\d+(\\.\\d+)? fps, noch \\d+:\\d\\d:\\d\\d$"))
                 .match(bar)
                 .hasMatch(),
             qPrintable(bar));
    // The percentage differs from run to run, so the title is built from the bar that was
    // reported. section takes what stands before the first dash: a bar starting "87.5% – " calls
    // for the title "87.5% – Reelpress".
    QCOMPARE(done->value("title"),
             bar.section(QStringLiteral(" \u2013 "), 0, 0) + QStringLiteral(" \u2013 Reelpress"));

    const auto failed = drivenRun(m_env->home, lang, m_env->home.file("bad.mov"));
    QVERIFY(failed);
    // The alert's title is the same as after a success. The failure shows in the text and in the
    // buttons, where only OK is left.
    QCOMPARE(failed->value("alert"), finished);
    QCOMPARE(failed->value("buttons"), says("OK", "OK"));
    QCOMPARE(failed->value("says"),
             says("Failed: neither sound nor picture could be read from the video; the log shows "
                  "why.",
                  "Fehlgeschlagen: aus dem Video ließen sich weder Ton noch Bild lesen; das "
                  "Protokoll zeigt, warum."));

    // A null string makes drivenRun pass both paths empty, and the alert expected here has a title
    // different from that of a finished run.
    const auto refused = drivenRun(m_env->home, lang, QString());
    QVERIFY(refused);
    QCOMPARE(refused->value("alert"), says("Error", "Fehler"));
    // The English text ends in a space and the German one does not. The report's pattern keeps
    // trailing spaces, so the difference counts.
    QCOMPARE(refused->value("says"),
             says("Please input correct path! ", "Bitte einen gültigen Pfad eingeben!"));
}

// The list quotes a failed run's reason from the run's outcome, so it reads right in German too,
// with German plurals.
void TestLanguage::theBatchSummaryQuotesTheReasonInGerman()
{
    // Declared before the list, so it outlives it. Its destructor takes it out of the application
    // again, and the test process goes back to the source texts.
    QTranslator german;
    // The path starts from the folder of the program, so the program must lie in an installed tree
    // with share beside its own folder. A load that fails stops the case here instead of showing
    // up as English texts later.
    QVERIFY(german.load(QStringLiteral("reelpress_de"),
                        QFileInfo(REELPRESS_PROGRAM).absolutePath() +
                            QStringLiteral("/../share/reelpress/translations")));
    QCoreApplication::installTranslator(&german);
    QStringList videos;
    for (const char *name : {"a.mov", "b.mov", "c.mov", "d.mov"}) {
        QFile file(m_env->home.file(name));
        // Opening for writing is enough to create the file, and it stays empty. Nothing is encoded
        // in this case; the calls on the list below supply the results.
        QVERIFY(file.open(QIODevice::WriteOnly));
        videos.append(file.fileName());
    }
    VideoQueue list({}, m_env->home.path());
    QCOMPARE(list.addVideos(videos), 4);
    list.beginBatch();
    // Names the row that the next result belongs to. markFinished and markDone take no row, so
    // each of them has to follow its own markConverting.
    list.markConverting(0);
    RunOutcome::Facts noSound;
    // Exit status 1 together with a video size of 5, and the other facts left as they are by
    // default, must be worded as a video without usable sound.
    noSound.exitStatus = 1;
    noSound.outputPath = list.outputPath(0);
    noSound.videoSize = 5;
    list.markFinished(noSound);
    const QString reason = QStringLiteral("aus dem Video ließ sich kein Ton entnehmen");
    QCOMPARE(list.failureReason(0), reason);
    // The state column and the summary must both carry the very text that failureReason returns,
    // the column with "Fehlgeschlagen: " in front.
    QCOMPARE(list.index(0, VideoQueue::StateColumn).data().toString(),
             QStringLiteral("Fehlgeschlagen: ") + reason);
    // Of four videos one has failed and none is done, so 4 - 1 = 3 are waiting. That calls for the
    // plural, "3 Videos" and "mit ihnen".
    QCOMPARE(list.batchSummary(),
             QStringLiteral("Fertig: 0 von 4 Videos umgewandelt. Fehlgeschlagen: a.mov (") +
                 reason + QStringLiteral("). Wartend: 3 Videos; Start macht mit ihnen weiter."));
    // Two more rows are done, which leaves 4 - 1 - 2 = 1 waiting. The second summary therefore
    // needs the singular, "1 Video" and "damit".
    list.markConverting(1);
    list.markDone(10);
    list.markConverting(2);
    list.markDone(10);
    QCOMPARE(list.batchSummary(),
             QStringLiteral("Fertig: 2 von 4 Videos umgewandelt. Fehlgeschlagen: a.mov (") +
                 reason + QStringLiteral("). Wartend: 1 Video; Start macht damit weiter."));
}

// Holds the complete help text, line breaks and column widths included, so a new or reworded
// option has to be entered in both languages. The placeholders FILE, DIR and FORMAT are the same
// in German.
void TestLanguage::theCommandLineSpeaksTheUsersLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("refusal");
    const QString english = QStringLiteral(
        "Usage: reelpress [options] [FILE…]\n"
        "Converts videos to FLV files with H.264 picture and AAC sound.\n"
        "One file fills the video field; several go into the window's list.\n"
        "While a Reelpress window is open, the files go to that window.\n"
        "\n"
        "Options:\n"
        "  -h, --help             Shows this help and exits.\n"
        "  -v, --version          Shows the version and exits.\n"
        "  --no-window            Converts the files without a window, one after\n"
        "                         another, and exits: 0 when every video was converted, 1\n"
        "                         when any was not, 130 when interrupted.\n"
        "  -o, --output <FILE>    With --no-window and one video: the output file.\n"
        "  --output-folder <DIR>  With --no-window: the folder of the outputs (default:\n"
        "                         the Videos folder).\n"
        "  --log <FILE>           With --no-window: the file that the encoders' output\n"
        "                         is added to.\n"
        "  --work-folder <DIR>    With --no-window: the folder of the work files, the\n"
        "                         job script and the lock (default: the home folder), so\n"
        "                         that several jobs can run side by side.\n"
        "  --progress <FORMAT>    With --no-window: \"json\" writes one JSON object a line\n"
        "                         on standard error.\n"
        "\n"
        "Arguments:\n"
        "  FILE                   A video to convert.\n");
    // Only the end of standard error is compared with this, so it must hold the last lines in
    // full, the final newline included.
    const QString englishRefusal = QStringLiteral(
        "reelpress: Unknown option 'bogus'.\nTry 'reelpress --help' for more information.\n");
    QTest::newRow("LANG=C") << "C" << english << englishRefusal;
    QTest::newRow("LANG=en_US.UTF-8") << "en_US.UTF-8" << english << englishRefusal;
    // The help is printed before the window's application exists, and is German all the same,
    // Qt's own words included.
    QTest::newRow("LANG=de_DE.UTF-8")
        << "de_DE.UTF-8"
        << QStringLiteral(
               "Aufruf: reelpress [Optionen] [FILE…]\n"
               "Wandelt Videos in FLV-Dateien mit H.264-Bild und AAC-Ton um.\n"
               "Eine Datei kommt in das Videofeld, mehrere kommen in die Liste des Fensters.\n"
               "Solange ein Reelpress-Fenster geöffnet ist, gehen die Dateien an dieses Fenster.\n"
               "\n"
               "Optionen:\n"
               "  -h, --help             Zeigt diese Hilfe an und beendet das Programm.\n"
               "  -v, --version          Zeigt die Version an und beendet das Programm.\n"
               "  --no-window            Wandelt die Dateien ohne Fenster nacheinander um und\n"
               "                         beendet sich: 0, wenn jedes Video umgewandelt wurde, 1,\n"
               "                         wenn eines nicht, 130 bei einer Unterbrechung.\n"
               "  -o, --output <FILE>    Mit --no-window und einem Video: die Ausgabedatei.\n"
               "  --output-folder <DIR>  Mit --no-window: der Ordner der Ausgabedateien (sonst\n"
               "                         der Ordner „Videos“).\n"
               "  --log <FILE>           Mit --no-window: die Datei, an die die Ausgaben der\n"
               "                         Encoder angehängt werden.\n"
               "  --work-folder <DIR>    Mit --no-window: der Ordner der Arbeitsdateien, des\n"
               "                         Auftragsskripts und der Sperre (sonst der persönliche\n"
               "                         Ordner), damit mehrere Aufträge nebeneinander laufen\n"
               "                         können.\n"
               "  --progress <FORMAT>    Mit --no-window: „json“ schreibt je Zeile ein\n"
               "                         JSON-Objekt in die Standardfehlerausgabe.\n"
               "\n"
               "Argumente:\n"
               "  FILE                   Ein umzuwandelndes Video.\n")
        << QStringLiteral("reelpress: Unbekannte Option 'bogus'.\n"
                          "„reelpress --help“ gibt weitere Informationen.\n");
}

// Starts the program twice through one QProcess, first for the help and then with an option it
// doesn't know. Neither run needs the driver, since the texts arrive on the standard channels.
void TestLanguage::theCommandLineSpeaksTheUsersLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, help);
    QFETCH(QString, refusal);
    QProcess program;
    program.setProcessEnvironment(environmentFor("LANG", lang));
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(REELPRESS_PROGRAM, {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    // Compared as a whole, so any extra line on standard output fails the case too.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), help);

    QProcessEnvironment environment = environmentFor("LANG", lang);
    // Qt's offscreen platform needs no display, so the refusal can be tested on a machine without
    // one.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // An environment is handed over when a process starts, so the new one must be set before the
    // second start; the first run is over by then.
    program.setProcessEnvironment(environment);
    program.start(REELPRESS_PROGRAM, {QStringLiteral("--bogus")});
    QVERIFY(program.waitForFinished(30000));
    // The refusal has a code of its own, apart from the 0, 1 and 130 that the help lists for
    // --no-window.
    QCOMPARE(program.exitCode(), 2);
    // Looks at the end only, which lets other messages come first on standard error. On failure
    // the expected text is printed, not the one received.
    QVERIFY2(QString::fromUtf8(program.readAllStandardError()).endsWith(refusal),
             qPrintable(refusal));
}

// Supplies main and the application object, which theBatchSummaryQuotesTheReasonInGerman needs to
// install its translator.
QTEST_MAIN(TestLanguage)
#include "tst_Language.moc"
