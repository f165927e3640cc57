/*
 * Probes videos on background threads ahead of need and keeps each answer for as long as the file
 * stays unchanged. A path goes from prefetch into the shared queue, a worker takes it and runs
 * MediaProbe, and the answer is handed through MainThread to answered, which stores it for known.
 * The queue and the stopping flag are guarded by the work's mutex; m_asked and m_answers are not
 * touched by the workers.
 */
#include "job/VideoFactsCache.h"

#include <QFileInfo>
#include <QThread>
#include <algorithm>

VideoFactsCache::VideoFactsCache(int probesAtOnce) : m_probesAtOnce(std::max(1, probesAtOnce)) {}

VideoFactsCache::~VideoFactsCache()
{
    stopAll();
    // An answer that comes after this must not reach it.
    m_mainThread.close();
}

int VideoFactsCache::defaultProbesAtOnce()
{
    // On a single core the half rounds down to 0, so at least one is kept.
    return std::max(1, QThread::idealThreadCount() / 2);
}

void VideoFactsCache::prefetch(const QString &path, bool soon)
{
    if (m_stopped || m_ffmpegPath.isEmpty() || known(path) || !QFileInfo(path).isFile())
        return;
    {
        const std::lock_guard lock(m_work->mutex);
        auto &waiting = m_work->waiting;
        const auto found = std::find(waiting.begin(), waiting.end(), path);
        if (found != waiting.end()) {
            if (!soon)
                return;
            // A waiting path is moved, not queued twice: with a, b, c waiting, asking for c soon
            // gives c, a, b.
            waiting.erase(found);
        } else if (m_asked.contains(path)) {
            // Being probed now.
            return;
        }
        if (soon)
            waiting.push_front(path);
        else
            waiting.push_back(path);
    }
    m_asked.insert(path);
    m_work->changed.notify_one();
    // The threads are started as they are needed, and live until stopAll().
    if (int(m_threads.size()) < m_probesAtOnce)
        m_threads.emplace_back(&VideoFactsCache::probeWaitingFiles, m_work, m_ffmpegPath,
                               m_mainThread, this);
}

// Withdraws only a path that is still waiting; a probe already running goes on, and a stored
// answer stays.
void VideoFactsCache::forget(const QString &path)
{
    const std::lock_guard lock(m_work->mutex);
    auto &waiting = m_work->waiting;
    const auto found = std::find(waiting.begin(), waiting.end(), path);
    if (found == waiting.end())
        return;
    waiting.erase(found);
    m_asked.remove(path);
}

void VideoFactsCache::probeWaitingFiles(const std::shared_ptr<Work> &work,
                                        const QString &ffmpegPath, MainThread mainThread,
                                        VideoFactsCache *cache)
{
    const MediaProbe probe(ffmpegPath, work->cancelled);
    for (;;) {
        QString path;
        {
            std::unique_lock lock(work->mutex);
            work->changed.wait(lock, [&] { return work->stopping || !work->waiting.empty(); });
            if (work->stopping)
                return;
            path = work->waiting.front();
            work->waiting.pop_front();
        }
        // Taken before the probe, so that answered can tell whether the file changed while it was
        // being read.
        const FileStatus before = FileStatus::of(path);
        const MediaFacts facts = probe.factsOf(path);
        mainThread.perform([cache, path, before, facts] { cache->answered(path, before, facts); },
                           MainThread::Wait::No);
    }
}

void VideoFactsCache::answered(const QString &path, const FileStatus &before,
                               const MediaFacts &facts)
{
    m_asked.remove(path);
    // A probe cut short by stopAll looks like an unreadable file, so m_stopped keeps it from being
    // stored as a real answer.
    if (!m_stopped && FileStatus::of(path) == before)
        m_answers.insert(path, {before, facts});
}

void VideoFactsCache::stopAll()
{
    m_stopped = true;
    {
        const std::lock_guard lock(m_work->mutex);
        // Set under the mutex, so a worker cannot miss the wake-up between testing the condition
        // and going to sleep.
        m_work->stopping = true;
        m_work->waiting.clear();
    }
    *m_work->cancelled = true;
    m_work->changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
}

std::optional<MediaFacts> VideoFactsCache::known(const QString &path) const
{
    const auto found = m_answers.constFind(path);
    // An outdated answer counts as unknown, which lets prefetch ask again and replace it.
    if (found == m_answers.constEnd() || FileStatus::of(path) != found->status)
        return std::nullopt;
    return found->facts;
}
