#pragma once
// A browser as the renderer sub-process sees it: its identifier and its
// frames as the browser process last reported them. Navigation and the
// host are not available on this side (GetHost() is null; GoBack, Reload
// and the like do nothing).

#include "cef_browser.h"

#include <QJsonArray>

#include <vector>

class RendererFrame;

class RendererBrowser : public CefBrowser
{
public:
    explicit RendererBrowser(int id) : m_id(id) {}

    // [{"id", "main", "name", "url", "parent"}], main frame first.
    void updateFrames(const QJsonArray &frames);
    CefRefPtr<RendererFrame> frameById(int64 identifier) const;
    // The browser has closed: frames are dropped, IsValid() turns false.
    void detach();

    bool IsValid() override { return m_valid; }
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    bool CanGoBack() override { return false; }
    void GoBack() override {}
    bool CanGoForward() override { return false; }
    void GoForward() override {}
    bool IsLoading() override { return false; }
    void Reload() override {}
    void StopLoad() override {}
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override;
    bool IsPopup() override { return false; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    std::size_t GetFrameCount() override { return m_frames.size(); }
    void GetFrameIdentifiers(std::vector<int64> &identifiers) override;

private:
    const int m_id;
    bool m_valid = true;
    std::vector<CefRefPtr<RendererFrame>> m_frames;

    IMPLEMENT_REFCOUNTING(RendererBrowser);
};
