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
    return std::max(1, QThread::idealThreadCount() / 2);
}

void VideoFactsCache::prefetch(const QString &path, bool soon)
{
    if (m_stopped || m_ffmpegPath.isEmpty() || m_probing.count(path) > 0 || known(path))
        return;
    if (m_waiting.contains(path)) {
        if (!soon)
            return;
        m_waiting.removeOne(path);
    }
    if (soon)
        m_waiting.prepend(path);
    else
        m_waiting.append(path);
    startWaitingProbes();
}

void VideoFactsCache::forget(const QString &path)
{
    m_waiting.removeOne(path);
}

void VideoFactsCache::startWaitingProbes()
{
    while (!m_stopped && !m_waiting.isEmpty() && int(m_probing.size()) < m_probesAtOnce) {
        const QString path = m_waiting.takeFirst();
        if (!QFileInfo(path).isFile() || known(path))
            continue;
        m_probing.emplace(path, std::thread([this, gate = m_mainThread, ffmpeg = m_ffmpegPath,
                                             cancelled = m_cancelled, path] {
                              const FileStatus before = FileStatus::of(path);
                              const MediaFacts facts = MediaProbe(ffmpeg, cancelled).factsOf(path);
                              gate.perform(
                                  [this, path, before, facts] { answered(path, before, facts); },
                                  MainThread::Wait::No);
                          }));
    }
}

void VideoFactsCache::answered(const QString &path, const FileStatus &before,
                               const MediaFacts &facts)
{
    auto probe = m_probing.find(path);
    if (probe == m_probing.end())
        return;
    // It has handed over, so this does not wait for its work.
    probe->second.join();
    m_probing.erase(probe);
    if (FileStatus::of(path) == before)
        m_answers.insert(path, {before, facts});
    startWaitingProbes();
}

void VideoFactsCache::stopAll()
{
    m_stopped = true;
    m_waiting.clear();
    *m_cancelled = true;
    for (auto &[path, probe] : m_probing)
        probe.join();
    m_probing.clear();
}

std::optional<MediaFacts> VideoFactsCache::known(const QString &path) const
{
    const auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd() || FileStatus::of(path) != found->status)
        return std::nullopt;
    return found->facts;
}
