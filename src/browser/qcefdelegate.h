/*
 * Declares the callbacks a browser widget can react to, each virtual with a base version that
 * either emits a signal or gives the runtime its default answer. Control comes in from the client,
 * passes through an override if there is one, and reaches the widget by way of the shared link.
 * That link is the only state kept here: attach() sets it, and detach() must come before the
 * widget goes away. An override that does not call the base version also suppresses its signal.
 */
#pragma once

#include "qcefwidgetlink.h"

#include <cef_client.h>

class QCefWidget;

// Turns the runtime callbacks that its client forwards into the page...
// signals of one QCefWidget. Subclasses (QCefExtWidget is its own delegate)
// override callbacks and may call these base behaviours.
//
// Threads: the resource-request callbacks (OnBeforeResourceLoad to
// OnProtocolExecution) run on the runtime's IO thread; everything else on the
// Qt main thread. Once detached, every callback emits nothing and returns the
// runtime default (OnBeforePopup still cancels the popup).
class QCefDelegate : public virtual CefBaseRefCounted
{
public:
    using ReturnValue = cef_return_value_t;
    using URLRequestStatus = cef_urlrequest_status_t;
    using WindowOpenDisposition = cef_window_open_disposition_t;
    using ErrorCode = cef_errorcode_t;
    using TransitionType = cef_transition_type_t;

    // A null widget is accepted: the link stays null and callbacks take their defaults until
    // attach().
    explicit QCefDelegate(QCefWidget *widget);
    // Does not detach. It only releases this object's reference to the link, so whoever ends the
    // widget's service has to call detach().
    ~QCefDelegate() override;

    // Serves widget from now on (through the widget's shared link).
    void attach(QCefWidget *widget);
    // Stops serving the widget; waits for IO-thread callbacks that are using
    // it. Main thread. Returns 0.
    int detach();
    // Main thread only.
    QCefWidget *widget() const;

    // Process messages (script bridge).
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess,
                                          CefRefPtr<CefProcessMessage> message);
    // Life span.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString &targetUrl, const CefString &targetFrameName,
                               WindowOpenDisposition targetDisposition, bool userGesture,
                               const CefPopupFeatures &popupFeatures, CefWindowInfo &windowInfo,
                               CefRefPtr<CefClient> &client, CefBrowserSettings &settings,
                               CefRefPtr<CefDictionaryValue> &extraInfo, bool *noJavascriptAccess);
    // An override must call the base version, which is what passes the browser to the widget's
    // onBrowserCreated().
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser);
    // Returning true from an override stops the runtime's normal close and makes the override
    // responsible for finishing it.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser);
    // The browser must not be used after this call; an override that has kept a reference should
    // release it here.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser);
    // Loading.
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward);
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             TransitionType transitionType);
    // A page served with status 404 still ends here, with 404 as the code.
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode);
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                             const CefString &errorText, const CefString &failedUrl);
    // Display.
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &url);
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString &title);
    virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString> &iconUrls);
    virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen);
    // The text is writable: an override may change it and return false, or return true to show the
    // tooltip itself.
    virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString &text);
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString &value);
    // Returning true from an override keeps the message out of the runtime's console output.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                  const CefString &message, const CefString &source, int line);
    virtual bool OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize &newSize);
    virtual void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress);
    virtual bool OnCursorChange(CefRefPtr<CefBrowser> browser, cef_cursor_type_t type);
    // Favicon download result.
    virtual void OnDownloadImageFinished(const CefString &imageUrl, int httpStatusCode,
                                         CefRefPtr<CefImage> image);
    // Requests (runtime defaults).
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect);
    virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  const CefString &targetUrl, WindowOpenDisposition targetDisposition,
                                  bool userGesture);
    virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t certError,
                                    const CefString &requestUrl);
    // The base version is empty, so the widget gets no signal from it when the render process
    // ends.
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status);
    virtual void OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser);
    // Resource requests: IO thread.
    virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
    // Assigning newUrl in an override sends the redirect to another address.
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                    CefString &newUrl);
    // An override that changes the request returns true to have it sent again; false lets the load
    // proceed.
    virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response);
    // The returned filter is used after this call has ended, so it must hold references to what it
    // needs and not borrow pointers.
    virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(CefRefPtr<CefBrowser> browser,
                                                                   CefRefPtr<CefFrame> frame,
                                                                   CefRefPtr<CefRequest> request,
                                                                   CefRefPtr<CefResponse> response);
    // The base version ignores status and receivedContentLength, so pageResourceLoadComplete is
    // emitted for failed loads as well as for successful ones.
    virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                        URLRequestStatus status, int64 receivedContentLength);
    // An override sets allowOsExecution to true to let the operating system open the address.
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, bool &allowOsExecution);
    // Downloads.
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                  const CefString &suggestedName,
                                  CefRefPtr<CefBeforeDownloadCallback> callback);
    // Called repeatedly during a download. The callback, unused by the base version, lets an
    // override cancel, pause or resume it.
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                   CefRefPtr<CefDownloadItemCallback> callback);

    // The shared link to the widget, null before attach().
    CefRefPtr<QCefWidgetLink> link() const { return m_link; }

private:
    // Still set after detach(), which only empties the link. A null test on it therefore tells
    // whether a widget was attached, not whether one is still served.
    CefRefPtr<QCefWidgetLink> m_link;

    // The object is deleted when its count reaches zero, so a delegate with another owner needs a
    // lasting reference, as QCefExtWidget takes on itself.
    IMPLEMENT_REFCOUNTING(QCefDelegate);
};
