#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Paces what only a person reads, such as a window title or a bar's text, to what a person can
// read: a change is shown as soon as the event loop runs when the last showing is a tenth of a
// second old, otherwise when it is. The latest change is always shown, so the last value of a
// burst is never lost.
//
// What is shown with something else (a bar with the log's line) is asked for by flushIfDue when
// that is painted; by itself it shows only latestMilliseconds after a change, so that it is not
// painted in a pass of its own just before.
class HumanRate : public QObject
{
public:
    static constexpr int intervalMilliseconds = 100;

    // show is called at most once an interval; it compares what it shows with what it would
    // show now, so text that did not change costs nothing on screen.
    explicit HumanRate(std::function<void()> show, int latestMilliseconds = intervalMilliseconds,
                       QObject *parent = nullptr);

    // What is shown may have changed.
    void changed();
    // Shows a pending change now.
    void flush();
    // Shows a pending change now if an interval has passed since the last showing.
    void flushIfDue();
    bool isPending() const { return m_pending; }

private:
    void showNow();

    std::function<void()> m_show;
    int m_latestMilliseconds;
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
    bool m_pending = false;
};
