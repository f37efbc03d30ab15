#pragma once
// One browser: a RuntimePage in the runtime's profile shown through a
// QWebEngineView, and the client it reports to. Every client callback is
// queued to the UI task queue and so runs inside CefDoMessageLoopWork.
//
// What Qt WebEngine cannot tell, and what is reported instead:
// - the HTTP status of the main frame comes from the document reading its
//   own response back from the HTTP cache. Where the cache has nothing
//   (no-store, POST) the status is unknown: a load Qt counted as a success
//   reports 200 (Chromium counts statuses below 400 only), a load Qt counted
//   as failed whose document committed (an HTTP error status) reports 0.
//   OnLoadEnd comes at most about 100 ms after Qt's load end.
// - Qt gives no network error code: a navigation that committed no document
//   reports ERR_ABORTED when another navigation replaced it, else ERR_FAILED;
//   errorText says which.
// - Chromium's own error pages are off: a failed load leaves an empty page.
// - OnFaviconURLChange lists the one icon address Qt picked; DownloadImage
//   gives the icon Qt fetched for the page (status 200), which is the image
//   of that address only: other addresses finish with no image (status 0),
//   and bypassCache has no effect.
// - tooltips, cursor changes and auto-resize are never reported.

#include "cef_browser.h"
#include "cef_client.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>

class QWebEngineCertificateError;
class QWebEnginePage;
class QWebEngineView;
class QWindow;
class RuntimeBrowserHost;
class RuntimePage;
class TrafficWatcher;

class RuntimeBrowser : public CefBrowser
{
public:
    RuntimeBrowser(int id, CefRefPtr<CefClient> client, bool popup);
    ~RuntimeBrowser() override;

    // UI thread, inside the pump: makes the page (or adopts page), starts
    // loading url, makes the view and hands the browser to OnAfterCreated.
    void create(const CefWindowInfo &windowInfo, const QString &url, const CefBrowserSettings &settings,
                RuntimePage *adoptedPage = nullptr);

    QWebEnginePage *page() const;
    CefRefPtr<CefClient> client() const;
    void postUiTask(std::function<void()> task, int delayMs = 0);

    // Main-frame operations (any thread; done on the UI thread).
    void loadUrl(const QString &url);
    void loadRequest(CefRefPtr<CefRequest> request);
    void visitSource(CefRefPtr<CefStringVisitor> visitor);
    QString url() const;

    CefWindowHandle windowHandle() const;
    void requestClose(bool force);
    void setFocus(bool focus);
    void startDownload(const QString &url);
    // Sound (any thread; the change is made on the UI thread, the answers
    // follow the page's own reports).
    void setAudioMuted(bool mute);
    bool isAudioMuted() const { return m_audioMuted.load(); }
    bool isAudible() const { return m_audible.load(); }
    void downloadImage(const QString &url, bool isFavicon, uint32 maxImageSize, bool bypassCache,
                       CefRefPtr<CefDownloadImageCallback> callback);
    // Shutdown: drops page and view at once, without further callbacks.
    void destroyNow();
    bool isClosing() const;

    // From RuntimePage (UI thread).
    bool handlePrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                      QString *answer);
    void onConsoleMessage(int level, const QString &message, int line, const QString &source);
    QWebEnginePage *createPopupPage(int windowType);
    bool onCertificateError(const QWebEngineCertificateError &error);

    // The status of the main frame's document (from the page script).
    void setMainFrameStatus(const QUrl &url, int status);
    // The document could not read its status back (not in the HTTP cache).
    void setMainFrameStatusUnknown(const QUrl &url);
    // The target name and user gesture of the page's last window.open.
    void setPopupHint(const QString &name, bool userGesture);
    TrafficWatcher *traffic() const { return m_traffic; }

    // CefBrowser
    bool IsValid() override;
    CefRefPtr<CefBrowserHost> GetHost() override;
    bool CanGoBack() override;
    void GoBack() override;
    bool CanGoForward() override;
    void GoForward() override;
    bool IsLoading() override;
    void Reload() override;
    void StopLoad() override;
    int GetIdentifier() override;
    bool IsSame(CefRefPtr<CefBrowser> that) override;
    bool IsPopup() override;
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    std::size_t GetFrameCount() override;
    void GetFrameIdentifiers(std::vector<int64> &identifiers) override;

private:
    void runOnUi(std::function<void()> task);
    void connectPage();
    void placeView(const CefWindowInfo &windowInfo);
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void deliverLoadEnd(int navigation);
    void closeNow();
    void finishClose();
    void dropPage();
    void offerPopup(RuntimePage *page, int windowType, const QUrl &target);
    template <class Handler>
    CefRefPtr<Handler> handler(CefRefPtr<Handler> (CefClient::*getter)());

    const int m_id;
    const bool m_popup;
    CefRefPtr<CefClient> m_client;
    CefRefPtr<RuntimeBrowserHost> m_host;
    QPointer<RuntimePage> m_page;
    std::atomic<bool> m_audioMuted{false};
    std::atomic<bool> m_audible{false};
    QPointer<QWebEngineView> m_view;
    TrafficWatcher *m_traffic = nullptr;

    mutable std::mutex m_mutex; // guards the cached state below
    QString m_url;
    CefWindowHandle m_windowHandle = 0;
    bool m_loading = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_closing = false;
    bool m_closed = false;

    // main-frame load bookkeeping (UI thread)
    int m_navigation = 0;        // counts loadStarted
    int m_loadEndPending = 0;    // navigation whose load end waits for its status
    int m_mainStatus = 0;        // status reported for the current navigation
    bool m_documentSeen = false; // the navigation's document ran the page script
    bool m_statusUnknown = false; // the document could not read its status back
    bool m_finishedOk = false;
    bool m_finishedReplaced = false;
    QUrl m_finishedUrl;
    int m_popupHint = 0;         // window.open name/gesture reported by the page script
    QString m_popupName;
    bool m_popupGesture = false;

    IMPLEMENT_REFCOUNTING(RuntimeBrowser);
};
