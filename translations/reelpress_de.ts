<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Alert</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>AppDelegate</name>
    <message>
        <source>Mission is completed or terminated!</source>
        <translation>Vorgang abgeschlossen oder abgebrochen!</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Running...</source>
        <translation>Läuft...</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Wird gestoppt…</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and quit?</source>
        <translation>Eine Umwandlung läuft. Stoppen und beenden?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stop and Quit</source>
        <translation>Stoppen und beenden</translation>
    </message>
    <message>
        <source>Please input correct path! </source>
        <translation>Bitte einen gültigen Pfad eingeben!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>No video in the list is waiting to be converted.</source>
        <translation>Kein Video in der Liste wartet auf die Umwandlung.</translation>
    </message>
    <message>
        <source>%1 already exists and Reelpress uses that name for its work. Replace it?</source>
        <translation>%1 existiert bereits, und Reelpress verwendet diesen Namen für seine Arbeit. Ersetzen?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>The log could not be saved.</source>
        <translation>Das Protokoll konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>%1 already exists. Replace it?</source>
        <translation>%1 existiert bereits. Ersetzen?</translation>
    </message>
    <message>
        <source>The conversion writes a new file in its place.</source>
        <translation>Die Umwandlung schreibt an ihrer Stelle eine neue Datei.</translation>
    </message>
    <message>
        <source>%1 left in the batch</source>
        <translation>noch %1 für alle Videos</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner anzeigen</translation>
    </message>
    <message>
        <source>%1 is no longer there.</source>
        <translation>%1 ist nicht mehr vorhanden.</translation>
    </message>
    <message>
        <source>%1 could not be opened: xdg-open, which asks the desktop for the program, could not be started.</source>
        <translation>%1 konnte nicht geöffnet werden: xdg-open, das beim Desktop nach dem Programm fragt, ließ sich nicht starten.</translation>
    </message>
    <message>
        <source>%1 could not be shown: no file manager answered, and xdg-open could not be started.</source>
        <translation>%1 konnte nicht angezeigt werden: Kein Dateimanager hat geantwortet, und xdg-open ließ sich nicht starten.</translation>
    </message>
    <message>
        <source>Reelpress ended without being quit, and 1 video was not converted. Bring it back into the list?</source>
        <translation>Reelpress wurde unerwartet beendet, und 1 Video wurde nicht umgewandelt. Soll es wieder in die Liste?</translation>
    </message>
    <message numerus="yes">
        <source>Reelpress ended without being quit, and %n videos were not converted. Bring them back into the list?</source>
        <translation>
            <numerusform>Reelpress wurde unerwartet beendet, und %n Video wurde nicht umgewandelt. Soll es wieder in die Liste?</numerusform>
            <numerusform>Reelpress wurde unerwartet beendet, und %n Videos wurden nicht umgewandelt. Sollen sie wieder in die Liste?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>und %n weiteres</numerusform>
            <numerusform>und %n weitere</numerusform>
        </translation>
    </message>
    <message>
        <source>No longer there, so they would come back as Failed: %1.</source>
        <translation>Nicht mehr vorhanden, sie kämen daher als Fehlgeschlagen zurück: %1.</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Converts videos to FLV files with H.264 picture and AAC sound.
One file fills the video field; several go into the window&apos;s list.
While a Reelpress window is open, the files go to that window.</source>
        <translation>Wandelt Videos in FLV-Dateien mit H.264-Bild und AAC-Ton um.
Eine Datei kommt in das Videofeld, mehrere kommen in die Liste des Fensters.
Solange ein Reelpress-Fenster geöffnet ist, gehen die Dateien an dieses Fenster.</translation>
    </message>
    <message>
        <source>Shows this help and exits.</source>
        <translation>Zeigt diese Hilfe an und beendet das Programm.</translation>
    </message>
    <message>
        <source>Shows the version and exits.</source>
        <translation>Zeigt die Version an und beendet das Programm.</translation>
    </message>
    <message>
        <source>A video to convert.</source>
        <translation>Ein umzuwandelndes Video.</translation>
    </message>
    <message>
        <source>%1: %2
Try &apos;%1 --help&apos; for more information.
</source>
        <translation>%1: %2
„%1 --help“ gibt weitere Informationen.
</translation>
    </message>
    <message>
        <source>%1: The session bus does not answer; going on without it: this window stays alone, and the desktop shows no notifications.
</source>
        <translation>%1: Der Sitzungsbus antwortet nicht; es geht ohne ihn weiter: Dieses Fenster bleibt für sich, und der Desktop zeigt keine Benachrichtigungen.
</translation>
    </message>
    <message>
        <source>%1: The Reelpress window that is open did not answer within %2 s; opening a window of its own.
</source>
        <translation>%1: Das offene Reelpress-Fenster hat nicht innerhalb von %2 s geantwortet; es öffnet sich ein eigenes Fenster.
</translation>
    </message>
    <message>
        <source>Converts the files without a window, one after another, and exits: 0 when every video was converted, 1 when any was not, 130 when interrupted.</source>
        <translation>Wandelt die Dateien ohne Fenster nacheinander um und beendet sich: 0, wenn jedes Video umgewandelt wurde, 1, wenn eines nicht, 130 bei einer Unterbrechung.</translation>
    </message>
    <message>
        <source>With --no-window and one video: the output file.</source>
        <translation>Mit --no-window und einem Video: die Ausgabedatei.</translation>
    </message>
    <message>
        <source>With --no-window: the folder of the outputs (default: the Videos folder).</source>
        <translation>Mit --no-window: der Ordner der Ausgabedateien (sonst der Ordner „Videos“).</translation>
    </message>
    <message>
        <source>With --no-window: the file that the encoders&apos; output is added to.</source>
        <translation>Mit --no-window: die Datei, an die die Ausgaben der Encoder angehängt werden.</translation>
    </message>
    <message>
        <source>With --no-window: the folder of the work files, the job script and the lock (default: the home folder), so that several jobs can run side by side.</source>
        <translation>Mit --no-window: der Ordner der Arbeitsdateien, des Auftragsskripts und der Sperre (sonst der persönliche Ordner), damit mehrere Aufträge nebeneinander laufen können.</translation>
    </message>
    <message>
        <source>With --no-window: &quot;json&quot; writes one JSON object a line on standard error.</source>
        <translation>Mit --no-window: „json“ schreibt je Zeile ein JSON-Objekt in die Standardfehlerausgabe.</translation>
    </message>
    <message>
        <source>--output, --output-folder, --log, --work-folder and --progress need --no-window.</source>
        <translation>--output, --output-folder, --log, --work-folder und --progress brauchen --no-window.</translation>
    </message>
    <message>
        <source>--progress is &quot;json&quot; or &quot;terminal&quot;.</source>
        <translation>--progress ist „json“ oder „terminal“.</translation>
    </message>
    <message>
        <source>--no-window needs at least one file.</source>
        <translation>--no-window braucht mindestens eine Datei.</translation>
    </message>
    <message>
        <source>--output names the output of one video; for several, use --output-folder.</source>
        <translation>--output benennt die Ausgabe eines Videos; für mehrere verwenden Sie --output-folder.</translation>
    </message>
</context>
<context>
    <name>ConsoleJob</name>
    <message>
        <source>Could not open the log %1: %2</source>
        <translation>Das Protokoll %1 ließ sich nicht öffnen: %2</translation>
    </message>
    <message>
        <source>The work folder %1 does not exist.</source>
        <translation>Der Arbeitsordner %1 existiert nicht.</translation>
    </message>
    <message>
        <source>The output folder %1 does not exist.</source>
        <translation>Der Ausgabeordner %1 existiert nicht.</translation>
    </message>
    <message>
        <source>%1 already exists and Reelpress uses that name for its work; move it, or name another work folder with --work-folder.</source>
        <translation>%1 existiert bereits, und Reelpress verwendet diesen Namen für seine Arbeit; verschieben Sie die Datei oder nennen Sie mit --work-folder einen anderen Arbeitsordner.</translation>
    </message>
    <message>
        <source>%1 already exists; Reelpress replaces no file without asking.</source>
        <translation>%1 existiert bereits; Reelpress ersetzt keine Datei, ohne zu fragen.</translation>
    </message>
</context>
<context>
    <name>EncodingRun</name>
    <message>
        <source>Another Reelpress window is converting. Its work files are in use; start again when it has finished.</source>
        <translation>Ein anderes Reelpress-Fenster wandelt gerade um. Seine Arbeitsdateien sind belegt; bitte erneut starten, wenn es fertig ist.</translation>
    </message>
    <message>
        <source>Could not lock the work files (%1: %2), so another Reelpress window could use them at the same time.
</source>
        <translation>Die Arbeitsdateien konnten nicht gesperrt werden (%1: %2), daher könnte ein anderes Reelpress-Fenster sie gleichzeitig verwenden.
</translation>
    </message>
    <message>
        <source>Could not write the job script %1: %2</source>
        <translation>Das Auftragsskript %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Could not start %1: %2</source>
        <translation>%1 konnte nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>The program is quitting.</source>
        <translation>Das Programm wird beendet.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Choose Video File…</source>
        <translation>Videodatei auswählen…</translation>
    </message>
    <message>
        <source>Save Log…</source>
        <translation>Protokoll speichern…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;Video file:</source>
        <translation>&amp;Videodatei:</translation>
    </message>
    <message>
        <source>Video file</source>
        <translation>Videodatei</translation>
    </message>
    <message>
        <source>The video to convert</source>
        <translation>Das umzuwandelnde Video</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>Choose the video file (Ctrl+O)</source>
        <translation>Die Videodatei auswählen (Strg+O)</translation>
    </message>
    <message>
        <source>Choose video file</source>
        <translation>Videodatei auswählen</translation>
    </message>
    <message>
        <source>&amp;Audio file:</source>
        <translation>&amp;Audiodatei:</translation>
    </message>
    <message>
        <source>Audio file</source>
        <translation>Audiodatei</translation>
    </message>
    <message>
        <source>Not used: the sound comes from the video</source>
        <translation>Nicht verwendet: Der Ton kommt aus dem Video</translation>
    </message>
    <message>
        <source>Choose audio file</source>
        <translation>Audiodatei auswählen</translation>
    </message>
    <message>
        <source>&amp;Output file:</source>
        <translation>A&amp;usgabedatei:</translation>
    </message>
    <message>
        <source>Output file</source>
        <translation>Ausgabedatei</translation>
    </message>
    <message>
        <source>Where the FLV file goes</source>
        <translation>Wo die FLV-Datei gespeichert wird</translation>
    </message>
    <message>
        <source>Choose output file</source>
        <translation>Ausgabedatei auswählen</translation>
    </message>
    <message>
        <source>Encoder settings</source>
        <translation>Encoder-Einstellungen</translation>
    </message>
    <message>
        <source>Audio bit rate:</source>
        <translation>Audio-Bitrate:</translation>
    </message>
    <message>
        <source>Audio bit rate</source>
        <translation>Audio-Bitrate</translation>
    </message>
    <message>
        <source>Fixed in this version: the encoder settings are built in.</source>
        <translation>In dieser Version nicht änderbar: Die Encoder-Einstellungen sind fest eingebaut.</translation>
    </message>
    <message>
        <source>CRF:</source>
        <translation>CRF:</translation>
    </message>
    <message>
        <source>Constant rate factor</source>
        <translation>Konstanter Ratenfaktor</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Breite:</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>as the source</source>
        <translation>wie die Quelle</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Höhe:</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source>Keep the input resolution</source>
        <translation>Auflösung der Quelle beibehalten</translation>
    </message>
    <message>
        <source>Log name:</source>
        <translation>Protokollname:</translation>
    </message>
    <message>
        <source>Log name</source>
        <translation>Protokollname</translation>
    </message>
    <message>
        <source>The log is saved with Save Log…</source>
        <translation>Das Protokoll wird mit „Protokoll speichern…“ gespeichert.</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Save the log as a text file (Ctrl+S)</source>
        <translation>Das Protokoll als Textdatei speichern (Strg+S)</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Remove From List</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Clear Done</source>
        <translation>Fertige entfernen</translation>
    </message>
    <message>
        <source>Videos to convert</source>
        <translation>Umzuwandelnde Videos</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove the selected videos from the list (Delete)</source>
        <translation>Die ausgewählten Videos aus der Liste entfernen (Entf)</translation>
    </message>
    <message>
        <source>Remove from list</source>
        <translation>Aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Remove the converted videos from the list</source>
        <translation>Die umgewandelten Videos aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Clear done</source>
        <translation>Fertige entfernen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Convert the selected failed or stopped videos again, to the same output files (Ctrl+R)</source>
        <translation>Die ausgewählten fehlgeschlagenen oder gestoppten Videos erneut umwandeln, in dieselben Ausgabedateien (Strg+R)</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Stop After This Video</source>
        <translation>Nach diesem Video anhalten</translation>
    </message>
    <message>
        <source>Let the video that converts now finish, then pause the list; Start goes on with the next one</source>
        <translation>Das Video, das gerade umgewandelt wird, fertigstellen und dann die Liste anhalten; Start macht mit dem nächsten weiter</translation>
    </message>
    <message>
        <source>Stop after this video</source>
        <translation>Nach diesem Video anhalten</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner anzeigen</translation>
    </message>
    <message>
        <source>Not used: the sound is always taken from the video file</source>
        <translation>Nicht verwendet: Der Ton wird immer aus der Videodatei genommen</translation>
    </message>
</context>
<context>
    <name>ProgressDetails</name>
    <message>
        <source>%1 fps</source>
        <translation>%1 fps</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>QueueRecord</name>
    <message>
        <source>Reelpress keeps its list of videos in %1, but %2 is %3, not a regular file. Reelpress leaves it as it is and does not keep the list this time; please move it away.</source>
        <translation>Reelpress führt seine Liste der Videos in %1, aber %2 ist %3, keine gewöhnliche Datei. Reelpress lässt sie, wie sie ist, und führt die Liste diesmal nicht; bitte verschieben Sie sie.</translation>
    </message>
    <message>
        <source>Reelpress could not lock its list of videos in %1 (%2), so it does not keep the list this time.</source>
        <translation>Reelpress konnte seine Liste der Videos in %1 nicht sperren (%2) und führt die Liste diesmal nicht.</translation>
    </message>
    <message>
        <source>The list of videos that Reelpress kept in %1 could not be read (%2). Reelpress leaves it as it is and does not keep the list this time.</source>
        <translation>Die Liste der Videos, die Reelpress in %1 geführt hat, konnte nicht gelesen werden (%2). Reelpress lässt sie, wie sie ist, und führt die Liste diesmal nicht.</translation>
    </message>
    <message>
        <source>Reelpress keeps its list of videos in %1, but that is %2, not a regular file. Reelpress leaves it as it is and does not keep the list this time; please move it away.</source>
        <translation>Reelpress führt seine Liste der Videos in %1, aber das ist %2, keine gewöhnliche Datei. Reelpress lässt sie, wie sie ist, und führt die Liste diesmal nicht; bitte verschieben Sie sie.</translation>
    </message>
    <message>
        <source>The list of videos that Reelpress kept in %1 could not be read (%2), so the videos of an earlier session cannot be brought back. The file is kept as %3.</source>
        <translation>Die Liste der Videos, die Reelpress in %1 geführt hat, konnte nicht gelesen werden (%2), daher können die Videos einer früheren Sitzung nicht zurückgeholt werden. Die Datei bleibt als %3 erhalten.</translation>
    </message>
    <message>
        <source>The list of videos could not be kept in %1: %2. Should Reelpress end without being quit, it cannot bring the list back.</source>
        <translation>Die Liste der Videos konnte nicht in %1 geführt werden: %2. Endet Reelpress unerwartet, kann es die Liste nicht zurückholen.</translation>
    </message>
</context>
<context>
    <name>RunOutcome</name>
    <message>
        <source>the job could not start</source>
        <translation>der Auftrag konnte nicht starten</translation>
    </message>
    <message>
        <source>the disk holding %1 is full</source>
        <translation>der Datenträger mit %1 ist voll</translation>
    </message>
    <message>
        <source>neither sound nor picture could be read from the video</source>
        <translation>aus dem Video ließen sich weder Ton noch Bild lesen</translation>
    </message>
    <message>
        <source>no sound could be taken from the video</source>
        <translation>aus dem Video ließ sich kein Ton entnehmen</translation>
    </message>
    <message>
        <source>the sound could not be encoded as AAC</source>
        <translation>der Ton ließ sich nicht als AAC kodieren</translation>
    </message>
    <message>
        <source>the picture could not be encoded as H.264</source>
        <translation>das Bild ließ sich nicht als H.264 kodieren</translation>
    </message>
    <message>
        <source>the final file %1 was left incomplete</source>
        <translation>die Zieldatei %1 blieb unvollständig</translation>
    </message>
    <message>
        <source>the final file %1 is empty</source>
        <translation>die Zieldatei %1 ist leer</translation>
    </message>
    <message>
        <source>the final file %1 was not written</source>
        <translation>die Zieldatei %1 wurde nicht geschrieben</translation>
    </message>
    <message>
        <source>Stopped: the run was stopped while it wrote %1, so that file is incomplete.</source>
        <translation>Gestoppt: Der Durchlauf wurde gestoppt, während er %1 schrieb; diese Datei ist daher unvollständig.</translation>
    </message>
    <message>
        <source>Stopped: the run was stopped before it wrote %1, so the file there is the one from before.</source>
        <translation>Gestoppt: Der Durchlauf wurde gestoppt, bevor er %1 schrieb; die Datei dort ist also noch die vorherige.</translation>
    </message>
    <message>
        <source>Stopped: the run was stopped before it wrote %1; no output file exists.</source>
        <translation>Gestoppt: Der Durchlauf wurde gestoppt, bevor er %1 schrieb; es gibt keine Ausgabedatei.</translation>
    </message>
    <message>
        <source>Done, but shorter than the video: %1 s of %2 s (the video file may be damaged or incomplete); the log shows why.</source>
        <translation>Fertig, aber kürzer als das Video: %1 s von %2 s (die Videodatei ist vielleicht beschädigt oder unvollständig); das Protokoll zeigt, warum.</translation>
    </message>
    <message>
        <source>Done: %1 is ready (no sound in the video).</source>
        <translation>Fertig: %1 ist bereit (das Video hat keinen Ton).</translation>
    </message>
    <message>
        <source>Done: %1 is ready (%2).</source>
        <translation>Fertig: %1 ist bereit (%2).</translation>
    </message>
    <message>
        <source>Failed: %1, so the final file was not written; the log shows why.</source>
        <translation>Fehlgeschlagen: %1, daher wurde die Zieldatei nicht geschrieben; das Protokoll zeigt, warum.</translation>
    </message>
    <message>
        <source>Failed: %1; the log shows why.</source>
        <translation>Fehlgeschlagen: %1; das Protokoll zeigt, warum.</translation>
    </message>
    <message>
        <source>The disk holding %1 is full (%2 left).</source>
        <translation>Der Datenträger mit %1 ist voll (%2 frei).</translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation>1 Byte</translation>
    </message>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation>
            <numerusform>%n Byte</numerusform>
            <numerusform>%n Bytes</numerusform>
        </translation>
    </message>
    <message>
        <source>the job could not start, since the disk holding %1 is full</source>
        <translation>der Auftrag konnte nicht starten, da der Datenträger mit %1 voll ist</translation>
    </message>
</context>
<context>
    <name>SleepInhibitor</name>
    <message>
        <source>Converting videos</source>
        <translation>Videos werden umgewandelt</translation>
    </message>
</context>
<context>
    <name>StartCheck</name>
    <message>
        <source>a folder</source>
        <translation>ein Ordner</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>eine benannte Pipe (FIFO)</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>ein Gerät</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>ein Socket</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>Reelpress could not find your home folder (HOME does not name an existing folder, and the user database names none), so it has no place for its work files.</source>
        <translation>Reelpress konnte Ihren persönlichen Ordner nicht finden (HOME nennt keinen vorhandenen Ordner, und die Benutzerdatenbank nennt keinen), daher hat es keinen Platz für seine Arbeitsdateien.</translation>
    </message>
    <message>
        <source>The name of the video %1 is not valid UTF-8 on disk, so the job script cannot name it. Please rename it first.</source>
        <translation>Der Name des Videos %1 ist auf dem Datenträger kein gültiges UTF-8, daher kann das Auftragsskript ihn nicht nennen. Bitte das Video zuerst umbenennen.</translation>
    </message>
    <message>
        <source>The output file&apos;s name %1 is not valid UTF-8 on disk, so the job script cannot name it. Please choose another name or folder.</source>
        <translation>Der Name der Ausgabedatei %1 ist auf dem Datenträger kein gültiges UTF-8, daher kann das Auftragsskript ihn nicht nennen. Bitte einen anderen Namen oder Ordner wählen.</translation>
    </message>
    <message>
        <source>The video %1 is %2, not a video file. Please choose a video file.</source>
        <translation>Das Video %1 ist %2, keine Videodatei. Bitte eine Videodatei wählen.</translation>
    </message>
    <message>
        <source>The output file is the video itself. Please choose another output file.</source>
        <translation>Die Ausgabedatei ist das Video selbst. Bitte eine andere Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>The video is %1, a work file that every run overwrites. Please rename or move it first.</source>
        <translation>Das Video ist %1, eine Arbeitsdatei, die jeder Durchlauf überschreibt. Bitte das Video zuerst umbenennen oder verschieben.</translation>
    </message>
    <message>
        <source>The output file is %1, a work file of every run. Please choose another output file.</source>
        <translation>Die Ausgabedatei ist %1, eine Arbeitsdatei jedes Durchlaufs. Bitte eine andere Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>a symbolic link</source>
        <translation>eine symbolische Verknüpfung</translation>
    </message>
</context>
<context>
    <name>VideoQueue</name>
    <message>
        <source>not found</source>
        <translation>nicht gefunden</translation>
    </message>
    <message>
        <source>a folder, not a video</source>
        <translation>ein Ordner, kein Video</translation>
    </message>
    <message>
        <source>it is %1, a work file that every run overwrites; rename or move it first</source>
        <translation>es ist %1, eine Arbeitsdatei, die jeder Durchlauf überschreibt; bitte zuerst umbenennen oder verschieben</translation>
    </message>
    <message>
        <source>There is no such video in the list.</source>
        <translation>Dieses Video ist nicht in der Liste.</translation>
    </message>
    <message>
        <source>Please name an output file.</source>
        <translation>Bitte eine Ausgabedatei angeben.</translation>
    </message>
    <message>
        <source>%1 is a folder. Please choose an output file.</source>
        <translation>%1 ist ein Ordner. Bitte eine Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>The output file is the video itself. Please choose another output file.</source>
        <translation>Die Ausgabedatei ist das Video selbst. Bitte eine andere Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>The output file is the video %1 of the list. Please choose another output file.</source>
        <translation>Die Ausgabedatei ist das Video %1 der Liste. Bitte eine andere Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>The output file is %1, a work file of every run. Please choose another output file.</source>
        <translation>Die Ausgabedatei ist %1, eine Arbeitsdatei jedes Durchlaufs. Bitte eine andere Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>%1 is already the output of %2. Please choose another output file.</source>
        <translation>%1 ist bereits die Ausgabe von %2. Bitte eine andere Ausgabedatei wählen.</translation>
    </message>
    <message>
        <source>Only a waiting video can get another output file.</source>
        <translation>Nur ein wartendes Video kann eine andere Ausgabedatei bekommen.</translation>
    </message>
    <message>
        <source>Done: %1 of 1 video converted.</source>
        <translation>Fertig: %1 von 1 Video umgewandelt.</translation>
    </message>
    <message numerus="yes">
        <source>Done: %1 of %n videos converted.</source>
        <translation>
            <numerusform>Fertig: %1 von %n Video umgewandelt.</numerusform>
            <numerusform>Fertig: %1 von %n Videos umgewandelt.</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Stopped: %1.</source>
        <translation>Gestoppt: %1.</translation>
    </message>
    <message>
        <source>Failed: %1.</source>
        <translation>Fehlgeschlagen: %1.</translation>
    </message>
    <message>
        <source>Waiting: 1 video; Start goes on with it.</source>
        <translation>Wartend: 1 Video; Start macht damit weiter.</translation>
    </message>
    <message numerus="yes">
        <source>Waiting: %n videos; Start goes on with them.</source>
        <translation>
            <numerusform>Wartend: %n Video; Start macht damit weiter.</numerusform>
            <numerusform>Wartend: %n Videos; Start macht mit ihnen weiter.</numerusform>
        </translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Converting %1%</source>
        <translation>Wird umgewandelt: %1%</translation>
    </message>
    <message>
        <source>Done, %1</source>
        <translation>Fertig, %1</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>the output file %1 already exists</source>
        <translation>die Ausgabedatei %1 existiert bereits</translation>
    </message>
    <message>
        <source>%1 already exists. Please choose another output file: the list never replaces a file.</source>
        <translation>%1 existiert bereits. Bitte wählen Sie eine andere Ausgabedatei: Die Liste ersetzt nie eine Datei.</translation>
    </message>
</context>
<context>
    <name>WorkFiles</name>
    <message>
        <source>Could not create the work file %1: %2</source>
        <translation>Die Arbeitsdatei %1 konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>Could not remove the work file %1: %2</source>
        <translation>Die Arbeitsdatei %1 konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>it is %1, not a regular file, and Reelpress leaves it as it is</source>
        <translation>dort ist %1, keine gewöhnliche Datei, und Reelpress lässt es, wie es ist</translation>
    </message>
    <message>
        <source>Reelpress keeps the record of its work files in %1, but that is %2, not a regular file. Reelpress leaves it as it is and runs nothing; please move it away.</source>
        <translation>Reelpress führt die Liste seiner Arbeitsdateien in %1, doch dort ist %2, keine gewöhnliche Datei. Reelpress lässt es, wie es ist, und startet nichts; bitte verschieben Sie es.</translation>
    </message>
    <message>
        <source>Could not make the folder %1.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Could not write the record of the work files %1: %2</source>
        <translation>Die Liste der Arbeitsdateien %1 konnte nicht geschrieben werden: %2</translation>
    </message>
</context>
</TS>
