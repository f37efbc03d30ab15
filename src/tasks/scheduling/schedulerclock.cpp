/*
 * Keeps at most one pending call on a single-shot timer, and tells time by an elapsed timer
 * started in the constructor.
 */
#include "schedulerclock.h"

#include <limits>

SchedulerClock::SchedulerClock(QObject *parent)
    : QObject(parent)
{
    m_elapsed.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Moved out and cleared before the call, so a callback that sets the next call through
        // callAfter does not lose it.
        const std::function<void()> callback = std::move(m_callback);
        m_callback = nullptr;
        if (callback)
            callback();
    });
}

SchedulerClock::~SchedulerClock() = default;

qint64 SchedulerClock::nowMs() const
{
    return m_elapsed.elapsed();
}

void SchedulerClock::callAfter(qint64 delayMs, const std::function<void()> &callback)
{
    m_callback = callback;
    m_timer.start(int(qBound<qint64>(0, delayMs, std::numeric_limits<int>::max())));
}

void SchedulerClock::cancel()
{
    m_timer.stop();
    m_callback = nullptr;
}

bool SchedulerClock::hasCall() const
{
    return m_timer.isActive();
}
