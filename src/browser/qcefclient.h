/*
 * Declares one reference-counted object that is both the client and its six handlers, so a browser
 * needs only this object. The getters hand out the object itself, which routes life-span, load,
 * display, request and download callbacks into the overrides; resource handling is joined request
 * by request. Behind them sit the delegate, held as an owning reference plus an atomic pointer for
 * readers on other threads, and the browser list, which has no lock and belongs to the main
 * thread. The order of use is setDelegate(), browser creation, then detach() when the widget lets
 * go.
 */
#pragma once

#include "qcefusegate.h"

#include <cef_client.h>

#include <atomic>
#include <vector>

// Declared by name only: the constructor and destructor, which handle the counted references to
// these classes, are defined in the source file, where both are complete.
class QCefApp;
class QCefDelegate;

// The runtime's client of the browsers of one widget. Forwards every
// callback to its delegate; keeps the list of its browsers, closes them in
// detach(), starts favicon downloads and is a live object of the browser
// app while it exists (the context waits for live objects at quit).
//
// IO-thread callbacks reach the delegate through a gate that detach()
// closes: once detach() has returned no callback runs in the delegate any
// more, so a widget that is its own delegate may go right after.
class QCefClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefDisplayHandler,
                   public CefRequestHandler,
                   public CefResourceRequestHandler,
                   public CefDownloadHandler
{
public:
    // Registers with the app and sets the delegate. Either may be null: the client then goes
    // uncounted, or answers callbacks with defaults.
    QCefClient(QCefApp *app, CefRefPtr<QCefDelegate> delegate);
    ~QCefClient() override;

    // Main thread, before the browser is created.
    void setDelegate(CefRefPtr<QCefDelegate> delegate);
    // The acquire pairs with the release stores in setDelegate() and detach(), so a thread that
    // sees the pointer also sees the delegate as it was set up before. The pointer carries no
    // reference: an IO-thread callback may use it only while it holds a use of the gate. It is
    // null after detach().
    QCefDelegate *delegate() const { return m_delegate.load(std::memory_order_acquire); }
    // Drops the delegate, then stops and force-closes every browser.
    int detach();
    // Returns a copy whose references keep the browsers alive, so a caller may close them while
    // iterating. The list is read without a lock.
    std::vector<CefRefPtr<CefBrowser>> browsers() const { return m_browsers; }

    // CefClient
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    // CefClient's own getters return null, and the runtime then has no handler to call; each
    // override here switches one group of callbacks on.
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) override;

    // CefLifeSpanHandler
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &targetUrl,
                       const CefString &targetFrameName, cef_window_open_disposition_t targetDisposition,
                       bool userGesture, const CefPopupFeatures &popupFeatures, CefWindowInfo &windowInfo,
                       CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                       CefRefPtr<CefDictionaryValue> &extraInfo, bool *noJavascriptAccess) override;
    // Takes a reference to the browser that is held until OnBeforeClose() releases it, so the two
    // have to stay paired.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                              bool canGoForward) override;
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     cef_transition_type_t transitionType) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                     const CefString &errorText, const CefString &failedUrl) override;

    // CefDisplayHandler
    void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &url) override;
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString &title) override;
    void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString> &iconUrls) override;
    void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
    bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString &text) override;
    void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString &value) override;
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString &message,
                          const CefString &source, int line) override;
    bool OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize &newSize) override;
    void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) override;
    bool OnCursorChange(CefRefPtr<CefBrowser> browser, cef_cursor_type_t type) override;

    // CefRequestHandler
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool userGesture, bool isRedirect) override;
    bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &targetUrl,
                          cef_window_open_disposition_t targetDisposition, bool userGesture) override;
    // The runtime calls this on the IO thread too; it reads no member, so it needs no gate.
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
        CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
        bool isNavigation, bool isDownload, const CefString &requestInitiator,
        bool &disableDefaultHandling) override;
    bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t certError,
                            const CefString &requestUrl) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status) override;
    void OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser) override;

    // CefResourceRequestHandler (IO thread)
    cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    // newUrl is in and out: the delegate can change the redirect's target, and without a delegate
    // it stays as it came.
    void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            CefRefPtr<CefResponse> response, CefString &newUrl) override;
    bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            CefRefPtr<CefResponse> response) override;
    CefRefPtr<CefResponseFilter> GetResourceResponseFilter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request,
                                                           CefRefPtr<CefResponse> response) override;
    void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                cef_urlrequest_status_t status, int64 receivedContentLength) override;
    void OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                             bool &allowOsExecution) override;

    // CefDownloadHandler
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                          const CefString &suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                           CefRefPtr<CefDownloadItemCallback> callback) override;

private:
    // The destructor calls into the app, so this reference has to keep it alive at least as long
    // as the client.
    CefRefPtr<QCefApp> m_app;
    // Owns what m_delegate points to, and is written only by setDelegate() and detach(). Other
    // threads read the atomic pointer instead, because a CefRefPtr must not be copied while
    // another thread assigns it.
    CefRefPtr<QCefDelegate> m_delegateRef;
    std::atomic<QCefDelegate *> m_delegate{nullptr};
    // Entered by the resource callbacks for the length of one delegate call; closed by detach()
    // and not reopened by this class.
    QCefUseGate m_ioGate;
    // In order of arrival, each browser object once. Late arrivals after detach() are listed as
    // well, until they have closed.
    std::vector<CefRefPtr<CefBrowser>> m_browsers;
    bool m_detached = false; // detach() ran: the widget let go

    // One count serves all the bases, so a reference taken through any handler interface keeps the
    // whole client alive. The last release deletes it, on the thread that made it.
    IMPLEMENT_REFCOUNTING(QCefClient);
};
