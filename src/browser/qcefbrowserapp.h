#pragma once

#include "qcefapp.h"
#include "qcefbrowserprocesshandler.h"

// Application handler of the browser process.
class QCefBrowserApp : public QCefApp, public QCefBrowserProcessHandler
{
public:
    QCefBrowserApp();
    ~QCefBrowserApp() override;

    // The first browser app of the process, or null.
    static QCefBrowserApp *instance();

    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override;

private:
    IMPLEMENT_REFCOUNTING(QCefBrowserApp);
};
