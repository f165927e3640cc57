/*
 * Decides whether a run may start, by returning the first reason against it as a translated
 * sentence, or an empty string when there is none. The checks go from the home folder to names the
 * script cannot hold, then to what kind of thing the video is, and last to clashes between the
 * video, the output and the work files.
 */
#include "job/StartCheck.h"

#include "platform/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A name read from the disk that is not UTF-8 reaches us with U+FFFD in it; written into the
// script, it would name another file, or none. (Qt's own folder listings leave such names out.)
bool nameIsNotOnDisk(const QString &path)
{
    // A name that really holds U+FFFD is found by exists() and passes. An output file that does
    // not exist yet is refused if its path holds that character, since nothing on disk can confirm
    // the name.
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path);
}

} // namespace

QString kindName(Files::Kind kind)
{
    switch (kind) {
    case Files::Kind::Folder:
        return QCoreApplication::translate("StartCheck", "a folder");
    case Files::Kind::Fifo:
        return QCoreApplication::translate("StartCheck", "a named pipe (FIFO)");
    case Files::Kind::Device:
        return QCoreApplication::translate("StartCheck", "a device");
    case Files::Kind::Socket:
        return QCoreApplication::translate("StartCheck", "a socket");
    case Files::Kind::Link:
        return QCoreApplication::translate("StartCheck", "a symbolic link");
    case Files::Kind::Other:
        return QCoreApplication::translate("StartCheck", "not a regular file");
    // A missing path gives the same empty text as a regular file, so startRefusal does not turn
    // down a missing video on this ground.
    case Files::Kind::Missing:
    case Files::Kind::File:
        break;
    }
    return {};
}

QString homeFolderRefusal(const JobLocations &at)
{
    if (at.homePath.isEmpty())
        return QCoreApplication::translate(
            "StartCheck", "Reelpress could not find your home folder (HOME does not name an "
                          "existing folder, and the user database names none), so it has no "
                          "place for its work files.");
    return {};
}

QString startRefusal(const JobLocations &at, const QString &videoPath, const QString &outputPath)
{
    // This comes first because the job file paths are built on homePath: with an empty one the
    // script would be "/encode.sh", and the comparisons below would test the wrong places.
    if (const QString refusal = homeFolderRefusal(at); !refusal.isEmpty())
        return refusal;
    if (nameIsNotOnDisk(videoPath))
        return QCoreApplication::translate(
                   "StartCheck", "The name of the video %1 is not valid UTF-8 on disk, so the job "
                                 "script cannot name it. Please rename it first.")
            .arg(shown(videoPath));
    if (nameIsNotOnDisk(outputPath))
        return QCoreApplication::translate(
                   "StartCheck", "The output file's name %1 is not valid UTF-8 on disk, so the job "
                                 "script cannot name it. Please choose another name or folder.")
            .arg(shown(outputPath));
    // Each step reads the video from its start, and a pipe or a device gives its bytes once.
    if (const QString kind = kindName(Files::kindOf(videoPath)); !kind.isEmpty())
        return QCoreApplication::translate(
                   "StartCheck",
                   "The video %1 is %2, not a video file. Please choose a video file.")
            .arg(shown(videoPath), kind);

    // The job writes and removes these, so a user's file under one of their names would be lost.
    const QStringList jobFiles = at.jobFiles();
    // Returns the work file's own path rather than the one passed in, so the message names the
    // work file however the user's path is written. An empty result means no clash.
    const auto jobFileNamedBy = [&](const QString &path) -> QString {
        for (const QString &jobFile : jobFiles) {
            if (Files::isSameFile(path, jobFile))
                return jobFile;
        }
        return {};
    };
    // The last step runs ffmpeg with -y, which overwrites the output without asking, so the same
    // file in both roles would cost the user the source video.
    if (Files::isSameFile(videoPath, outputPath))
        return QCoreApplication::translate(
            "StartCheck", "The output file is the video itself. Please choose another output "
                          "file.");
    if (const QString jobFile = jobFileNamedBy(videoPath); !jobFile.isEmpty())
        return QCoreApplication::translate(
                   "StartCheck", "The video is %1, a work file that every run overwrites. Please "
                                 "rename or move it first.")
            .arg(shown(jobFile));
    // The final file would otherwise share a path with something the run itself writes, for
    // example the sound file that the mux is still reading.
    if (const QString jobFile = jobFileNamedBy(outputPath); !jobFile.isEmpty())
        return QCoreApplication::translate(
                   "StartCheck", "The output file is %1, a work file of every run. Please choose "
                                 "another output file.")
            .arg(shown(jobFile));
    return {};
}
