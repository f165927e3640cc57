/*
 * Writes or removes one file on a thread of its own, fed through a single slot, m_next, which
 * write() and remove() overwrite and run() empties. m_mutex guards the slot and both flags, but is
 * free during the file access, so neither caller waits for the disk.
 */
#include "BackgroundFileWriter.h"

#include "Files.h"
#include "MainThread.h"

BackgroundFileWriter::BackgroundFileWriter(const QString &path,
                                           std::function<void(const QString &)> failed)
    : m_path(path), m_failed(std::move(failed))
{
    m_thread = std::thread([this] { run(); });
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_next.reset();
    }
    m_wake.notify_all();
    m_thread.join();
    // Only after the join, since the thread may call perform() until it ends.
    m_creator.close();
}

void BackgroundFileWriter::write(const QByteArray &bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_next = std::optional<QByteArray>(bytes);
    }
    m_wake.notify_all();
}

void BackgroundFileWriter::remove()
{
    {
        std::lock_guard lock(m_mutex);
        // The outer optional is filled and the inner one empty, which run() reads as a removal;
        // std::nullopt would empty the slot instead.
        m_next = std::optional<QByteArray>();
    }
    m_wake.notify_all();
}

void BackgroundFileWriter::finish()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && !m_next; });
}

void BackgroundFileWriter::run()
{
    for (;;) {
        std::optional<QByteArray> bytes;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || m_next; });
            if (m_ending)
                return;
            bytes = *m_next;
            m_next.reset();
            // Set under the same lock that empties the slot, so finish() cannot find both clear
            // while this job is in hand.
            m_busy = true;
        }
        const Files::Result done =
            bytes ? Files::writeBytesDurably(m_path, *bytes) : Files::removeFile(m_path);
        if (!done.ok && m_failed)
            m_creator.perform([failed = m_failed, error = done.error] { failed(error); },
                              MainThread::Wait::No);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}
