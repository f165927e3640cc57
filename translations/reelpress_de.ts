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
</context>
</TS>
