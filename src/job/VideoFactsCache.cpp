#include "job/VideoFactsCache.h"

#include "platform/Thread.h"

#include <QFileInfo>

VideoFactsCache::~VideoFactsCache()
{
    // An answer that comes after this must not reach it.
    m_mainThread.close();
}

void VideoFactsCache::prefetch(const QString &path)
{
    if (m_ffmpegPath.isEmpty() || m_asking.contains(path) || known(path) ||
        !QFileInfo(path).isFile())
        return;
    m_asking.insert(path);
    detachNewThread([this, gate = m_mainThread, ffmpeg = m_ffmpegPath, path] {
        const FileStatus before = FileStatus::of(path);
        const MediaFacts facts = MediaProbe(ffmpeg).factsOf(path);
        gate.perform(
            [this, path, before, facts] {
                m_asking.remove(path);
                if (FileStatus::of(path) == before)
                    m_answers.insert(path, {before, facts});
            },
            MainThread::Wait::No);
    });
}

std::optional<MediaFacts> VideoFactsCache::known(const QString &path) const
{
    const auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd() || FileStatus::of(path) != found->status)
        return std::nullopt;
    return found->facts;
}
