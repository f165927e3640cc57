#pragma once

#include <QString>

// The command line of each outside program the job runs. Every value goes into the line as
// one double-quoted shell word that bash reads literally.
class MediaHelper
{
public:
    MediaHelper() = delete;

    static QString all2wav(const QString &toolPath, const QString &inputPath,
                           const QString &outputPath);
    static QString wav2aac(const QString &toolPath, const QString &inputPath,
                           const QString &outputPath);
    static QString all2H264(const QString &toolPath, const QString &inputPath,
                            const QString &outputPath);
    static QString muxVideo(const QString &toolPath, const QString &input1Path,
                            const QString &input2Path, const QString &outputPath);

    // The lines that stand in for the sound steps and the mux when the video has no sound.
    static QString all2null(const QString &toolPath, const QString &inputPath);
    static QString noSoundNotice();
    static QString muxPicture(const QString &toolPath, const QString &inputPath,
                              const QString &outputPath);

    // The text that goes between the double quotes for one value.
    static QString quotedWordContent(const QString &value);
};
