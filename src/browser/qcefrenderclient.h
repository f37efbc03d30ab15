#pragma once

#include <cef_app.h>

class QCefApp;
class QCefV8Handler;

// Renderer side of the script bridge for one frame's script context: owns
// the page function window.__report_js_result__ and sends its arguments to
// the browser process.
class QCefRenderClient : public virtual CefBaseRefCounted
{
public:
    // app: the render app whose live objects this client joins; may be null.
    explicit QCefRenderClient(QCefApp *app);
    ~QCefRenderClient() override;

    void onContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context);
    void sendJavaScriptResult(const CefV8ValueList &arguments);

private:
    CefRefPtr<QCefApp> m_app;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    CefRefPtr<QCefV8Handler> m_handler;
    CefRefPtr<CefV8Value> m_function;

    IMPLEMENT_REFCOUNTING(QCefRenderClient);
};
