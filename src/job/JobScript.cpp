/*
 * Joins MediaHelper's pieces into the text bash runs for one job, and fills in the paths they use.
 * The temp paths tie the steps together: what one step writes, a later one is given to read.
 */
#include "job/JobScript.h"

#include "job/MediaHelper.h"
#include "platform/Paths.h"

QString jobScript(const JobLocations &at, const QString &videoPath, const QString &outputPath,
                  JobSound sound)
{
    // Neither the WAV nor the AAC path enters this script, so muxing gets the picture alone.
    if (sound == JobSound::None)
        return MediaHelper::all2null(at.ffmpegPath, videoPath) + u'\n' +
               MediaHelper::noSoundNotice() + u'\n' +
               MediaHelper::all2H264(at.x264Path, videoPath, at.tempVideoPath) + u'\n' +
               MediaHelper::muxPicture(at.ffmpegPath, at.tempVideoPath, outputPath) + u'\n';
    // The order matters: the AAC step reads the WAV, and muxing needs both the AAC and the video.
    return MediaHelper::all2wav(at.ffmpegPath, videoPath, at.tempWavPath) + u'\n' +
           MediaHelper::wav2aac(at.afconvertPath, at.tempWavPath, at.tempAacPath) + u'\n' +
           MediaHelper::all2H264(at.x264Path, videoPath, at.tempVideoPath) + u'\n' +
           MediaHelper::muxVideo(at.ffmpegPath, at.tempVideoPath, at.tempAacPath, outputPath) +
           u'\n';
}

JobLocations JobLocations::inFolder(const QString &homePath)
{
    const auto resource = [](const QString &name) {
        // A resource that isn't found still gets a full path, such as the resource directory plus
        // "/x264", so a later error can name it.
        return Paths::pathForResource(name).value_or(Paths::resourceDirectory() + QLatin1Char('/') +
                                                     name);
    };
    JobLocations locations;
    locations.x264Path = resource(QStringLiteral("x264"));
    locations.ffmpegPath = resource(QStringLiteral("ffmpeg"));
#ifdef Q_OS_MACOS
    locations.afconvertPath = QStringLiteral("/usr/bin/afconvert");
#else
    locations.afconvertPath = resource(QStringLiteral("afconvert"));
#endif
    locations.bashPath = QStringLiteral("/bin/bash");
    locations.homePath = homePath;
    // These names are fixed, so runs sharing a home folder share these files; EncodingRun's lock
    // keeps them apart.
    locations.tempWavPath = homePath + QStringLiteral("/temp.wav");
    locations.tempAacPath = homePath + QStringLiteral("/temp.m4a");
    locations.tempVideoPath = homePath + QStringLiteral("/temp.mp4");
    return locations;
}
