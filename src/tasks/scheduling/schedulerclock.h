#pragma once
// The time a task scheduler goes by: a clock that never goes back, and one
// call back at a later time (the next restart of a failed task). The
// program's clock is the machine's monotonic clock and a Qt timer; a test
// puts a clock of its own there and moves it by hand.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class SchedulerClock : public QObject
{
    Q_OBJECT

public:
    explicit SchedulerClock(QObject *parent = nullptr);
    ~SchedulerClock() override;

    // Milliseconds since some fixed time; never less than an earlier answer.
    virtual qint64 nowMs() const;
    // Calls back once, delayMs from now, instead of a call set before and
    // not yet made.
    virtual void callAfter(qint64 delayMs, const std::function<void()> &callback);
    // The call set is not made.
    virtual void cancel();
    virtual bool hasCall() const;

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    std::function<void()> m_callback;
};
