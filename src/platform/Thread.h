#pragma once

#include <functional>
#include <thread>

// Runs the work on a new thread that nobody joins.
inline void detachNewThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}
