#pragma once

#include <cef_app.h>

#include <QHash>

class QCefRenderClient;

// Renderer-side handler: gives every frame's script context the result
// function of the script bridge and reports when the focus moves between
// editable and other page elements.
class QCefRenderProcessHandler : public CefRenderProcessHandler
{
public:
    QCefRenderProcessHandler();
    ~QCefRenderProcessHandler() override;

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;

    int clientCount() const { return m_clients.size(); }

private:
    QHash<int64, CefRefPtr<QCefRenderClient>> m_clients;
    bool m_lastEditable = false;
};
