#pragma once

#include <cef_v8.h>

class QCefRenderClient;

// Serves window.__report_js_result__(id, value) in the renderer.
class QCefV8Handler : public CefV8Handler
{
public:
    static constexpr const char *ReportFunction = "__report_js_result__";

    explicit QCefV8Handler(QCefRenderClient *client);

    bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                 CefRefPtr<CefV8Value> &retval, CefString &exception) override;

    // Called by the client when it goes; later calls send nothing.
    void detach() { m_client = nullptr; }

private:
    QCefRenderClient *m_client;

    IMPLEMENT_REFCOUNTING(QCefV8Handler);
};
