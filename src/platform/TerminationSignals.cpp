/*
 * Carries a signal out of its handler into the event loop through a pipe: the handler writes the
 * signal's number as one byte, the notifier wakes on the read end, and readSignal hands the number
 * to the callback. The pipe belongs to the process and stays open after the object is gone, so a
 * later object uses it again.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};
int selfPipe[2] = {-1, -1};

// Only async-signal-safe calls here: the event loop does the real work.
void onSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(selfPipe[1], &byte, 1);
    errno = savedErrno;
}

bool makeSelfPipe()
{
    if (::pipe(selfPipe) != 0)
        return false;
    // Non-blocking at both ends: a full pipe cannot hang the handler, and readSignal's loop ends
    // once the pipe is empty.
    for (int fd : selfPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> handler)
    : m_handler(std::move(handler))
{
    if (selfPipe[0] < 0 && !makeSelfPipe())
        return;
    m_notifier = new QSocketNotifier(selfPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handledSignals) {
        struct sigaction previous
        {
        };
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            m_previous.push_back({signal, previous});
    }
}

TerminationSignals::~TerminationSignals()
{
    for (const Previous &previous : m_previous)
        ::sigaction(previous.signal, &previous.action, nullptr);
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(selfPipe[0], &byte, 1) == 1) {
        if (m_handler)
            m_handler(byte);
    }
}
