#pragma once

#include <cef_app.h>

// Browser-process handler: passes the runtime's pump requests to the
// process's message loop.
class QCefBrowserProcessHandler : public CefBrowserProcessHandler
{
public:
    void OnContextInitialized() override;
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;
    // Any thread. Nothing happens without a context or a message loop.
    void OnScheduleMessagePumpWork(int64 delayMs) override;
    CefRefPtr<CefClient> GetDefaultClient() override;
};
