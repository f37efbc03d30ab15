/*
 * Translates runtime callbacks into the page signals of one widget. A callback asks the shared
 * link for its widget, stops when there is none, drops popups or subframes where the signal speaks
 * for the page itself, converts the arguments to Qt types and emits. Main-thread callbacks use
 * widget(); the resource callbacks that need the widget hold a QCefWidgetLink::Use instead, since
 * detach() may be called on the main thread while they run on the IO thread. What slots do has no
 * influence on the values returned to the runtime.
 */
#include "qcefdelegate.h"

#include "cefconvert.h"
#include "cefvalueconvert.h"
#include "qcefstrresfilter.h"
#include "qcefwidget.h"

#include <QIcon>
#include <QPixmap>
#include <QRect>

#include <cmath>
#include <limits>

namespace {

// A null browser counts as no popup, so callbacks guarded by this test alone still emit without a
// browser.
bool isPopup(const CefRefPtr<CefBrowser> &browser)
{
    return browser && browser->IsPopup();
}

// A null frame counts as no main frame, so load and address signals are dropped for it.
bool isMainFrame(const CefRefPtr<CefFrame> &frame)
{
    return frame && frame->IsMain();
}

} // namespace

QCefDelegate::QCefDelegate(QCefWidget *widget)
{
    attach(widget);
}

QCefDelegate::~QCefDelegate() = default;

// A null widget leaves the delegate unattached. The former link is released but not cleared, so
// other holders of it still reach the old widget.
void QCefDelegate::attach(QCefWidget *widget)
{
    m_link = widget ? widget->link() : CefRefPtr<QCefWidgetLink>();
}

// Clears the link instead of dropping it, so everything that shares it, such as the response
// filters created below, loses the widget at the same moment. A delegate that was never attached
// has nothing to clear.
int QCefDelegate::detach()
{
    if (m_link)
        m_link->clear();
    return 0;
}

QCefWidget *QCefDelegate::widget() const
{
    return m_link ? m_link->widget() : nullptr;
}

// False means only that the widget is gone. A null, unknown or malformed message counts as handled
// and is dropped.
bool QCefDelegate::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                            CefRefPtr<CefProcessMessage> message)
{
    QCefWidget *w = widget();
    if (!w)
        return false;
    if (!message)
        return true;
    const std::string name = message->GetName().utf8();
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    if (name == "QCefRender.ReportJavaScriptResult") {
        // Exactly an id and a value are expected; any other count gives no signal.
        if (arguments && arguments->GetSize() == 2) {
            // The id comes as a script number: an int, or a double when it
            // does not fit one. A number that is no int (1e20, 1.5, NaN)
            // names no call of ours: the result is dropped.
            int id = 0;
            bool known = true;
            if (arguments->GetType(0) == VTYPE_INT) {
                id = arguments->GetInt(0);
            } else if (arguments->GetType(0) == VTYPE_DOUBLE) {
                const double number = arguments->GetDouble(0);
                // The range is tested before the cast because converting an out-of-range double to
                // int is undefined. 7.0 passes and becomes 7; 3000000000.0 is finite and whole but
                // above 2147483647, so known turns false.
                known = std::isfinite(number) && number == std::trunc(number)
                    && number >= double(std::numeric_limits<int>::min())
                    && number <= double(std::numeric_limits<int>::max());
                if (known)
                    id = static_cast<int>(number);
            } else {
                // Here id is still 0, which could not be told from a real id, so known carries the
                // refusal.
                known = false;
            }
            if (known) {
                const QVariant value = variantFromCefValue(arguments->GetValue(1));
                emit w->pageReportJavaScriptResult(id, value);
            }
        }
    } else if (name == "CefViewClientRender.FocusedNodeChanged") {
        if (arguments && arguments->GetSize() > 0)
            emit w->pageFocusedEditableNodeChanged(arguments->GetBool(0));
    }
    return true;
}

// Hands the wanted address, frame name and disposition to the widget, so application code can
// decide what to open. The client, window and settings parameters stay untouched, as a cancelled
// popup uses none of them.
bool QCefDelegate::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString &targetUrl,
                                 const CefString &targetFrameName, WindowOpenDisposition targetDisposition,
                                 bool userGesture, const CefPopupFeatures &, CefWindowInfo &,
                                 CefRefPtr<CefClient> &, CefBrowserSettings &, CefRefPtr<CefDictionaryValue> &,
                                 bool *)
{
    if (QCefWidget *w = widget())
        emit w->pageBeforePopup(qStringFromCef(targetUrl), qStringFromCef(targetFrameName), int(targetDisposition),
                                userGesture);
    return true;
}

void QCefDelegate::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    QCefWidget *w = widget();
    if (!w)
        return;
    // The widget receives the browser before the signal goes out, so slots of pageAfterCreated run
    // after the widget's own handling.
    w->onBrowserCreated(browser);
    emit w->pageAfterCreated();
}

// False lets the runtime carry on with its normal close; the signal is a notice and cannot stop
// it.
bool QCefDelegate::DoClose(CefRefPtr<CefBrowser>)
{
    if (QCefWidget *w = widget())
        emit w->pageDoClose();
    return false;
}

// A widget detached earlier gets no pageBeforeClose, as happens when QCefExtWidget detaches in its
// closeEvent.
void QCefDelegate::OnBeforeClose(CefRefPtr<CefBrowser>)
{
    if (QCefWidget *w = widget())
        emit w->pageBeforeClose();
}

void QCefDelegate::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                        bool canGoForward)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageLoadingStateChange(isLoading, canGoBack, canGoForward);
}

// Only the main frame counts: loading a page with two iframes gives one pageLoadStart, not three.
void QCefDelegate::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               TransitionType transitionType)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser) && isMainFrame(frame))
        emit w->pageLoadStart(int(transitionType));
}

void QCefDelegate::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser) && isMainFrame(frame))
        emit w->pageLoadEnd(httpStatusCode);
}

void QCefDelegate::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                               const CefString &errorText, const CefString &failedUrl)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser) && isMainFrame(frame))
        emit w->pageLoadError(int(errorCode), qStringFromCef(errorText), qStringFromCef(failedUrl));
}

// An iframe that navigates does not change the address reported for the page.
void QCefDelegate::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString &url)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser) && isMainFrame(frame))
        emit w->pageAddressChange(qStringFromCef(url));
}

void QCefDelegate::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString &title)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageTitleChange(qStringFromCef(title));
}

// Keeps the order of the runtime's list; an empty list is emitted too.
void QCefDelegate::OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString> &iconUrls)
{
    QCefWidget *w = widget();
    if (!w || isPopup(browser))
        return;
    QStringList urls;
    for (const CefString &url : iconUrls)
        urls.append(qStringFromCef(url));
    emit w->pageFaviconURLChange(urls);
}

void QCefDelegate::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageFullscreenModeChange(fullscreen);
}

// The text goes out as a converted copy and is not altered; false leaves showing the tooltip to
// the runtime.
bool QCefDelegate::OnTooltip(CefRefPtr<CefBrowser> browser, CefString &text)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageTooltip(qStringFromCef(text));
    return false;
}

void QCefDelegate::OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString &value)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageStatusMessage(qStringFromCef(value));
}

bool QCefDelegate::OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                    const CefString &message, const CefString &source, int line)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageConsoleMessage(int(level), qStringFromCef(message), qStringFromCef(source), line);
    return false;
}

bool QCefDelegate::OnAutoResize(CefRefPtr<CefBrowser> browser, const CefSize &newSize)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageAutoResize(QSize(newSize.width, newSize.height));
    return false;
}

void QCefDelegate::OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress)
{
    QCefWidget *w = widget();
    if (w && !isPopup(browser))
        emit w->pageLoadingProgressChange(progress);
}

// Has no popup test, unlike the display callbacks above; false keeps the runtime's own cursor
// handling.
bool QCefDelegate::OnCursorChange(CefRefPtr<CefBrowser>, cef_cursor_type_t type)
{
    if (QCefWidget *w = widget())
        emit w->pageCursorChange(int(type));
    return false;
}

// Emits even when no picture could be decoded: the icon is then null and slots have the status
// code to go by. QCefDownFavicon drops null images beforehand, so a null image can only come from
// another caller.
void QCefDelegate::OnDownloadImageFinished(const CefString &imageUrl, int httpStatusCode,
                                           CefRefPtr<CefImage> image)
{
    QCefWidget *w = widget();
    if (!w)
        return;
    QIcon icon;
    if (image) {
        int pixelWidth = 0;
        int pixelHeight = 0;
        CefRefPtr<CefBinaryValue> png = image->GetAsPNG(1.0f, true, pixelWidth, pixelHeight);
        if (png && png->GetSize() > 0) {
            QByteArray bytes(static_cast<int>(png->GetSize()), Qt::Uninitialized);
            // GetSize() gives the room to reserve, GetData() the number of bytes copied. Cutting
            // the array to the latter keeps uninitialised bytes away from the decoder.
            bytes.resize(static_cast<int>(png->GetData(bytes.data(), static_cast<std::size_t>(bytes.size()), 0)));
            QPixmap pixmap;
            if (pixmap.loadFromData(bytes, "PNG"))
                icon = QIcon(pixmap);
        }
    }
    emit w->pageFaviconChange(qStringFromCef(imageUrl), httpStatusCode, icon);
}

// False lets the navigation go ahead.
bool QCefDelegate::OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool, bool)
{
    return false;
}

bool QCefDelegate::OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString &,
                                    WindowOpenDisposition, bool)
{
    return false;
}

// False leaves the error unaccepted, so the runtime cancels the request.
bool QCefDelegate::OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t, const CefString &)
{
    return false;
}

void QCefDelegate::OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t) {}

void QCefDelegate::OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser>) {}

// Reports a matching request and lets it continue in every case. The signal is emitted on the IO
// thread, so a directly connected slot runs there as well.
QCefDelegate::ReturnValue QCefDelegate::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                             CefRefPtr<CefRequest> request,
                                                             CefRefPtr<CefCallback>)
{
    if (!m_link || !request)
        return RV_CONTINUE;
    // Holds the widget until the end of the call; detach() waits for that. A slot run directly
    // from the signal must therefore not wait for the main thread, or the two could block each
    // other.
    QCefWidgetLink::Use use(m_link.get());
    QCefWidget *w = use.widget();
    if (!w || w->requestFilterOn <= 0)
        return RV_CONTINUE;
    const QString url = qStringFromCef(request->GetURL());
    const QString key = matchUrlKey(w->requestFilterKeys, url);
    // Null stands for no match; a key that is empty but not null would still be reported.
    if (!key.isNull())
        emit w->pageBeforeResourceLoad(key, qStringFromCef(request->GetMethod()), url, int(request->GetResourceType()));
    return RV_CONTINUE;
}

// Leaves the new address as it is, so the redirect goes where the server sent it.
void QCefDelegate::OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                      CefRefPtr<CefResponse>, CefString &)
{
}

bool QCefDelegate::OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                      CefRefPtr<CefResponse>)
{
    return false;
}

// Null lets the response body through unfiltered, which is the result for each address without a
// matching key.
CefRefPtr<CefResponseFilter> QCefDelegate::GetResourceResponseFilter(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                     CefRefPtr<CefRequest> request,
                                                                     CefRefPtr<CefResponse> response)
{
    if (!m_link || !request)
        return nullptr;
    QCefWidgetLink::Use use(m_link.get());
    QCefWidget *w = use.widget();
    if (!w || w->responseFilterOn <= 0)
        return nullptr;
    const QString url = qStringFromCef(request->GetURL());
    const QString key = matchUrlKey(w->responseFilterKeys, url);
    if (key.isNull())
        return nullptr;
    // Without a response the filter is still created, with no headers and status 0.
    CefStringMultimap headers;
    if (response)
        response->GetHeaderMap(headers);
    // The filter gets the link and not the widget pointer, because it outlives this call's Use and
    // the widget may be detached in the meantime.
    return new QCefStrResFilter(m_link, key, qStringFromCef(request->GetMethod()), url,
                                int(request->GetResourceType()), response ? response->GetStatus() : 0,
                                toQStrMultiMap(headers));
}

// Matches against the request filter's keys, so both settings must be above zero: loadCompleteOn
// at 1 with requestFilterOn at 0 emits nothing.
void QCefDelegate::OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                          URLRequestStatus, int64)
{
    if (!m_link || !request)
        return;
    QCefWidgetLink::Use use(m_link.get());
    QCefWidget *w = use.widget();
    if (!w || w->loadCompleteOn <= 0 || w->requestFilterOn <= 0)
        return;
    const QString url = qStringFromCef(request->GetURL());
    const QString key = matchUrlKey(w->requestFilterKeys, url);
    if (key.isNull())
        return;
    CefStringMultimap requestHeaders;
    request->GetHeaderMap(requestHeaders);
    CefStringMultimap responseHeaders;
    if (response)
        response->GetHeaderMap(responseHeaders);
    emit w->pageResourceLoadComplete(key, qStringFromCef(request->GetMethod()), url, int(request->GetResourceType()),
                                     toQStrMultiMap(requestHeaders), toQStrMultiMap(responseHeaders));
}

// Leaves the permission flag as the runtime set it.
void QCefDelegate::OnProtocolExecution(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool &)
{
}

void QCefDelegate::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString &,
                                    CefRefPtr<CefBeforeDownloadCallback> callback)
{
    QCefWidget *w = widget();
    if (!w || !callback)
        return;
    // The false argument suppresses the Save As dialog. When there is no widget, Continue() is not
    // called and the download does not proceed.
    callback->Continue(cefStringFromQ(w->downloadPath), false);
}

// Status codes for slots: 0 in progress, 1 complete, -1 cancelled, -2 for any other state, such as
// an interrupted download.
void QCefDelegate::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                     CefRefPtr<CefDownloadItemCallback>)
{
    QCefWidget *w = widget();
    if (!w || !item)
        return;
    int status;
    if (item->IsInProgress()) {
        // Only progress reports can be switched off; the end of a download is emitted even with
        // downloadProgressOn at 0. This early return also leaves downloadInterruptReason
        // unchanged.
        if (w->downloadProgressOn <= 0)
            return;
        status = 0;
    } else if (item->IsComplete()) {
        status = 1;
    } else if (item->IsCanceled()) {
        status = -1;
    } else {
        status = -2;
    }
    // Stored before the signal so that slots can read it; statuses 0 and 1 reset it to 0.
    w->downloadInterruptReason = status < 0 ? item->GetInterruptReason() : 0;
    emit w->pageDownloadUpdated(qStringFromCef(item->GetURL()), qStringFromCef(item->GetFullPath()), status,
                                qlonglong(item->GetTotalBytes()), qlonglong(item->GetReceivedBytes()),
                                item->GetPercentComplete());
}
