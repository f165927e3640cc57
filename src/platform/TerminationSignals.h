#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <vector>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread's event loop, so a logout or
// Ctrl+C in a terminal quits the application the normal way instead of killing it. One at a time.
// A signal that was ignored at start (nohup) stays ignored; at destruction each signal gets back
// the disposition it had.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> handler);
    ~TerminationSignals() override;

private:
    void readSignal();

    struct Previous
    {
        int signal;
        struct sigaction action;
    };

    std::function<void(int)> m_handler;
    std::vector<Previous> m_previous;
    QSocketNotifier *m_notifier = nullptr;
};
