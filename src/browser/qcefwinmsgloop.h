#pragma once

#include <QObject>
#include <QTimer>

#include <climits>
#include <functional>

// Drives the runtime's external message pump from the Qt event loop.
//
// The runtime asks for work through postWork(delay) from any thread; the
// request reaches scheduleWork() on the loop's thread through the event
// loop, where a single-shot timer stands in for a window timer:
// - delay 0 runs one unit of work at once;
// - any other delay is cut to at most 30 ms (a negative one becomes 30);
// - a new request replaces a pending timer;
// - after each unit of work, when no timer is pending, a 30 ms follow-up is
//   requested (postWork(IdleDelay)), so the runtime is pumped steadily;
// - work that is called while work is already running (a callback that
//   spun a nested event loop) only marks re-entrancy; the outer call then
//   requests an immediate unit of work.
class QCefWinMsgLoop : public QObject
{
    Q_OBJECT

public:
    static constexpr int WorkMessage = 2717;
    static constexpr int TimerId = 9527;
    static constexpr int MaxDelayMs = 30;
    // A follow-up request: starts the 30 ms timer unless one is pending.
    static constexpr qint64 IdleDelay = INT_MAX;

    // work: one unit of the runtime's work; by default CefDoMessageLoopWork.
    explicit QCefWinMsgLoop(std::function<void()> work = {}, QObject *parent = nullptr);
    ~QCefWinMsgLoop() override;

    // The first loop of the process, or null.
    static QCefWinMsgLoop *instance();

    // Any thread: asks for scheduleWork(delay) on the loop's thread.
    void postWork(qint64 delay);

    // Runs one unit of work unless one is running already; returns whether a
    // nested call was seen meanwhile.
    bool PerformMessageLoopWork();
    void scheduleWork(qint64 delay);
    void doWork();
    // Before the first request: 20 units of work, 30 ms apart.
    void warmUp();

    bool isTimerPending() const { return m_timerPending; }
    int pendingDelay() const { return m_timer.interval(); }
    bool isActive() const { return m_active; }

private:
    void onTimeout();
    void stopPendingTimer();

    std::function<void()> m_work;
    QTimer m_timer;
    bool m_timerPending = false;
    bool m_active = false;
    bool m_reentrancy = false;
};
