/*
 * Joins application handler and render process handler in one object.
 */
#pragma once

#include "qcefapp.h"
#include "qcefrenderprocesshandler.h"

// Application handler of a renderer sub-process.
class QCefRenderApp : public QCefApp, public QCefRenderProcessHandler
{
public:
    QCefRenderApp();
    ~QCefRenderApp() override;

    static QCefRenderApp *instance();

    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

private:
    // Implements the counting for both bases: a reference taken through either keeps the whole
    // object alive.
    IMPLEMENT_REFCOUNTING(QCefRenderApp);
};
