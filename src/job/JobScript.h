#pragma once

#include <QString>
#include <QStringList>

// Where the job finds its programs and keeps its work files.
struct JobLocations
{
    QString x264Path;
    QString ffmpegPath;
    QString afconvertPath;
    QString bashPath;
    QString homePath;
    QString tempWavPath;
    QString tempAacPath;
    QString tempVideoPath;

    // The programs in the resource folder and the work files in the given folder. A missing
    // program keeps the path where it was expected, so bash's message names it.
    static JobLocations inFolder(const QString &homePath);

    QString scriptPath() const { return homePath + QStringLiteral("/encode.sh"); }
    // What every run writes or removes: the three work files and the script.
    QStringList jobFiles() const { return {tempWavPath, tempAacPath, tempVideoPath, scriptPath()}; }
};

// Where the final file's sound comes from: a video without any gets the picture alone.
enum class JobSound { FromTheVideo, None };

// The job script: the four command lines, each followed by a line feed.
QString jobScript(const JobLocations &locations, const QString &videoPath,
                  const QString &outputPath, JobSound sound = JobSound::FromTheVideo);
