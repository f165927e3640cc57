#pragma once

#include "MainThread.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Keeps one small file of the program's own up to date beside the event loop: each write waits
// until the file is on the disk, which can take a good part of a second while other programs
// write, and the window must not stand still meanwhile. Only the latest content matters, so
// writes asked for while one is under way are folded into one. Failures are told on the thread
// that created the writer.
class BackgroundFileWriter
{
public:
    // failed: told the reason of a write or removal that failed, on the creating thread.
    BackgroundFileWriter(const QString &path, std::function<void(const QString &)> failed);
    // Waits for the write under way, drops the ones not begun.
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter &) = delete;
    BackgroundFileWriter &operator=(const BackgroundFileWriter &) = delete;

    QString path() const { return m_path; }
    // The file holds these bytes, written beside it and renamed into place.
    void write(const QByteArray &bytes);
    // The file goes, once the write under way has ended.
    void remove();
    // Returns once what was asked for last has been done (or has failed).
    void finish();

private:
    void run();

    const QString m_path;
    std::function<void(const QString &)> m_failed;
    const MainThread m_creator;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    // What is to be done next: bytes to write, or nothing for a removal.
    std::optional<std::optional<QByteArray>> m_next;
    bool m_busy = false;
    bool m_ending = false;
    std::thread m_thread;
};
