#pragma once

#include "job/JobScript.h"
#include "platform/Files.h"

#include <QString>

// Why a run with these paths must not start, in one sentence for the Error alert, or nothing
// when it may: a file of the user's would be lost, the video is not a file that can be read
// twice, or a name cannot be written in the job script.
// Only the home folder's part of it: with no home folder, no run can start at all.
QString homeFolderRefusal(const JobLocations &locations);

QString startRefusal(const JobLocations &locations, const QString &videoPath,
                     const QString &outputPath);

// What stands at a path that is not a regular file, in a few words ("a folder"); nothing for a
// regular file or none.
QString kindName(Files::Kind kind);
