/*
 * Follows a browser's requests from interception to completion. interceptRequest asks the client's
 * handlers on the IO thread while its own thread waits, applies their changes and stores a Record;
 * reports from the page script, the end of a load or an icon's arrival later find that record by
 * address and type. respond runs the response callbacks, and complete takes the record out and
 * posts the final callback. m_records and m_order must hold the same ids, as the lookup walks one
 * to index the other. Records that no report ends are cancelled by the sweep or by closeAll.
 */
#include "trafficwatcher.h"

#include "cookiemirror.h"
#include "iothread.h"
#include "runtimebrowser.h"
#include "runtimecontext.h"
#include "runtimeconvert.h"
#include "runtimepage.h"
#include "runtimerequest.h"
#include "runtimeresponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <QWebEngineUrlRequestInfo>

#include <condition_variable>
#include <mutex>

namespace {

constexpr int kCookieGraceMs = 120;      // lets cookieAdded arrive before completion
// The sweep runs every 30 seconds, so a forgotten record ends roughly 120 to 150 seconds after it
// was made.
constexpr qint64 kStaleRecordMs = 120000;

// Continue/Cancel of a request held with RV_CONTINUE_ASYNC.
class HoldCallback : public CefCallback
{
public:
    void Continue() override { settle(true); }
    void Cancel() override { settle(false); }

    // Waits (on the UI thread) until the handler decided; false: cancel.
    bool wait(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers a decision made before the wait began, which returns at once.
        // When the time runs out m_settled is still false, and that counts as a cancel.
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_settled; });
        return m_settled && m_continue;
    }

private:
    void settle(bool go)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first decision stands: a Cancel after a Continue, or the reverse, changes nothing.
        if (m_settled)
            return;
        m_settled = true;
        m_continue = go;
        m_cond.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_settled = false;
    bool m_continue = false;

    IMPLEMENT_REFCOUNTING(HoldCallback);
};

QString answerJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isNavigationType(int type)
{
    return type == RT_MAIN_FRAME || type == RT_SUB_FRAME;
}

// The key under which read-backs are announced and recognised. Requests reach the network without
// a fragment, so /page#part and /page have to give the same key.
QString readBackKey(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

} // namespace

TrafficWatcher::TrafficWatcher(RuntimeBrowser *browser, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_browser(browser)
{
    // A child of the watcher, so it stops and is deleted with it.
    auto *sweeper = new QTimer(this);
    connect(sweeper, &QTimer::timeout, this, &TrafficWatcher::sweep);
    sweeper->start(30000);
}

TrafficWatcher::~TrafficWatcher()
{
    // Ends the open records, so their handlers still get a load-complete call, as cancelled.
    closeAll();
}

QString TrafficWatcher::marker()
{
    // Made once per process: the script is built with this value and handlePrompt compares against
    // it, so both must see the same one. The random part keeps ordinary prompt texts from
    // matching.
    static const QString value = QStringLiteral("\x01melodrop-traffic:")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return value;
}

// Returning without touching info lets the request go on as it was. A request that leaves early
// has no record, so later reports about it find nothing to end.
void TrafficWatcher::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    RuntimeContext *context = RuntimeContext::instance();
    if (!context || !m_browser || m_browser->isClosing())
        return;
    const QUrl url = info.requestUrl();
    const int type = int(info.resourceType());

    // The traffic script's own cache read-backs are not the page's requests.
    if (type == RT_XHR) {
        auto it = m_readBacks.find(readBackKey(url));
        if (it != m_readBacks.end()) {
            // One request is let by for each announced read-back: with a count of 2, the first two
            // requests for the address pass unrecorded and the third is treated as the page's own.
            if (--it.value() <= 0)
                m_readBacks.erase(it);
            return;
        }
    }

    CefRefPtr<CefClient> client = m_browser->client();
    CefRefPtr<CefRequestHandler> requestHandler = client ? client->GetRequestHandler() : nullptr;
    if (!requestHandler)
        return;

    CefRefPtr<RuntimeRequest> request = new RuntimeRequest;
    request->SetURL(toCefString(url.toString(QUrl::FullyEncoded)));
    request->SetMethod(toCefString(info.requestMethod()));
    request->setResourceType(cef_resource_type_t(type));
    if (type == RT_MAIN_FRAME) {
        auto *page = qobject_cast<RuntimePage *>(m_browser->page());
        request->setTransitionType(cef_transition_type_t(page ? page->lastTransitionType() : int(TT_EXPLICIT)));
    }
    // The interceptor's info does not supply the cookies here, so they are taken from the mirror
    // to let the handler see them among the headers.
    const QByteArray cookieLine = context->cookies().cookieLine(url);
    if (!cookieLine.isEmpty())
        request->SetHeaderByName("Cookie", toCefString(cookieLine), true);
    // Taken after the Cookie header is in, so that a cookie line the handler leaves alone does not
    // count as a change below.
    CefRequest::HeaderMap before;
    request->GetHeaderMap(before);

    const bool navigation = isNavigationType(type);
    const CefString initiator = toCefString(info.initiator().toString(QUrl::FullyEncoded));
    CefRefPtr<RuntimeBrowser> browser(m_browser);
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    CefRefPtr<CefResourceRequestHandler> handler;
    CefRefPtr<HoldCallback> hold = new HoldCallback;
    cef_return_value_t result = RV_CONTINUE;
    // The lambda works on local variables by reference, which holds only because runBlocking
    // returns after it has finished. The resource handler is asked for first, and without one the
    // request goes on unrecorded.
    context->ioThread().runBlocking([&] {
        bool disableDefault = false;
        handler = requestHandler->GetResourceRequestHandler(browser.get(), frame, request.get(), navigation,
                                                            false, initiator, disableDefault);
        if (handler)
            result = handler->OnBeforeResourceLoad(browser.get(), frame, request.get(), hold.get());
    });
    if (!handler)
        return;
    // The handler kept the callback and decides later; this thread waits up to 60 seconds, and no
    // decision by then cancels the request.
    if (result == RV_CONTINUE_ASYNC)
        result = hold->wait(60000) ? RV_CONTINUE : RV_CANCEL;
    if (result == RV_CANCEL) {
        info.block(true);
        return;
    }

    CefRequest::HeaderMap after;
    request->GetHeaderMap(after);
    // Only headers that are new or have a new value are passed on. A name can occur several times,
    // so a value counts as unchanged if any earlier entry of that name has it: "Cookie: a=1"
    // before and after is skipped, while "a=2" after it is set.
    for (const auto &pair : after) {
        bool unchanged = false;
        auto range = before.equal_range(pair.first);
        for (auto it = range.first; it != range.second; ++it)
            unchanged = unchanged || it->second == pair.second;
        if (!unchanged)
            info.setHttpHeader(QByteArray::fromStdString(pair.first.utf8()),
                               QByteArray::fromStdString(pair.second.utf8()));
    }
    const QUrl newUrl(toQString(request->GetURL()));
    if (newUrl.isValid() && newUrl != url)
        info.redirect(newUrl);
    // From here on the request has been sent off, so changes made in later callbacks are ignored.
    request->setReadOnly(true);

    Record record;
    record.id = m_nextId++;
    record.request = request;
    record.response = new RuntimeResponse;
    record.response->setUrl(request->GetURL());
    record.handler = handler;
    record.frame = frame;
    // The address before any change by the handler; find compares against this one, while the
    // response carries the address the request ended up with.
    record.url = url;
    record.method = info.requestMethod().toUpper();
    record.type = type;
    // Opened before the request goes out; complete closes it and adds the cookies it returns to
    // the response as Set-Cookie.
    record.cookieWindow = context->cookies().openWindow(url);
    record.age.start();
    m_records.insert(record.id, record);
    // Keeps the order of arrival, by which find picks the oldest match.
    m_order.append(record.id);
}

// Returns false for a prompt that does not carry the marker, which leaves it to the caller. With
// the marker it returns true even for an unknown kind, so the message is not taken for a real
// prompt.
bool TrafficWatcher::handlePrompt(const QString &message, const QString &defaultValue, QString *answer)
{
    if (message != marker())
        return false;
    const QJsonObject object = QJsonDocument::fromJson(defaultValue.toUtf8()).object();
    const QString kind = object.value(QStringLiteral("k")).toString();
    QJsonObject reply;
    if (kind == QLatin1String("done"))
        reply = onDone(object);
    else if (kind == QLatin1String("doc"))
        reply = onDocument(object);
    else if (kind == QLatin1String("docres"))
        reply = onDocumentResponse(object);
    else if (kind == QLatin1String("body"))
        onBody(object);
    else if (kind == QLatin1String("res"))
        onResources(object);
    else if (kind == QLatin1String("open"))
        onOpen(object);
    else if (kind == QLatin1String("readback"))
        onReadBack(object);
    else if (kind == QLatin1String("cookie"))
        onCookieWrite(object);
    // No reply becomes an empty string, which the script reads as null.
    if (answer)
        *answer = reply.isEmpty() ? QString() : answerJson(reply);
    return true;
}

// Finds the oldest record not yet responded to; two equal GETs are thus matched in the order they
// were made. An empty method matches every method. The pointer leads into m_records and must not
// be used after complete has removed the record.
TrafficWatcher::Record *TrafficWatcher::find(const QUrl &url, const QByteArray &method, const QList<int> &types)
{
    const QUrl wanted = url.adjusted(QUrl::RemoveFragment);
    for (quint64 id : qAsConst(m_order)) {
        // Indexing would create an empty record for an unknown id, so an id must leave m_order
        // together with its record.
        Record &record = m_records[id];
        if (record.responded || !types.contains(record.type))
            continue;
        if (!method.isEmpty() && record.method != method)
            continue;
        if (record.url.adjusted(QUrl::RemoveFragment) == wanted)
            return &record;
    }
    return nullptr;
}

void TrafficWatcher::respond(Record &record, int status, const QString &statusText, const QJsonArray &headers)
{
    // Set before the callbacks, so that no other report can match this record again.
    record.responded = true;
    record.response->setStatus(status, toCefString(statusText));
    for (const QJsonValue &value : headers) {
        const QJsonArray pair = value.toArray();
        const QString name = pair.at(0).toString();
        // Parameters are cut off: "text/html; charset=utf-8" gives the MIME type text/html. The
        // header itself is added in full below.
        if (name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            record.response->setMimeType(toCefString(pair.at(1).toString().section(QLatin1Char(';'), 0, 0).trimmed()));
        record.response->addHeader(toCefString(name), toCefString(pair.at(1).toString()));
    }
    RuntimeContext *context = RuntimeContext::instance();
    if (!context)
        return;
    CefRefPtr<RuntimeBrowser> browser(m_browser);
    CefRefPtr<CefResponseFilter> filter;
    // The copy shares the request, response and handler objects with the record, so what the
    // callbacks see is the same response.
    const Record snapshot = record;
    context->ioThread().runBlocking([&] {
        snapshot.handler->OnResourceResponse(browser.get(), snapshot.frame, snapshot.request.get(),
                                             snapshot.response.get());
        filter = snapshot.handler->GetResourceResponseFilter(browser.get(), snapshot.frame,
                                                             snapshot.request.get(), snapshot.response.get());
    });
    // A filter needs the bytes, so the record stays open; the caller sees awaitingBody and asks
    // the script for the body.
    if (filter) {
        record.filter = filter;
        record.awaitingBody = true;
    }
}

QJsonObject TrafficWatcher::onDone(const QJsonObject &message)
{
    const QUrl url(message.value(QStringLiteral("url")).toString());
    const QByteArray method = message.value(QStringLiteral("method")).toString().toUtf8();
    // Address and method must both match here, and the request may have been intercepted under any
    // of these three types.
    Record *record = find(url, method, {RT_XHR, RT_SUB_RESOURCE, RT_PING});
    if (!record)
        return {};
    if (message.contains(QStringLiteral("error"))) {
        const quint64 id = record->id;
        record->responded = true;
        // "AbortError" is the name with which an aborted fetch rejects. The XMLHttpRequest wrapper
        // reports "failed" in every case, so those end as UR_FAILED.
        complete(id, message.value(QStringLiteral("error")).toString() == QLatin1String("AbortError")
                         ? UR_CANCELED : UR_FAILED);
        return {};
    }
    respond(*record, message.value(QStringLiteral("status")).toInt(),
            message.value(QStringLiteral("statusText")).toString(),
            message.value(QStringLiteral("headers")).toArray());
    // The id travels as text and comes back with the body, where onBody turns it into a number
    // again.
    if (record->awaitingBody)
        return {{QStringLiteral("body"), true}, {QStringLiteral("rid"), QString::number(record->id)}};
    complete(record->id, UR_SUCCESS);
    return {};
}

QJsonObject TrafficWatcher::onDocument(const QJsonObject &message)
{
    const QUrl url(message.value(QStringLiteral("url")).toString());
    const bool top = message.value(QStringLiteral("top")).toBool();
    // The document is here but its status is not known yet; onDocumentResponse fills it in.
    if (top)
        m_browser->setMainFrameStatus(url, 0);
    Record *record = find(url, QByteArray(), {top ? RT_MAIN_FRAME : RT_SUB_FRAME});
    QJsonObject reply;
    if (record) {
        // Keeps the fallback timer in mainFrameFinished from ending a record whose document will
        // report its own response.
        record->documentSeen = true;
        reply.insert(QStringLiteral("rid"), QString::number(record->id));
        // The read-back is a GET from the cache, so it is asked for only when the document itself
        // came by GET.
        reply.insert(QStringLiteral("read"), record->method == "GET");
    } else if (top) {
        // Read back for the status only.
        reply.insert(QStringLiteral("rid"), QStringLiteral("0"));
        reply.insert(QStringLiteral("read"), true);
    } else {
        return {};
    }
    return reply;
}

QJsonObject TrafficWatcher::onDocumentResponse(const QJsonObject &message)
{
    const quint64 id = message.value(QStringLiteral("rid")).toString().toULongLong();
    const QUrl url(message.value(QStringLiteral("url")).toString());
    int status = message.value(QStringLiteral("status")).toInt();
    auto it = m_records.find(id);
    // A top document without a record was given the id 0, finds nothing here and so counts as the
    // main frame. This needs 0 to stay unused as a record id.
    const bool top = it == m_records.end() ? true : it->type == RT_MAIN_FRAME;
    if (top && status > 0)
        m_browser->setMainFrameStatus(url, status);
    else if (top)
        m_browser->setMainFrameStatusUnknown(url);
    if (it == m_records.end() || it->responded)
        return {};
    // Status 0 means that the cache had no entry; the handler is then told 200, while the browser
    // above has been told that the status is unknown.
    respond(*it, status > 0 ? status : 200, message.value(QStringLiteral("statusText")).toString(),
            message.value(QStringLiteral("headers")).toArray());
    if (it->awaitingBody)
        return {{QStringLiteral("body"), true}, {QStringLiteral("rid"), QString::number(id)}};
    complete(id, UR_SUCCESS);
    return {};
}

void TrafficWatcher::onBody(const QJsonObject &message)
{
    const quint64 id = message.value(QStringLiteral("rid")).toString().toULongLong();
    auto it = m_records.find(id);
    // A second body for the same record, or one that comes after the record was swept, is dropped.
    if (it == m_records.end() || !it->awaitingBody)
        return;
    it->awaitingBody = false;
    if (message.value(QStringLiteral("failed")).toBool()) {
        // Feeding is on although there are no bytes, so the filter is still started and brought to
        // its end.
        complete(id, UR_FAILED, QByteArray(), true);
        return;
    }
    const QByteArray body = QByteArray::fromBase64(message.value(QStringLiteral("b64")).toString().toLatin1());
    complete(id, UR_SUCCESS, body, true);
}

void TrafficWatcher::onResources(const QJsonObject &message)
{
    static const QList<int> kinds = {RT_STYLESHEET, RT_SCRIPT, RT_IMAGE, RT_FONT_RESOURCE, RT_SUB_RESOURCE,
                                     RT_OBJECT, RT_MEDIA, RT_PREFETCH, RT_FAVICON, RT_PING};
    // Resource timing delivers addresses without status or headers, so these records go straight
    // to completion and skip the response callbacks. Each address ends one record, the oldest that
    // fits.
    for (const QJsonValue &value : message.value(QStringLiteral("urls")).toArray()) {
        if (Record *record = find(QUrl(value.toString()), QByteArray(), kinds)) {
            record->responded = true;
            complete(record->id, UR_SUCCESS);
        }
    }
}

void TrafficWatcher::onOpen(const QJsonObject &message)
{
    m_browser->setPopupHint(message.value(QStringLiteral("name")).toString(),
                            message.value(QStringLiteral("gesture")).toBool());
}

void TrafficWatcher::onReadBack(const QJsonObject &message)
{
    // A new key starts at 0, so the first announcement makes it 1; interceptRequest counts it down
    // again.
    ++m_readBacks[readBackKey(QUrl(message.value(QStringLiteral("url")).toString()))];
}

void TrafficWatcher::onCookieWrite(const QJsonObject &message)
{
    if (RuntimeContext *context = RuntimeContext::instance())
        context->cookies().noteScriptWrite(message.value(QStringLiteral("v")).toString().toUtf8(),
                                           QUrl(message.value(QStringLiteral("url")).toString()));
}

void TrafficWatcher::mainFrameFinished(const QUrl &url, bool ok, int status)
{
    const QUrl wanted = url.adjusted(QUrl::RemoveFragment);
    // Walks a copy, because complete removes ids from m_order during the loop.
    for (quint64 id : QList<quint64>(m_order)) {
        auto it = m_records.find(id);
        if (it == m_records.end() || it->type != RT_MAIN_FRAME || it->responded
            || it->url.adjusted(QUrl::RemoveFragment) != wanted)
            continue;
        if (!ok) {
            it->responded = true;
            complete(id, UR_FAILED);
            continue;
        }
        // A document that reported itself reports its response too, however
        // long its read-back takes (a busy machine, a big body); only a load
        // whose document never ran the page script ends here.
        QTimer::singleShot(2000, this, [this, id, status] {
            // Looked up again by id, since the record may have been completed, swept or closed
            // during the two seconds.
            auto record = m_records.find(id);
            if (record == m_records.end() || record->responded || record->documentSeen)
                return;
            record->responded = true;
            record->response->setStatus(status, CefString(status == 200 ? "OK" : ""));
            complete(id, UR_SUCCESS);
        });
    }
}

void TrafficWatcher::iconArrived(const QUrl &url)
{
    if (Record *record = find(url, QByteArray(), {RT_FAVICON})) {
        record->responded = true;
        complete(record->id, UR_SUCCESS);
    }
}

void TrafficWatcher::closeAll()
{
    // A filter still waiting for its body is fed an empty one, so that it too reaches its end; the
    // other records skip the feeding.
    for (quint64 id : QList<quint64>(m_order))
        complete(id, UR_CANCELED, QByteArray(), m_records.value(id).awaitingBody);
    m_readBacks.clear();
}

void TrafficWatcher::sweep()
{
    for (quint64 id : QList<quint64>(m_order)) {
        auto it = m_records.find(id);
        // The same rule as in closeAll, applied to records that have passed the age limit.
        if (it != m_records.end() && it->age.elapsed() > kStaleRecordMs)
            complete(id, UR_CANCELED, QByteArray(), it->awaitingBody);
    }
}

void TrafficWatcher::complete(quint64 id, cef_urlrequest_status_t status, const QByteArray &body, bool feed)
{
    auto it = m_records.find(id);
    if (it == m_records.end())
        return;
    // Copied and taken out before anything else runs, so a second call for the same id returns
    // above and the handler hears of the end once.
    Record record = *it;
    m_records.erase(it);
    m_order.removeOne(id);
    RuntimeContext *context = RuntimeContext::instance();
    if (!context)
        return;
    // The filter travels to the IO thread, which drops its last reference.
    CefRefPtr<CefResponseFilter> filter = std::move(record.filter);
    CefRefPtr<RuntimeBrowser> browser(m_browser);
    // Holds the browser and the record by itself and does not use the watcher, which may be gone
    // when it runs. The filter was moved out of the record first, because the copies of the record
    // made here would otherwise keep further references to it.
    auto finish = [context, browser, record, status, body, feed, filter = std::move(filter)]() mutable {
        for (const QByteArray &value : context->cookies().closeWindow(record.cookieWindow))
            record.response->addHeader("Set-Cookie", toCefString(value));
        context->ioThread().post([browser, record, status, body, feed, filter = std::move(filter)]() mutable {
            if (filter && feed)
                feedFilter(filter, body);
            filter = nullptr; // released here, at the end of the response
            // The size is that of the collected body, so it is 0 for a response that had no
            // filter.
            record.handler->OnResourceLoadComplete(browser.get(), record.frame, record.request.get(),
                                                   record.response.get(), status, body.size());
        });
    };
    // Only a success waits for late cookies. The timer is tied to the context rather than the
    // watcher, so closing the browser does not lose the call, but the end of the context does.
    if (status == UR_SUCCESS)
        QTimer::singleShot(kCookieGraceMs, context, std::move(finish));
    else
        finish();
}

void TrafficWatcher::feedFilter(CefRefPtr<CefResponseFilter> filter, const QByteArray &body, std::size_t chunkSize)
{
    if (!filter || !filter->InitFilter())
        return;
    // A chunk size of 0 would give an empty buffer and no progress, so at least 1 is used.
    chunkSize = std::max<std::size_t>(1, chunkSize);
    QByteArray out(int(chunkSize), Qt::Uninitialized);
    std::size_t offset = 0;
    const std::size_t size = std::size_t(body.size());
    int idle = 0;
    while (offset < size) {
        const std::size_t n = std::min(chunkSize, size - offset);
        std::size_t read = 0;
        std::size_t written = 0;
        // The output is overwritten by each call and not used: the page already has its data, and
        // the filter is run for what it sees.
        const auto status = filter->Filter(const_cast<char *>(body.constData()) + offset, n, read, out.data(),
                                           std::size_t(out.size()), written);
        if (status == RESPONSE_FILTER_ERROR)
            return;
        // Advances by what the filter took, so the rest is offered again: if it takes 10 of 64
        // bytes, the next chunk starts at offset 10. The limit keeps the offset inside the body
        // even if it claims more than it was given.
        offset += std::min(read, n);
        idle = (read == 0 && written == 0) ? idle + 1 : 0;
        // The count starts over with any progress; the 17th call in a row without any gives up.
        if (idle > 16)
            return; // a filter that takes nothing ends the body here
    }
    // End of the body: empty input until the filter is done.
    for (int i = 0; i < 1024; ++i) {
        std::size_t read = 0;
        std::size_t written = 0;
        const auto status = filter->Filter(nullptr, 0, read, out.data(), std::size_t(out.size()), written);
        // Goes on only while the filter asks for more and still writes output, and for 1024 rounds
        // at most, so that it cannot hold the IO thread forever.
        if (status != RESPONSE_FILTER_NEED_MORE_DATA || written == 0)
            return;
    }
}
