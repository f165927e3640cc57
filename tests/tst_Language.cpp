#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

struct Text
{
    const char *what;
    const char *english;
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
    {"AudioTxt accessible name", "Audio file", "Audiodatei"},
    {"AudioBtn text", "Choose…", "Auswählen…"},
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

QStringList linesOf(const Text *begin, const Text *end, bool german)
{
    QStringList lines;
    for (const Text *text = begin; text != end; ++text)
        lines.append(QString::fromUtf8(text->what) + QStringLiteral(": ") +
                     QString::fromUtf8(german ? text->german : text->english));
    return lines;
}

} // namespace

// The installed program's window in the user's language: German where the locale asks for it,
// English, exactly as the sources have it, everywhere else.
class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theWindowSpeaksTheUsersLanguage_data();
    void theWindowSpeaksTheUsersLanguage();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestLanguage::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestLanguage::cleanup()
{
    m_env.reset();
}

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
    QTest::newRow("LANG=de_AT.UTF-8, a country without a file of its own") << "LANG"
                                                                           << "de_AT.UTF-8" << true;
    QTest::newRow("LC_MESSAGES=de_DE.UTF-8 over LANG=C") << "LC_MESSAGES"
                                                         << "de_DE.UTF-8" << true;
}

void TestLanguage::theWindowSpeaksTheUsersLanguage()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(bool, german);
    QVERIFY(QFile::copy(REELPRESS_DRIVER, m_env->home.file("drive.so")));
    const QString report = m_env->home.file("report.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(name);
    environment.insert("LANG", "C");
    environment.insert(variable, value);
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
    QVERIFY2(dialogStart > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(0, dialogStart),
             linesOf(std::begin(windowTexts), std::end(windowTexts), german));
    const QStringList dialog = lines.mid(dialogStart + 1);
    for (const QString &line :
         linesOf(std::begin(fileDialogTexts), std::end(fileDialogTexts), german))
        QVERIFY2(dialog.contains(line),
                 qPrintable(line + QStringLiteral(" in:\n") + dialog.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestLanguage)
#include "tst_Language.moc"
