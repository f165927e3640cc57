#include "MainThread.h"

#include <future>
#include <thread>

struct MainThread::Gate
{
    std::mutex mutex;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    // Known without asking Qt, which may be tearing the application down while a thread calls.
    const std::thread::id mainThread = std::this_thread::get_id();
};

MainThread::MainThread() : m_gate(std::make_shared<Gate>()) {}

bool MainThread::perform(std::function<void()> work, Wait wait) const
{
    const bool onMainThread = std::this_thread::get_id() == m_gate->mainThread;
    // A promise that dies unfulfilled (its queued call dropped at close) still wakes the waiter.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (onMainThread && wait == Wait::UntilDone) {
        // Run at once and unlocked, so the work may hand off again itself.
        {
            std::lock_guard lock(m_gate->mutex);
            if (!m_gate->receiver)
                return false;
        }
        work();
        return true;
    }
    {
        std::lock_guard lock(m_gate->mutex);
        if (!m_gate->receiver)
            return false;
        QMetaObject::invokeMethod(
            m_gate->receiver.get(),
            [work = std::move(work), done = std::move(done)]() {
                work();
                done->set_value();
            },
            Qt::QueuedConnection);
    }
    if (wait == Wait::UntilDone) {
        finished.wait();
        std::lock_guard lock(m_gate->mutex);
        return m_gate->receiver != nullptr;
    }
    return true;
}

void MainThread::close() const
{
    std::unique_ptr<QObject> receiver;
    {
        std::lock_guard lock(m_gate->mutex);
        receiver = std::move(m_gate->receiver);
    }
    // Deleting the receiver drops the calls still queued for it, which breaks their promises.
}
