/*
 * Drives CEF's message loop from Qt: CEF's scheduling requests restart a single-shot timer, whose
 * timeout performs one round of CEF work.
 */
#include "coretestapp.h"

#include <QMetaObject>

namespace {
bool g_insidePump = false;
}

CorePump::CorePump()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CorePump::work);
}

void CorePump::schedule(qint64 delayMs)
{
    ++m_requests;
    // Clamped before narrowing to int: -5 gives 0, 500 gives 30.
    const int delay = int(qBound<qint64>(0, delayMs, 30));
    // Queued because CEF may call from any thread, while a QTimer must be started in its own;
    // restarting replaces the pending timeout.
    QMetaObject::invokeMethod(this, [this, delay] { m_timer.start(delay); }, Qt::QueuedConnection);
}

bool CorePump::insidePump()
{
    return g_insidePump;
}

void CorePump::work()
{
    ++m_pumps;
    g_insidePump = true;
    CefDoMessageLoopWork();
    g_insidePump = false;
}

void CoreTestApp::OnBeforeCommandLineProcessing(const CefString &processType,
                                                CefRefPtr<CefCommandLine> commandLine)
{
    // Test only: the fixture site's certificate is self-signed.
    if (processType.empty())
        commandLine->AppendSwitch("ignore-certificate-errors");
}

void CoreTestApp::OnScheduleMessagePumpWork(int64 delayMs)
{
    m_pump->schedule(delayMs);
}
