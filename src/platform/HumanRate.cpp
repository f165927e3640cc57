#include "HumanRate.h"

#include <algorithm>

HumanRate::HumanRate(std::function<void()> show, int latestMilliseconds, QObject *parent)
    : QObject(parent), m_show(std::move(show)),
      m_latestMilliseconds(std::max(latestMilliseconds, intervalMilliseconds))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early, which would be more than ten a second.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HumanRate::showNow);
}

void HumanRate::changed()
{
    m_pending = true;
    if (m_timer.isActive())
        return;
    // Even when it is due, the change is shown from the event loop, so that the changes made
    // together (a value and its detail) are shown together.
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : intervalMilliseconds;
    const qint64 due = std::max<qint64>(0, intervalMilliseconds - since);
    // What waits to be shown with something else waits for it from the change on.
    m_timer.start(int(m_latestMilliseconds > intervalMilliseconds ? m_latestMilliseconds : due));
}

void HumanRate::flush()
{
    if (m_pending)
        showNow();
}

void HumanRate::flushIfDue()
{
    if (m_pending && (!m_sinceShown.isValid() || m_sinceShown.elapsed() >= intervalMilliseconds))
        showNow();
}

void HumanRate::showNow()
{
    m_timer.stop();
    m_pending = false;
    m_sinceShown.start();
    m_show();
}
