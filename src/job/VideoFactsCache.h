#pragma once

#include "job/MediaProbe.h"
#include "platform/FileStatus.h"
#include "platform/MainThread.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// What ffprobe says of the videos that the user has named, asked ahead of Start in the
// background: ffprobe takes a good part of a second to start, and a run needs the answer before
// it can write its script. An answer counts only while the file is as it was when asked.
class VideoFactsCache
{
public:
    VideoFactsCache() = default;
    ~VideoFactsCache();
    VideoFactsCache(const VideoFactsCache &) = delete;
    VideoFactsCache &operator=(const VideoFactsCache &) = delete;

    void setFfmpegPath(const QString &path) { m_ffmpegPath = path; }
    // Asks in the background, unless the answer is known or on its way. Main thread only.
    void prefetch(const QString &path);
    // The answer for the file as it is now, if there is one.
    std::optional<MediaFacts> known(const QString &path) const;

private:
    struct Answer
    {
        FileStatus status;
        MediaFacts facts;
    };

    QString m_ffmpegPath;
    QHash<QString, Answer> m_answers;
    QSet<QString> m_asking;
    MainThread m_mainThread;
};
