#pragma once
// The client of a browser and the handler interfaces it hands out. Every
// method has the runtime's default behaviour; clients override what they need.
//
// Threads: resource-request handling (CefResourceRequestHandler and the
// response filters it returns) runs on the runtime's IO thread; everything
// else runs on the UI thread inside CefDoMessageLoopWork.

#include "cef_browser.h"
#include "cef_download.h"

class CefDisplayHandler;
class CefDownloadHandler;
class CefLifeSpanHandler;
class CefLoadHandler;
class CefRequestHandler;
class CefResourceRequestHandler;

class CefClient : public virtual CefBaseRefCounted
{
public:
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                          CefRefPtr<CefFrame> /*frame*/,
                                          CefProcessId /*sourceProcess*/,
                                          CefRefPtr<CefProcessMessage> /*message*/)
    {
        return false;
    }
};

class CefLifeSpanHandler : public virtual CefBaseRefCounted
{
public:
    using WindowOpenDisposition = cef_window_open_disposition_t;

    // Return true to cancel the popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString & /*targetUrl*/,
                               const CefString & /*targetFrameName*/,
                               WindowOpenDisposition /*targetDisposition*/,
                               bool /*userGesture*/, const CefPopupFeatures & /*popupFeatures*/,
                               CefWindowInfo & /*windowInfo*/, CefRefPtr<CefClient> & /*client*/,
                               CefBrowserSettings & /*settings*/,
                               CefRefPtr<CefDictionaryValue> & /*extraInfo*/,
                               bool * /*noJavascriptAccess*/)
    {
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};

class CefLoadHandler : public virtual CefBaseRefCounted
{
public:
    using ErrorCode = cef_errorcode_t;
    using TransitionType = cef_transition_type_t;

    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> /*browser*/, bool /*isLoading*/,
                                      bool /*canGoBack*/, bool /*canGoForward*/) {}
    virtual void OnLoadStart(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             TransitionType /*transitionType*/) {}
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                           int /*httpStatusCode*/) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             ErrorCode /*errorCode*/, const CefString & /*errorText*/,
                             const CefString & /*failedUrl*/) {}
};

class CefDisplayHandler : public virtual CefBaseRefCounted
{
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                 const CefString & /*url*/) {}
    virtual void OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString & /*title*/) {}
    virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> /*browser*/,
                                    const std::vector<CefString> & /*iconUrls*/) {}
    virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> /*browser*/, bool /*fullscreen*/) {}
    virtual bool OnTooltip(CefRefPtr<CefBrowser> /*browser*/, CefString & /*text*/) { return false; }
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> /*browser*/, const CefString & /*value*/) {}
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> /*browser*/, cef_log_severity_t /*level*/,
                                  const CefString & /*message*/, const CefString & /*source*/,
                                  int /*line*/)
    {
        return false;
    }
    virtual bool OnAutoResize(CefRefPtr<CefBrowser> /*browser*/, const CefSize & /*newSize*/)
    {
        return false;
    }
    virtual void OnLoadingProgressChange(CefRefPtr<CefBrowser> /*browser*/, double /*progress*/) {}
    virtual bool OnCursorChange(CefRefPtr<CefBrowser> /*browser*/, cef_cursor_type_t /*type*/)
    {
        return false;
    }
};

class CefRequestHandler : public virtual CefBaseRefCounted
{
public:
    using WindowOpenDisposition = cef_window_open_disposition_t;

    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefRequest> /*request*/, bool /*userGesture*/,
                                bool /*isRedirect*/)
    {
        return false;
    }
    virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                  const CefString & /*targetUrl*/,
                                  WindowOpenDisposition /*targetDisposition*/, bool /*userGesture*/)
    {
        return false;
    }
    // IO thread. Called for every request of the browser.
    virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
        CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
        CefRefPtr<CefRequest> /*request*/, bool /*isNavigation*/, bool /*isDownload*/,
        const CefString & /*requestInitiator*/, bool & /*disableDefaultHandling*/)
    {
        return nullptr;
    }
    // Return true to go on despite the certificate error.
    virtual bool OnCertificateError(CefRefPtr<CefBrowser> /*browser*/, cef_errorcode_t /*certError*/,
                                    const CefString & /*requestUrl*/)
    {
        return false;
    }
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> /*browser*/,
                                           cef_termination_status_t /*status*/) {}
    virtual void OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> /*browser*/) {}
};

// IO thread, every method.
class CefResourceRequestHandler : public virtual CefBaseRefCounted
{
public:
    using ReturnValue = cef_return_value_t;
    using URLRequestStatus = cef_urlrequest_status_t;

    // Headers set on the request here go out with it.
    virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> /*browser*/,
                                             CefRefPtr<CefFrame> /*frame*/,
                                             CefRefPtr<CefRequest> /*request*/,
                                             CefRefPtr<CefCallback> /*callback*/)
    {
        return RV_CONTINUE;
    }
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefRequest> /*request*/,
                                    CefRefPtr<CefResponse> /*response*/, CefString & /*newUrl*/) {}
    virtual bool OnResourceResponse(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefRequest> /*request*/,
                                    CefRefPtr<CefResponse> /*response*/)
    {
        return false;
    }
    virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
        CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
        CefRefPtr<CefRequest> /*request*/, CefRefPtr<CefResponse> /*response*/)
    {
        return nullptr;
    }
    virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> /*browser*/,
                                        CefRefPtr<CefFrame> /*frame*/,
                                        CefRefPtr<CefRequest> /*request*/,
                                        CefRefPtr<CefResponse> /*response*/,
                                        URLRequestStatus /*status*/,
                                        int64 /*receivedContentLength*/) {}
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     CefRefPtr<CefRequest> /*request*/,
                                     bool & /*allowOsExecution*/) {}
};

class CefDownloadHandler : public virtual CefBaseRefCounted
{
public:
    // A download that is not continued here is cancelled.
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefDownloadItem> downloadItem,
                                  const CefString &suggestedName,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> /*browser*/,
                                   CefRefPtr<CefDownloadItem> /*downloadItem*/,
                                   CefRefPtr<CefDownloadItemCallback> /*callback*/) {}
};
