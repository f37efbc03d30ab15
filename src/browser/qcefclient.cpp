/*
 * Passes the runtime's browser callbacks on to one delegate and answers with a neutral result when
 * there is none. Browsers join a list in OnAfterCreated() and leave it in OnBeforeClose();
 * detach() cuts the delegate off and then force-closes whatever is listed. The resource callbacks
 * enter m_ioGate before they read the delegate, the others read it directly. The client registers
 * with the app on construction and unregisters on destruction, so the app's live count covers its
 * whole lifetime.
 */
#include "qcefclient.h"

#include "qcefapp.h"
#include "qcefdelegate.h"
#include "qcefdownfavicon.h"

// A null app is allowed and merely leaves the client out of the live count.
QCefClient::QCefClient(QCefApp *app, CefRefPtr<QCefDelegate> delegate)
    : m_app(app)
{
    if (m_app)
        m_app->addLiveObject(this);
    setDelegate(delegate);
}

// Runs on whichever thread releases the last reference, which is why the app's set needs its lock.
QCefClient::~QCefClient()
{
    if (m_app)
        m_app->removeLiveObject(this);
}

// The counted reference keeps the delegate alive, while the raw atomic pointer is what callbacks
// read. The reference is taken first, so a newly published pointer refers to an object that is
// already owned.
void QCefClient::setDelegate(CefRefPtr<QCefDelegate> delegate)
{
    m_delegateRef = delegate;
    m_delegate.store(delegate.get(), std::memory_order_release);
}

// Gate, pointer and reference go in that order: dropping the reference first could free a delegate
// that an IO-thread callback is still running in. The delegate therefore hears nothing of the
// closings that the loop sets off. The result is 0 in every case.
int QCefClient::detach()
{
    // No IO-thread callback reaches the delegate after this.
    m_detached = true;
    m_ioGate.close();
    m_delegate.store(nullptr, std::memory_order_release);
    m_delegateRef = nullptr;
    // The loop walks a copy, because OnBeforeClose() erases from m_browsers and may run while
    // browsers are being closed.
    const std::vector<CefRefPtr<CefBrowser>> browsers = m_browsers;
    for (const CefRefPtr<CefBrowser> &browser : browsers) {
        // The forced close that follows skips the page's beforeunload prompt, so a page cannot
        // hold it up.
        browser->StopLoad();
        if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
            host->CloseBrowser(true);
    }
    return 0;
}

bool QCefClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    // The pointer is read once into a local, so the test and the call see the same delegate
    // whatever happens to the member in between; the other forwarders do likewise. False reports
    // the message as unhandled.
    QCefDelegate *d = delegate();
    return d ? d->OnProcessMessageReceived(browser, frame, sourceProcess, message) : false;
}

bool QCefClient::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &targetUrl,
                               const CefString &targetFrameName, cef_window_open_disposition_t targetDisposition,
                               bool userGesture, const CefPopupFeatures &popupFeatures, CefWindowInfo &windowInfo,
                               CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                               CefRefPtr<CefDictionaryValue> &extraInfo, bool *noJavascriptAccess)
{
    // False lets the popup open, with the window info, client and settings left as they came.
    QCefDelegate *d = delegate();
    return d ? d->OnBeforePopup(browser, frame, targetUrl, targetFrameName, targetDisposition, userGesture,
                                popupFeatures, windowInfo, client, settings, extraInfo, noJavascriptAccess)
             : false;
}

void QCefClient::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    // The delegate hears of the browser before it is listed, so browsers() does not contain it yet
    // during this call.
    if (QCefDelegate *d = delegate())
        d->OnAfterCreated(browser);
    if (!browser)
        return;
    // A repeated notification for the same object adds no second entry and returns before the
    // detached check.
    for (const CefRefPtr<CefBrowser> &known : m_browsers) {
        if (known.get() == browser.get())
            return;
    }
    m_browsers.push_back(browser);
    // A browser that arrives after its widget let go is closed at once; the
    // client lives until its OnBeforeClose.
    if (m_detached) {
        browser->StopLoad();
        if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
            host->CloseBrowser(true);
    }
}

bool QCefClient::DoClose(CefRefPtr<CefBrowser> browser)
{
    // False lets the runtime go on with its standard close.
    QCefDelegate *d = delegate();
    return d ? d->DoClose(browser) : false;
}

void QCefClient::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    // The browser is still listed while the delegate is told.
    if (QCefDelegate *d = delegate())
        d->OnBeforeClose(browser);
    if (!browser)
        return;
    // IsSame() compares browser identity, so an entry matches even if the runtime passes a
    // different wrapper object. Erasing drops the list's reference, which would otherwise keep the
    // browser alive; erase() already yields the next entry, so the iterator advances only when
    // nothing was removed.
    for (auto it = m_browsers.begin(); it != m_browsers.end();) {
        if ((*it)->IsSame(browser))
            it = m_browsers.erase(it);
        else
            ++it;
    }
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
        host->CloseBrowser(true);
}

void QCefClient::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward)
{
    if (QCefDelegate *d = delegate())
        d->OnLoadingStateChange(browser, isLoading, canGoBack, canGoForward);
}

void QCefClient::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             cef_transition_type_t transitionType)
{
    if (QCefDelegate *d = delegate())
        d->OnLoadStart(browser, frame, transitionType);
}

void QCefClient::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    if (QCefDelegate *d = delegate())
        d->OnLoadEnd(browser, frame, httpStatusCode);
}

void QCefClient::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                             const CefString &errorText, const CefString &failedUrl)
{
    if (QCefDelegate *d = delegate())
        d->OnLoadError(browser, frame, errorCode, errorText, failedUrl);
}

void QCefClient::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &url)
{
    if (QCefDelegate *d = delegate())
        d->OnAddressChange(browser, frame, url);
}

void QCefClient::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString &title)
{
    if (QCefDelegate *d = delegate())
        d->OnTitleChange(browser, title);
}

void QCefClient::OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString> &iconUrls)
{
    // Kept in a local for the whole method, since the delegate is needed again for the download's
    // link.
    QCefDelegate *d = delegate();
    if (d)
        d->OnFaviconURLChange(browser, iconUrls);
    // The delegate has been told even of an empty list; only the download is skipped.
    if (iconUrls.empty() || !browser)
        return;
    // Only the first candidate is fetched, as a favicon, with no size limit (0) and bypassing the
    // cache. The image arrives later, when detach() may have run, so the download gets the
    // delegate's link instead of a pointer to the delegate; without a delegate the link is null.
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
        host->DownloadImage(iconUrls.front(), true, 0, true,
                            new QCefDownFavicon(d ? d->link() : CefRefPtr<QCefWidgetLink>()));
}

void QCefClient::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen)
{
    if (QCefDelegate *d = delegate())
        d->OnFullscreenModeChange(browser, fullscreen);
}

bool QCefClient::OnTooltip(CefRefPtr<CefBrowser> browser, CefString &text)
{
    // False leaves the tooltip to the runtime.
    QCefDelegate *d = delegate();
    return d ? d->OnTooltip(browser, text) : false;
}

void QCefClient::OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString &value)
{
    if (QCefDelegate *d = delegate())
        d->OnStatusMessage(browser, value);
}

bool QCefClient::OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString &message,
                                  const CefString &source, int line)
{
    // False lets the message go on to the runtime's own console output.
    QCefDelegate *d = delegate();
    return d ? d->OnConsoleMessage(browser, level, message, source, line) : false;
}

bool QCefClient::OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize &newSize)
{
    QCefDelegate *d = delegate();
    return d ? d->OnAutoResize(browser, newSize) : false;
}

void QCefClient::OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress)
{
    if (QCefDelegate *d = delegate())
        d->OnLoadingProgressChange(browser, progress);
}

bool QCefClient::OnCursorChange(CefRefPtr<CefBrowser> browser, cef_cursor_type_t type)
{
    QCefDelegate *d = delegate();
    return d ? d->OnCursorChange(browser, type) : false;
}

bool QCefClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect)
{
    // False lets the navigation proceed, so a detached client blocks none.
    QCefDelegate *d = delegate();
    return d ? d->OnBeforeBrowse(browser, frame, request, userGesture, isRedirect) : false;
}

bool QCefClient::OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  const CefString &targetUrl, cef_window_open_disposition_t targetDisposition,
                                  bool userGesture)
{
    QCefDelegate *d = delegate();
    return d ? d->OnOpenURLFromTab(browser, frame, targetUrl, targetDisposition, userGesture) : false;
}

CefRefPtr<CefResourceRequestHandler> QCefClient::GetResourceRequestHandler(CefRefPtr<CefBrowser>,
                                                                           CefRefPtr<CefFrame>,
                                                                           CefRefPtr<CefRequest>, bool, bool,
                                                                           const CefString &, bool &)
{
    // Returning this object for every request is what brings the gated resource callbacks below
    // here; the flag for default handling keeps the value it came with.
    return this;
}

bool QCefClient::OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t certError,
                                    const CefString &requestUrl)
{
    // Unlike the other defaults, false is the strict answer here: the request is cancelled rather
    // than continued despite the certificate error.
    QCefDelegate *d = delegate();
    return d ? d->OnCertificateError(browser, certError, requestUrl) : false;
}

void QCefClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status)
{
    if (QCefDelegate *d = delegate())
        d->OnRenderProcessTerminated(browser, status);
}

void QCefClient::OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser)
{
    if (QCefDelegate *d = delegate())
        d->OnDocumentAvailableInMainFrame(browser);
}

cef_return_value_t QCefClient::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback)
{
    // The use lasts until the method returns, so the gate is held for the whole delegate call.
    // Once the gate is closed it tests false, the delegate is not even read, and the request
    // continues unchanged.
    QCefUseGate::Use use(m_ioGate);
    QCefDelegate *d = use ? delegate() : nullptr;
    return d ? d->OnBeforeResourceLoad(browser, frame, request, callback) : RV_CONTINUE;
}

void QCefClient::OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response, CefString &newUrl)
{
    QCefUseGate::Use use(m_ioGate);
    if (QCefDelegate *d = use ? delegate() : nullptr)
        d->OnResourceRedirect(browser, frame, request, response, newUrl);
}

bool QCefClient::OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response)
{
    QCefUseGate::Use use(m_ioGate);
    // False passes the response on as it is.
    QCefDelegate *d = use ? delegate() : nullptr;
    return d ? d->OnResourceResponse(browser, frame, request, response) : false;
}

CefRefPtr<CefResponseFilter> QCefClient::GetResourceResponseFilter(CefRefPtr<CefBrowser> browser,
                                                                   CefRefPtr<CefFrame> frame,
                                                                   CefRefPtr<CefRequest> request,
                                                                   CefRefPtr<CefResponse> response)
{
    QCefUseGate::Use use(m_ioGate);
    // With no delegate the null filter leaves the response body untouched.
    QCefDelegate *d = use ? delegate() : nullptr;
    return d ? d->GetResourceResponseFilter(browser, frame, request, response) : nullptr;
}

void QCefClient::OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                        cef_urlrequest_status_t status, int64 receivedContentLength)
{
    QCefUseGate::Use use(m_ioGate);
    if (QCefDelegate *d = use ? delegate() : nullptr)
        d->OnResourceLoadComplete(browser, frame, request, response, status, receivedContentLength);
}

void QCefClient::OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, bool &allowOsExecution)
{
    QCefUseGate::Use use(m_ioGate);
    // If the gate is closed, allowOsExecution keeps the value the runtime passed in.
    if (QCefDelegate *d = use ? delegate() : nullptr)
        d->OnProtocolExecution(browser, frame, request, allowOsExecution);
}

void QCefClient::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                  const CefString &suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback)
{
    // Without a delegate the callback is not run, so the download is not continued.
    if (QCefDelegate *d = delegate())
        d->OnBeforeDownload(browser, downloadItem, suggestedName, callback);
}

void QCefClient::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                   CefRefPtr<CefDownloadItemCallback> callback)
{
    if (QCefDelegate *d = delegate())
        d->OnDownloadUpdated(browser, downloadItem, callback);
}
