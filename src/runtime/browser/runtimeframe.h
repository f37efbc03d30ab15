#pragma once
// A frame of a browser, on the browser side. The main frame lives as long
// as its browser and follows its navigations; a child frame lives while its
// place under its parent holds documents (see RendererHost). After the
// browser closed or the frame went away, IsValid() is false and every
// operation does nothing.
//
// Child frames: ExecuteJavaScript and GetSource run through the main frame,
// which reaches the child's window; a cross-origin child cannot be reached,
// so its code does not run and GetSource gives an empty text. LoadURL sets
// the child's location the same way; LoadRequest works on the main frame
// only. GetV8Context is null on this side.

#include "cef_browser.h"

#include <QString>

#include <functional>
#include <mutex>

class RuntimeBrowser;

class RuntimeFrame : public CefFrame
{
public:
    RuntimeFrame(CefRefPtr<RuntimeBrowser> browser, int64 id, bool main, int64 parentId);

    void setDocument(const QString &name, const QString &url);
    void detach();
    int64 parentId() const { return m_parentId; }

    bool IsValid() override;
    void LoadURL(const CefString &url) override;
    void LoadRequest(CefRefPtr<CefRequest> request) override;
    void ExecuteJavaScript(const CefString &code, const CefString &scriptUrl, int startLine) override;
    void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
    CefString GetURL() override;
    CefString GetName() override;
    bool IsMain() override { return m_main; }
    int64 GetIdentifier() override { return m_id; }
    CefRefPtr<CefFrame> GetParent() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) override;

private:
    CefRefPtr<RuntimeBrowser> browser() const;
    void onUi(std::function<void(RuntimeBrowser *)> task);

    const int64 m_id;
    const bool m_main;
    const int64 m_parentId;
    mutable std::mutex m_mutex;
    CefRefPtr<RuntimeBrowser> m_browser;
    QString m_name;
    QString m_url;

    IMPLEMENT_REFCOUNTING(RuntimeFrame);
};
