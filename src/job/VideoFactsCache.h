#pragma once

#include "job/MediaProbe.h"
#include "platform/FileStatus.h"
#include "platform/MainThread.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What ffprobe says of the videos that the user has named, asked ahead of Start in the
// background: ffprobe takes a good part of a second to start, and a run needs the answer before
// it can write its script. An answer counts only while the file is as it was when asked.
//
// A few probes run at a time, in the order asked, so that a thousand files handed over at once
// do not start a thousand ffprobes. The cache owns its probes: stopAll() and the destructor end
// them and wait, so none outlives the program.
class VideoFactsCache
{
public:
    // At most this many probes at a time; by default half the machine's cores.
    explicit VideoFactsCache(int probesAtOnce = defaultProbesAtOnce());
    ~VideoFactsCache();
    VideoFactsCache(const VideoFactsCache &) = delete;
    VideoFactsCache &operator=(const VideoFactsCache &) = delete;

    static int defaultProbesAtOnce();

    void setFfmpegPath(const QString &path) { m_ffmpegPath = path; }
    // Asks in the background, unless the answer is known or on its way; soon puts the file
    // ahead of those already waiting. Main thread only.
    void prefetch(const QString &path, bool soon = false);
    // A file no longer wanted: its probe is not started.
    void forget(const QString &path);
    // The answer for the file as it is now, if there is one.
    std::optional<MediaFacts> known(const QString &path) const;
    // Ends the probes that run, waits for them, and starts no more.
    void stopAll();

private:
    struct Answer
    {
        FileStatus status;
        MediaFacts facts;
    };
    // What the probing threads share with the main thread.
    struct Work
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<QString> waiting;
        bool stopping = false;
        std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    };
    // One of the probing threads: it takes the first waiting file until stopAll().
    static void probeWaitingFiles(const std::shared_ptr<Work> &work, const QString &ffmpegPath,
                                  MainThread mainThread, VideoFactsCache *cache);
    void answered(const QString &path, const FileStatus &before, const MediaFacts &facts);

    const int m_probesAtOnce;
    QString m_ffmpegPath;
    QHash<QString, Answer> m_answers;
    // Waiting or being probed.
    QSet<QString> m_asked;
    std::shared_ptr<Work> m_work = std::make_shared<Work>();
    std::vector<std::thread> m_threads;
    bool m_stopped = false;
    MainThread m_mainThread;
};
