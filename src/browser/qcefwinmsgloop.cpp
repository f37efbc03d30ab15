/*
 * Pumps the runtime in a cycle on the loop's thread: postWork() queues a request, scheduleWork()
 * runs it at once or arms the timer, and doWork() queues the next request. warmUp() calls the work
 * directly, past the re-entrancy guard.
 */
#include "qcefwinmsgloop.h"

#include "debugoutput.h"

#include <cef_app.h>

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <exception>

namespace {
std::atomic<QCefWinMsgLoop *> s_instance{nullptr};
}

QCefWinMsgLoop::QCefWinMsgLoop(std::function<void()> work, QObject *parent)
    : QObject(parent)
    , m_work(work ? std::move(work) : std::function<void()>([] { CefDoMessageLoopWork(); }))
{
    setObjectName(QStringLiteral("QCefWinMsgLoop"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QCefWinMsgLoop::onTimeout);
    QCefWinMsgLoop *none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

QCefWinMsgLoop::~QCefWinMsgLoop()
{
    QCefWinMsgLoop *self = this;
    // Succeeds only if this loop holds the slot, so destroying another loop leaves the registered
    // one in place.
    s_instance.compare_exchange_strong(self, nullptr);
    stopPendingTimer();
}

QCefWinMsgLoop *QCefWinMsgLoop::instance()
{
    return s_instance.load();
}

void QCefWinMsgLoop::postWork(qint64 delay)
{
    QMetaObject::invokeMethod(this, [this, delay] { scheduleWork(delay); }, Qt::QueuedConnection);
}

bool QCefWinMsgLoop::PerformMessageLoopWork()
{
    if (m_active) {
        m_reentrancy = true;
        return false;
    }
    m_reentrancy = false;
    m_active = true;
    // Catching everything lets m_active be reset below; left true, it would turn away every later
    // call.
    try {
        m_work();
    } catch (...) {
        debugOutput("tid=%lld this=%lld QCefWinMsgLoop::PerformMessageLoopWork()->CefDoMessageLoopWork() fatal !\r\n",
                    static_cast<long long>(currentThreadId()),
                    static_cast<long long>(reinterpret_cast<quintptr>(this)));
    }
    m_active = false;
    return m_reentrancy;
}

void QCefWinMsgLoop::scheduleWork(qint64 delay)
{
    // A follow-up must not restart a pending timer, or it would push back work that is due sooner.
    if (delay == IdleDelay) {
        if (m_timerPending)
            return;
        m_timer.start(MaxDelayMs);
        m_timerPending = true;
        return;
    }
    stopPendingTimer();
    // Taken as a 32-bit delay and compared unsigned, as a window message
    // parameter would be: negative delays end up at the longest delay.
    const auto asUnsigned = static_cast<quint32>(static_cast<qint32>(delay));
    if (asUnsigned == 0) {
        doWork();
        return;
    }
    // For example, 10 stays 10, 500 becomes 30, and -1 reads as 4294967295 and also becomes 30.
    const int ms = asUnsigned > quint32(MaxDelayMs) ? MaxDelayMs : int(asUnsigned);
    m_timer.start(ms);
    m_timerPending = true;
}

void QCefWinMsgLoop::doWork()
{
    // Both requests go through the event queue, so units of work do not recurse. A timer can
    // already be pending here if a nested event loop handled a request during the work.
    if (PerformMessageLoopWork())
        postWork(0);
    else if (!m_timerPending)
        postWork(IdleDelay);
}

void QCefWinMsgLoop::warmUp()
{
    stopPendingTimer();
    for (int i = 0; i < 20; ++i) {
        m_work();
        QThread::msleep(30);
    }
}

void QCefWinMsgLoop::onTimeout()
{
    // The flag must be cleared before doWork(), which requests a follow-up only when no timer is
    // pending.
    if (m_timerPending)
        stopPendingTimer();
    doWork();
}

void QCefWinMsgLoop::stopPendingTimer()
{
    if (m_timerPending) {
        m_timer.stop();
        m_timerPending = false;
    }
}
