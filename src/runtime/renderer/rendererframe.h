#pragma once
// A frame as the renderer sub-process sees it. SendProcessMessage to the
// browser process, ExecuteJavaScript and LoadURL go over the connection to
// the browser process; GetSource and LoadRequest are not available on this
// side (the visitor is never called; the request is ignored).

#include "cef_browser.h"

class RendererBrowser;

class RendererFrame : public CefFrame
{
public:
    RendererFrame(int64 id, CefRefPtr<RendererBrowser> browser, bool main, int64 parentId);

    void update(const CefString &name, const CefString &url) { m_name = name; m_url = url; }
    void detach() { m_valid = false; m_browser = nullptr; }
    int64 parentId() const { return m_parentId; }

    bool IsValid() override { return m_valid; }
    void LoadURL(const CefString &url) override;
    void LoadRequest(CefRefPtr<CefRequest> /*request*/) override {}
    void ExecuteJavaScript(const CefString &code, const CefString &scriptUrl, int startLine) override;
    void GetSource(CefRefPtr<CefStringVisitor> /*visitor*/) override {}
    CefString GetURL() override { return m_url; }
    CefString GetName() override { return m_name; }
    bool IsMain() override { return m_main; }
    int64 GetIdentifier() override { return m_id; }
    CefRefPtr<CefFrame> GetParent() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override;
    void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) override;

private:
    const int64 m_id;
    const int m_browserId;
    CefRefPtr<RendererBrowser> m_browser;
    const bool m_main;
    const int64 m_parentId;
    bool m_valid = true;
    CefString m_name;
    CefString m_url;

    IMPLEMENT_REFCOUNTING(RendererFrame);
};
