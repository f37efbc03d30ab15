#pragma once
// Browsers, their hosts and frames.

#include "cef_image.h"
#include "cef_process_message.h"
#include "cef_request.h"

class CefBrowserHost;
class CefClient;
class CefDictionaryValue;
class CefFrame;
class CefV8Context;

struct CefBrowserSettings
{
    int windowless_frame_rate = 0;
    cef_color_t background_color = 0;
    // The page plays no sound from its creation on (SetAudioMuted changes it).
    bool audio_muted = false;
};

struct CefWindowInfo
{
    // Native window the browser's own window is placed in (0: none).
    CefWindowHandle parent_window = 0;
    CefRect bounds;
    // Window style bits as the caller knows them; the runtime honours the
    // visibility bit (WS_VISIBLE, 0x10000000) and ignores the rest.
    unsigned int style = 0;
    unsigned int ex_style = 0;
    // Filled by the runtime: the browser's own native window.
    CefWindowHandle window = 0;

    void SetAsChild(CefWindowHandle parent, const CefRect &rect)
    {
        parent_window = parent;
        bounds = rect;
    }
};

struct CefPopupFeatures
{
    int x = 0;
    int xSet = 0;
    int y = 0;
    int ySet = 0;
    int width = 0;
    int widthSet = 0;
    int height = 0;
    int heightSet = 0;
    int isPopup = 0;
};

class CefStringVisitor : public virtual CefBaseRefCounted
{
public:
    virtual void Visit(const CefString &string) = 0;
};

class CefDownloadImageCallback : public virtual CefBaseRefCounted
{
public:
    // image is null when nothing could be decoded.
    virtual void OnDownloadImageFinished(const CefString &imageUrl, int httpStatusCode,
                                         CefRefPtr<CefImage> image) = 0;
};

// Only the default request context exists; CreateBrowser takes null.
class CefRequestContext : public virtual CefBaseRefCounted
{
};

class CefBrowser : public virtual CefBaseRefCounted
{
public:
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual bool CanGoBack() = 0;
    virtual void GoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual void GoForward() = 0;
    virtual bool IsLoading() = 0;
    virtual void Reload() = 0;
    virtual void StopLoad() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    // null when no frame has that identifier.
    virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
    virtual std::size_t GetFrameCount() = 0;
    // Main frame first, then the child frames in document order.
    virtual void GetFrameIdentifiers(std::vector<int64> &identifiers) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted
{
public:
    // Asks for a new browser and returns at once; the client's life-span
    // handler receives it in OnAfterCreated.
    static bool CreateBrowser(const CefWindowInfo &windowInfo, CefRefPtr<CefClient> client,
                              const CefString &url, const CefBrowserSettings &settings,
                              CefRefPtr<CefDictionaryValue> extraInfo,
                              CefRefPtr<CefRequestContext> requestContext);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // With forceClose the browser closes without asking the page.
    virtual void CloseBrowser(bool forceClose) = 0;
    virtual void SetFocus(bool focus) = 0;
    // The browser's own native window; 0 when it has none (yet).
    virtual CefWindowHandle GetWindowHandle() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual void StartDownload(const CefString &url) = 0;
    // Mutes or unmutes all sound of the browser's pages (any thread).
    virtual void SetAudioMuted(bool mute) = 0;
    virtual bool IsAudioMuted() = 0;
    // Whether the page has made sound that reached the output in the last
    // moments (a muted page never has).
    virtual bool IsAudible() = 0;
    virtual void DownloadImage(const CefString &imageUrl, bool isFavicon, uint32 maxImageSize,
                               bool bypassCache, CefRefPtr<CefDownloadImageCallback> callback) = 0;
};

class CefFrame : public virtual CefBaseRefCounted
{
public:
    virtual bool IsValid() = 0;
    virtual void LoadURL(const CefString &url) = 0;
    virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
    virtual void ExecuteJavaScript(const CefString &code, const CefString &scriptUrl,
                                   int startLine) = 0;
    virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetName() = 0;
    virtual bool IsMain() = 0;
    virtual int64 GetIdentifier() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Renderer side only; null in the browser process.
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
    virtual void SendProcessMessage(CefProcessId targetProcess,
                                    CefRefPtr<CefProcessMessage> message) = 0;
};
