#pragma once
// The host side of a browser: closing, focus, its native window, downloads
// and image downloads. Holds its browser weakly (the browser owns it).

#include "cef_browser.h"

#include <mutex>

class RuntimeBrowser;

class RuntimeBrowserHost : public CefBrowserHost
{
public:
    explicit RuntimeBrowserHost(RuntimeBrowser *browser);

    void detach();

    CefRefPtr<CefBrowser> GetBrowser() override;
    void CloseBrowser(bool forceClose) override;
    void SetFocus(bool focus) override;
    CefWindowHandle GetWindowHandle() override;
    CefRefPtr<CefClient> GetClient() override;
    void StartDownload(const CefString &url) override;
    void SetAudioMuted(bool mute) override;
    bool IsAudioMuted() override;
    bool IsAudible() override;
    void DownloadImage(const CefString &imageUrl, bool isFavicon, uint32 maxImageSize, bool bypassCache,
                       CefRefPtr<CefDownloadImageCallback> callback) override;

private:
    CefRefPtr<RuntimeBrowser> browser() const;

    mutable std::mutex m_mutex;
    RuntimeBrowser *m_browser;

    IMPLEMENT_REFCOUNTING(RuntimeBrowserHost);
};
