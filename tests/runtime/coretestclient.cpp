/*
 * Turns the callbacks of a browser under test into lists that a test can poll and compare. A
 * callback calls record() for a general event, and some also append a detailed entry: a finished
 * load, a download report or a requested address. Response bodies take a longer path:
 * GetResourceResponseFilter creates a CaptureFilter, which collects chunks and gives them back
 * through addBody() when it is destroyed. One non-recursive mutex guards the lists and the
 * configured keys, so record() has to be called before a method takes that mutex itself.
 */
#include "coretestclient.h"

#include "coretestapp.h"

#include <cstring>

namespace {

// Goes through UTF-8 in both steps, so non-ASCII addresses, titles and header values survive the
// conversion.
QString q(const CefString &s)
{
    return QString::fromStdString(s.utf8());
}

// A header name that occurs twice gives two entries, which a QMap with one value per key would
// merge into one.
QList<QPair<QString, QString>> pairs(const CefStringMultimap &map)
{
    QList<QPair<QString, QString>> list;
    for (const auto &pair : map)
        list.append({q(pair.first), q(pair.second)});
    return list;
}

// Copies the body through unchanged and keeps a copy; hands it to the
// client when the runtime releases the filter.
class CaptureFilter : public CefResponseFilter
{
public:
    // Takes the body by value with its address, method and resource type already filled in; the
    // filter adds the bytes, the chunk count and the thread flags.
    CaptureFilter(CefRefPtr<CoreTestClient> client, CapturedBody body)
        : m_client(client)
        , m_body(std::move(body))
    {
    }
    // The last release of the filter is the moment of delivery, so a captured body is missing from
    // bodies() until the runtime lets go of the filter, even if all its bytes have passed through.
    ~CaptureFilter() override
    {
        // Has to be set before addBody(), which copies the struct into the client's list.
        m_body.releasedOnIo = CefCurrentlyOn(TID_IO);
        m_client->addBody(m_body);
    }

    bool InitFilter() override
    {
        // Kept apart from allOnIo, so a test can tell a wrong thread at setup from a wrong thread
        // while data flows.
        m_body.initOnIo = CefCurrentlyOn(TID_IO);
        // True installs the filter; false would leave the response unfiltered and the body empty.
        return true;
    }

    FilterStatus Filter(void *dataIn, std::size_t dataInSize, std::size_t &dataInRead, void *dataOut,
                        std::size_t dataOutSize, std::size_t &dataOutWritten) override
    {
        // Works as a latch: one call on another thread turns it false, and later calls on the IO
        // thread cannot turn it back.
        m_body.allOnIo = m_body.allOnIo && CefCurrentlyOn(TID_IO);
        // The output buffer can be smaller than the input. With 10000 bytes in and room for 4096,
        // 4096 are copied and reported as read, and the other 5904 have to be offered again in a
        // later call.
        const std::size_t n = std::min(dataInSize, dataOutSize);
        // With no input the data pointer may be null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (n)
            std::memcpy(dataOut, dataIn, n);
        dataInRead = n;
        dataOutWritten = n;
        // A call that moves nothing ends the filter and is not counted as a chunk, so an empty
        // response finishes with chunks at 0.
        if (n == 0)
            return RESPONSE_FILTER_DONE;
        ++m_body.chunks;
        // Appends just the n bytes passed on, not the whole input; otherwise the bytes offered
        // again would be stored twice.
        m_body.body.append(static_cast<const char *>(dataIn), int(n));
        return RESPONSE_FILTER_NEED_MORE_DATA;
    }

private:
    // This reference keeps the client alive until the destructor has delivered the body, even if
    // the test has dropped its own.
    CefRefPtr<CoreTestClient> m_client;
    CapturedBody m_body;

    IMPLEMENT_REFCOUNTING(CaptureFilter);
};


} // namespace

CoreTestClient::CoreTestClient() = default;

// Takes m_mutex itself, so a caller that already holds it would deadlock. The callbacks here
// therefore record first and lock afterwards.
void CoreTestClient::record(const QString &name, const QVariantList &args)
{
    // The thread flags are sampled on the calling thread before the lock is taken. insidePump() is
    // asked just on the UI thread, so inPump is false for an event from the IO thread even while
    // the pump is running.
    CoreEvent event{name, args, CefCurrentlyOn(TID_UI), CefCurrentlyOn(TID_IO),
                    CefCurrentlyOn(TID_UI) && CorePump::insidePump()};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.append(event);
}

// Rules add up and are applied in the order they were added. If two matching rules name the same
// header, the later one wins, because OnBeforeResourceLoad overwrites.
void CoreTestClient::setHeaderFor(const QString &key, const QString &name, const QString &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_headerRules.append({key, name, value});
}

// The key is a plain, case-sensitive substring of the full address, query included. An empty key
// would match every request.
void CoreTestClient::cancelRequestsWith(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelKeys.append(key);
}

void CoreTestClient::captureBodiesOf(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captureKeys.append(key);
}

void CoreTestClient::setDownloadPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloadPath = path;
}

// Returns a copy made under the lock, so a test can walk the list while callbacks go on appending
// to the original.
QList<CoreEvent> CoreTestClient::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// Filters one snapshot and keeps the order of arrival; the lock is already released while the
// names are compared.
QList<CoreEvent> CoreTestClient::events(const QString &name) const
{
    QList<CoreEvent> matching;
    for (const auto &event : events()) {
        if (event.name == name)
            matching.append(event);
    }
    return matching;
}

int CoreTestClient::count(const QString &name) const
{
    return events(name).size();
}

// Positions refer to the unfiltered event list, so two results can be compared to check order.
// Pass the previous result plus one as from to find the next occurrence; from must not be
// negative. Positions lose their meaning after clear().
int CoreTestClient::indexOf(const QString &name, int from) const
{
    const auto all = events();
    for (int i = from; i < all.size(); ++i) {
        if (all[i].name == name)
            return i;
    }
    return -1;
}

QList<CapturedBody> CoreTestClient::bodies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bodies;
}

QList<CompletedLoad> CoreTestClient::completed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

QList<DownloadReport> CoreTestClient::downloads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloads;
}

QStringList CoreTestClient::requestedUrls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

// Null until the first non-popup browser has been created, and null again once that browser has
// closed.
CefRefPtr<CefBrowser> CoreTestClient::browser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_browser;
}

QList<CefRefPtr<CefBrowser>> CoreTestClient::popups() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_popups;
}

// Empties what was recorded but keeps the header rules, cancel and capture keys, download path,
// popup setting and browser references, so a test can start a new phase with the same browser.
void CoreTestClient::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
    m_bodies.clear();
    m_completed.clear();
    m_downloads.clear();
    m_requested.clear();
}

void CoreTestClient::addBody(const CapturedBody &body)
{
    // Recorded before the lock because record() locks too. The event is therefore visible slightly
    // before the body: a test that needs the body should wait on bodies(), not on this event.
    record(QStringLiteral("FilterReleased"), {body.url});
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bodies.append(body);
}

bool CoreTestClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString &targetUrl,
                                   const CefString &targetFrameName, cef_window_open_disposition_t targetDisposition,
                                   bool userGesture, const CefPopupFeatures &, CefWindowInfo &,
                                   CefRefPtr<CefClient> &, CefBrowserSettings &,
                                   CefRefPtr<CefDictionaryValue> &, bool *)
{
    record(QStringLiteral("OnBeforePopup"),
           {q(targetUrl), q(targetFrameName), int(targetDisposition), userGesture});
    // Returning true blocks the popup, hence the negation. With the default setting a popup
    // attempt is recorded but no browser comes of it.
    return !m_allowPopups;
}

void CoreTestClient::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    record(QStringLiteral("OnAfterCreated"), {browser->GetIdentifier(), browser->IsPopup()});
    std::lock_guard<std::mutex> lock(m_mutex);
    // Popups are collected in order of creation. Of the other browsers just the first is kept; a
    // second one is recorded as an event but does not replace m_browser.
    if (browser->IsPopup())
        m_popups.append(browser);
    else if (!m_browser)
        m_browser = browser;
}

bool CoreTestClient::DoClose(CefRefPtr<CefBrowser> browser)
{
    record(QStringLiteral("DoClose"), {browser->GetIdentifier()});
    // False lets the normal close go on, which is what leads to OnBeforeClose().
    return false;
}

void CoreTestClient::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    record(QStringLiteral("OnBeforeClose"), {browser->GetIdentifier()});
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared with IsSame() rather than by pointer, since two CefBrowser objects can stand for
    // the same browser. The reference is dropped here because it must not outlive the close.
    if (m_browser && m_browser->IsSame(browser))
        m_browser = nullptr;
    // Runs from the end so that removing an entry does not shift the ones still to be looked at.
    for (int i = m_popups.size() - 1; i >= 0; --i) {
        if (m_popups[i]->IsSame(browser))
            m_popups.removeAt(i);
    }
}

void CoreTestClient::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                          bool canGoForward)
{
    record(QStringLiteral("OnLoadingStateChange"),
           {browser->GetIdentifier(), isLoading, canGoBack, canGoForward});
}

void CoreTestClient::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 TransitionType transitionType)
{
    // A missing frame is recorded as "not main" instead of being dereferenced; the other load
    // callbacks do the same.
    record(QStringLiteral("OnLoadStart"),
           {browser->GetIdentifier(), frame && frame->IsMain(), int(transitionType)});
}

void CoreTestClient::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    record(QStringLiteral("OnLoadEnd"),
           {browser->GetIdentifier(), frame && frame->IsMain(), httpStatusCode,
            frame ? q(frame->GetURL()) : QString()});
}

void CoreTestClient::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                 const CefString &errorText, const CefString &failedUrl)
{
    record(QStringLiteral("OnLoadError"), {browser->GetIdentifier(), frame && frame->IsMain(),
                                           int(errorCode), q(errorText), q(failedUrl)});
}

void CoreTestClient::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString &url)
{
    record(QStringLiteral("OnAddressChange"), {browser->GetIdentifier(), frame && frame->IsMain(), q(url)});
}

void CoreTestClient::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString &title)
{
    record(QStringLiteral("OnTitleChange"), {browser->GetIdentifier(), q(title)});
}

void CoreTestClient::OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString> &iconUrls)
{
    QStringList urls;
    for (const auto &url : iconUrls)
        urls.append(q(url));
    record(QStringLiteral("OnFaviconURLChange"), {browser->GetIdentifier(), urls});
}

bool CoreTestClient::OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                      const CefString &message, const CefString &source, int line)
{
    record(QStringLiteral("OnConsoleMessage"),
           {browser->GetIdentifier(), int(level), q(message), q(source), line});
    // False leaves the message to the default console handling as well.
    return false;
}

void CoreTestClient::OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress)
{
    record(QStringLiteral("OnLoadingProgressChange"), {browser->GetIdentifier(), progress});
}

CefRefPtr<CefResourceRequestHandler> CoreTestClient::GetResourceRequestHandler(
    CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool isNavigation,
    bool isDownload, const CefString &, bool &)
{
    // Arguments are the address, then the navigation flag, then the download flag.
    record(QStringLiteral("GetResourceRequestHandler"), {q(request->GetURL()), isNavigation, isDownload});
    // The client acts as its own resource handler, which is what routes the request on to
    // OnBeforeResourceLoad, the response filter and OnResourceLoadComplete.
    return this;
}

CefResourceRequestHandler::ReturnValue CoreTestClient::OnBeforeResourceLoad(CefRefPtr<CefBrowser>,
                                                                           CefRefPtr<CefFrame>,
                                                                           CefRefPtr<CefRequest> request,
                                                                           CefRefPtr<CefCallback>)
{
    const QString url = q(request->GetURL());
    record(QStringLiteral("OnBeforeResourceLoad"), {url, q(request->GetMethod()), int(request->GetResourceType())});
    // The rules are copied under the lock and used after it is released, so the mutex is not held
    // while the request object is called.
    QList<std::tuple<QString, QString, QString>> rules;
    QStringList cancel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Noted before the cancel check, so requestedUrls() also lists requests that are cancelled
        // below.
        m_requested.append(url);
        rules = m_headerRules;
        cancel = m_cancelKeys;
    }
    for (const auto &[key, name, value] : rules) {
        // The last argument asks to overwrite, so a header the request already carries is
        // replaced.
        if (url.contains(key))
            request->SetHeaderByName(name.toStdString(), value.toStdString(), true);
    }
    // Checked after the header rules: a request that matches both kinds of key gets its headers
    // and is then cancelled.
    for (const QString &key : cancel) {
        if (url.contains(key))
            return RV_CANCEL;
    }
    return RV_CONTINUE;
}

CefRefPtr<CefResponseFilter> CoreTestClient::GetResourceResponseFilter(CefRefPtr<CefBrowser>,
                                                                       CefRefPtr<CefFrame>,
                                                                       CefRefPtr<CefRequest> request,
                                                                       CefRefPtr<CefResponse> response)
{
    const QString url = q(request->GetURL());
    // A status of -1 marks a missing response here, while OnResourceLoadComplete uses 0 for the
    // same case.
    record(QStringLiteral("GetResourceResponseFilter"), {url, response ? response->GetStatus() : -1});
    QStringList keys;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        keys = m_captureKeys;
    }
    // The first matching key creates the filter and ends the search, so an address that matches
    // two keys is still captured once.
    for (const QString &key : keys) {
        if (url.contains(key)) {
            CapturedBody body;
            body.url = url;
            body.method = q(request->GetMethod());
            body.resourceType = int(request->GetResourceType());
            // The filter takes its own reference to this client and a copy of the body
            // description.
            return new CaptureFilter(this, body);
        }
    }
    // Null means no filter, so the response goes through without being captured.
    return nullptr;
}

void CoreTestClient::OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                            CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                            URLRequestStatus status, int64)
{
    CompletedLoad load;
    load.url = q(request->GetURL());
    load.method = q(request->GetMethod());
    load.resourceType = int(request->GetResourceType());
    // Stays 0 when a load ends without a response; requestStatus then tells how it ended.
    load.status = response ? response->GetStatus() : 0;
    load.requestStatus = int(status);
    // Read after the request has finished, so headers set by OnBeforeResourceLoad are among them.
    CefRequest::HeaderMap requestHeaders;
    request->GetHeaderMap(requestHeaders);
    load.requestHeaders = pairs(requestHeaders);
    if (response) {
        CefResponse::HeaderMap responseHeaders;
        response->GetHeaderMap(responseHeaders);
        load.responseHeaders = pairs(responseHeaders);
    }
    record(QStringLiteral("OnResourceLoadComplete"), {load.url, load.status, load.requestStatus});
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completed.append(load);
}

void CoreTestClient::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                      const CefString &suggestedName,
                                      CefRefPtr<CefBeforeDownloadCallback> callback)
{
    record(QStringLiteral("OnBeforeDownload"), {q(item->GetURL()), q(suggestedName)});
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        path = m_downloadPath;
    }
    // Without a path the callback is left alone and the download does not start. The false
    // argument suppresses the Save As dialog, which would otherwise wait for a user.
    if (!path.isEmpty())
        callback->Continue(path.toStdString(), false);
}

void CoreTestClient::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                       CefRefPtr<CefDownloadItemCallback>)
{
    // The values are copied out at once, since the download item is not to be kept beyond this
    // callback. Each update adds a report, so the last entry for an address holds its latest
    // state.
    DownloadReport report;
    report.url = q(item->GetURL());
    report.path = q(item->GetFullPath());
    report.inProgress = item->IsInProgress();
    report.complete = item->IsComplete();
    report.canceled = item->IsCanceled();
    report.total = item->GetTotalBytes();
    report.received = item->GetReceivedBytes();
    report.percent = item->GetPercentComplete();
    // Stricter than the flag of the same name in CoreEvent: it needs the UI thread and a running
    // pump together.
    report.onUi = CefCurrentlyOn(TID_UI) && CorePump::insidePump();
    record(QStringLiteral("OnDownloadUpdated"), {report.url, report.complete, report.received});
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloads.append(report);
}
