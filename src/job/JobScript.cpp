#include "job/JobScript.h"

#include "job/MediaHelper.h"

QString jobScript(const JobLocations &at, const QString &videoPath, const QString &outputPath,
                  JobSound sound)
{
    if (sound == JobSound::None)
        return MediaHelper::all2null(at.ffmpegPath, videoPath) + u'\n' +
               MediaHelper::noSoundNotice() + u'\n' +
               MediaHelper::all2H264(at.x264Path, videoPath, at.tempVideoPath) + u'\n' +
               MediaHelper::muxPicture(at.ffmpegPath, at.tempVideoPath, outputPath) + u'\n';
    return MediaHelper::all2wav(at.ffmpegPath, videoPath, at.tempWavPath) + u'\n' +
           MediaHelper::wav2aac(at.afconvertPath, at.tempWavPath, at.tempAacPath) + u'\n' +
           MediaHelper::all2H264(at.x264Path, videoPath, at.tempVideoPath) + u'\n' +
           MediaHelper::muxVideo(at.ffmpegPath, at.tempVideoPath, at.tempAacPath, outputPath) +
           u'\n';
}
