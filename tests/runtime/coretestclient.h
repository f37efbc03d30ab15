/*
 * Declares the plain record types and the single object that acts as client and as each handler it
 * returns. Callbacks write into lists under m_mutex, and the read methods return copies of them,
 * so the test thread can look on while other threads still report. Captured bodies arrive by a
 * detour: a response filter collects them and calls addBody() when it is released. Settings and
 * browser references live beside the records but are not touched by clear().
 */
#pragma once
// A client for the runtime tests: it records every callback with the
// thread it came on and whether it ran inside the pump, and does what the
// test configures (headers to set, bodies to capture, popups to allow,
// downloads to accept).

#include "cef_client.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>

// One callback as it was seen. The args are positional and their order is set by the callback in
// question: for OnLoadEnd they are browser id, is main, HTTP status and address.
struct CoreEvent
{
    QString name;
    QVariantList args;
    bool onUi = false;
    bool onIo = false;
    // Can be true just together with onUi, because record() combines the two.
    bool inPump = false;
};

// A response body together with the threads its filter was used on.
struct CapturedBody
{
    QString url;
    QString method;
    // Holds the CEF resource type as an int; -1 means it was not filled in.
    int resourceType = -1;
    QByteArray body;
    // Counts the Filter() calls that moved at least one byte, not the network packets.
    int chunks = 0;
    bool initOnIo = false;
    // Starts true because Filter() combines it with each call. A body whose filter was never
    // called therefore also shows true; check chunks as well.
    bool allOnIo = true;
    bool releasedOnIo = false;
};

// A request at its end, with the headers of both directions.
struct CompletedLoad
{
    QString url;
    QString method;
    int resourceType = -1;
    // The HTTP status, or 0 when there was no response.
    int status = 0;
    // The numeric value of CEF's URLRequestStatus, which is separate from the HTTP status: a 404
    // response can still be a successful request.
    int requestStatus = 0;
    // A list of pairs instead of a map, so repeated headers such as Set-Cookie stay separate.
    QList<QPair<QString, QString>> requestHeaders;
    QList<QPair<QString, QString>> responseHeaders;
};

// The state of a download at one update. A single download usually leaves several of these.
struct DownloadReport
{
    QString url;
    QString path;
    bool inProgress = false;
    bool complete = false;
    bool canceled = false;
    qint64 total = 0;
    qint64 received = 0;
    int percent = 0;
    // True when the update came on the UI thread and from inside the pump.
    bool onUi = false;
};

// All the handler interfaces share one object and one reference count, so the client lives as long
// as the test, the browser or a filter holds a reference. Create it with new and keep it in a
// CefRefPtr.
class CoreTestClient : public CefClient,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefDisplayHandler,
                       public CefRequestHandler,
                       public CefResourceRequestHandler,
                       public CefDownloadHandler
{
public:
    CoreTestClient();

    // --- configuration (set before the browser loads) ---
    // Header set by OnBeforeResourceLoad on requests whose address contains key.
    void setHeaderFor(const QString &key, const QString &name, const QString &value);
    // Requests whose address contains key are cancelled.
    void cancelRequestsWith(const QString &key);
    // Bodies of responses whose address contains key are captured.
    void captureBodiesOf(const QString &key);
    // Popups are refused until this is set to true; attempts are recorded in both cases.
    void setAllowPopups(bool allow) { m_allowPopups = allow; }
    // Downloads go to this path (empty: not continued, so cancelled).
    void setDownloadPath(const QString &path);

    // --- what was seen ---
    QList<CoreEvent> events() const;
    // The name is that of the callback, such as "OnLoadEnd". "FilterReleased" is the one name that
    // belongs to no callback; addBody() records it.
    QList<CoreEvent> events(const QString &name) const;
    int count(const QString &name) const;
    // Gives -1 when there is no such event at or after from.
    int indexOf(const QString &name, int from = 0) const;
    // Holds a body once its filter has been destroyed, not as soon as the load is complete.
    QList<CapturedBody> bodies() const;
    QList<CompletedLoad> completed() const;
    QList<DownloadReport> downloads() const;
    // Addresses in the order they reached OnBeforeResourceLoad, repeats and cancelled requests
    // included.
    QStringList requestedUrls() const;
    CefRefPtr<CefBrowser> browser() const;
    QList<CefRefPtr<CefBrowser>> popups() const;
    void clear();

    // CefClient
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    // This and the getters below return the client itself; a handler that is not returned here
    // would not get its callbacks.
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

    // CefLifeSpanHandler
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &targetUrl,
                       const CefString &targetFrameName, cef_window_open_disposition_t targetDisposition,
                       bool userGesture, const CefPopupFeatures &popupFeatures, CefWindowInfo &windowInfo,
                       CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                       CefRefPtr<CefDictionaryValue> &extraInfo, bool *noJavascriptAccess) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     TransitionType transitionType) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString &errorText, const CefString &failedUrl) override;

    // CefDisplayHandler
    void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         const CefString &url) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString &title) override;
    void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString> &iconUrls) override;
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString &message,
                          const CefString &source, int line) override;
    void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) override;

    // CefRequestHandler
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
        CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
        bool isNavigation, bool isDownload, const CefString &requestInitiator,
        bool &disableDefaultHandling) override;

    // CefResourceRequestHandler
    ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    CefRefPtr<CefResponseFilter> GetResourceResponseFilter(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request,
                                                           CefRefPtr<CefResponse> response) override;
    void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                URLRequestStatus status, int64 receivedContentLength) override;

    // CefDownloadHandler
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                          const CefString &suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                           CefRefPtr<CefDownloadItemCallback> callback) override;

    // Public because the response filter, a separate class, delivers through it.
    void addBody(const CapturedBody &body);

private:
    void record(const QString &name, const QVariantList &args = {});

    // Mutable so that the const read methods can lock it. It is not recursive: no method may call
    // record() or a locking read method while holding it.
    mutable std::mutex m_mutex;
    QList<CoreEvent> m_events;
    QList<CapturedBody> m_bodies;
    QList<CompletedLoad> m_completed;
    QList<DownloadReport> m_downloads;
    QStringList m_requested;
    // Each entry is the address key, the header name and the header value, in that order.
    QList<std::tuple<QString, QString, QString>> m_headerRules;
    QStringList m_cancelKeys;
    QStringList m_captureKeys;
    QString m_downloadPath;
    bool m_allowPopups = false;
    // Set and cleared by the life span callbacks; popups are kept in m_popups instead.
    CefRefPtr<CefBrowser> m_browser;
    QList<CefRefPtr<CefBrowser>> m_popups;

    IMPLEMENT_REFCOUNTING(CoreTestClient);
};
