/*
 * Passes host calls on to the browser, as long as one is attached. Each call first takes a counted
 * reference under the lock and then uses it with the lock released, so the browser's own code
 * never runs under this mutex. A detach in the middle of a call leaves that call's reference in
 * place; later calls find null, so commands do nothing and queries answer null, 0 or false.
 */
#include "runtimebrowserhost.h"

#include "runtimebrowser.h"
#include "runtimecontext.h"
#include "runtimeconvert.h"

#include "cef_client.h"

RuntimeBrowserHost::RuntimeBrowserHost(RuntimeBrowser *browser)
    : m_browser(browser)
{
}

void RuntimeBrowserHost::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_browser = nullptr;
}

CefRefPtr<RuntimeBrowser> RuntimeBrowserHost::browser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_browser;
}

CefRefPtr<CefBrowser> RuntimeBrowserHost::GetBrowser()
{
    // The temporary reference lives until the returned one has taken its own count, so the raw
    // pointer in between stays valid.
    return browser().get();
}

void RuntimeBrowserHost::CloseBrowser(bool forceClose)
{
    if (auto b = browser())
        b->requestClose(forceClose);
}

void RuntimeBrowserHost::SetFocus(bool focus)
{
    if (auto b = browser())
        b->setFocus(focus);
}

CefWindowHandle RuntimeBrowserHost::GetWindowHandle()
{
    auto b = browser();
    return b ? b->windowHandle() : 0;
}

CefRefPtr<CefClient> RuntimeBrowserHost::GetClient()
{
    auto b = browser();
    return b ? b->client() : nullptr;
}

void RuntimeBrowserHost::StartDownload(const CefString &url)
{
    if (auto b = browser())
        b->startDownload(toQString(url));
}

void RuntimeBrowserHost::SetAudioMuted(bool mute)
{
    if (auto b = browser())
        b->setAudioMuted(mute);
}

bool RuntimeBrowserHost::IsAudioMuted()
{
    auto b = browser();
    return b && b->isAudioMuted();
}

bool RuntimeBrowserHost::IsAudible()
{
    auto b = browser();
    return b && b->isAudible();
}

void RuntimeBrowserHost::DownloadImage(const CefString &imageUrl, bool isFavicon, uint32 maxImageSize,
                                       bool bypassCache, CefRefPtr<CefDownloadImageCallback> callback)
{
    if (auto b = browser())
        b->downloadImage(toQString(imageUrl), isFavicon, maxImageSize, bypassCache, callback);
}
