/*
 * Relays the runtime's requests for pump work, delay included, to the message loop; the other
 * callbacks do nothing.
 */
#include "qcefbrowserprocesshandler.h"

#include "qcefcontext.h"
#include "qcefwinmsgloop.h"

void QCefBrowserProcessHandler::OnContextInitialized() {}

void QCefBrowserProcessHandler::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine>) {}

void QCefBrowserProcessHandler::OnScheduleMessagePumpWork(int64 delayMs)
{
    // The context clears its instance before shutting the runtime down, so late requests end here.
    if (!QCefContext::instance())
        return;
    if (QCefWinMsgLoop *loop = QCefWinMsgLoop::instance())
        loop->postWork(delayMs);
}

CefRefPtr<CefClient> QCefBrowserProcessHandler::GetDefaultClient()
{
    return nullptr;
}
