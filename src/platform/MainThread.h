#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

// Hands work from any thread to the main thread's event loop, in the order posted; posted
// work also runs under a modal dialog's loop. Copies share one gate: once closed, nothing more
// is handed over, so a thread that outlives its receiver never reaches a dead object.
class MainThread
{
public:
    enum class Wait { No, UntilDone };

    // Must be created on the main thread.
    MainThread();

    // Returns false, without running the work, once the gate is closed.
    bool perform(std::function<void()> work, Wait wait) const;

    // Called on the main thread; work already queued is dropped.
    void close() const;

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};
