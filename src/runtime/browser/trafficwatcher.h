#pragma once
// The traffic of one browser: every request the page makes passes
// interceptRequest (UI thread), which hands it to the IO thread for
// GetResourceRequestHandler and OnBeforeResourceLoad and waits for them;
// headers set there go out with the request, RV_CANCEL blocks it, a new
// address redirects it. What the page then learns about the response (see
// TrafficScript) comes back through prompts; the runtime asks
// GetResourceResponseFilter on the IO thread when the response has arrived,
// feeds a filter the body in chunks there and releases it at the end, and
// reports OnResourceLoadComplete there too.
//
// Limits of Qt WebEngine and what is done instead:
// - request headers cannot be read: a request carries the "Cookie" line of
//   the cookie store at its start (kept in CookieMirror) and what handlers
//   set; a header a handler removes still goes out; a "Cookie" header a
//   handler sets is replaced by the store's line whenever the store holds
//   cookies for the address.
// - response headers are those the page can see, plus "Set-Cookie" rebuilt
//   from the cookies the store added for the request's host while it ran,
//   only where no page script and no other request of the profile could have
//   set them (CookieMirror), as "name=value" without attributes; otherwise
//   none.
// - responses the page never sees (images, scripts, style sheets) complete
//   with status 0 when the page's resource timing lists them, the page's icon
//   when Qt shows it; downloads and other icons complete when the browser
//   closes, as canceled.
// - a request's frame is the main frame; sub-frame documents report their
//   own frame where the frame is known.

#include "cef_client.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QJsonObject;
class RuntimeBrowser;
class RuntimeRequest;
class RuntimeResponse;

class TrafficWatcher : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    TrafficWatcher(RuntimeBrowser *browser, QObject *parent = nullptr);
    ~TrafficWatcher() override;

    static QString marker();
    // UI thread: true when message is the traffic script's.
    bool handlePrompt(const QString &message, const QString &defaultValue, QString *answer);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // The main frame finished loading (ok: a document committed): its
    // record, if it is still open and waits for nothing, completes with
    // status, the one the load end reported.
    void mainFrameFinished(const QUrl &url, bool ok, int status);
    // Qt shows the page's icon: the icon's request has ended.
    void iconArrived(const QUrl &url);
    // The browser closes: every open record completes as canceled.
    void closeAll();

    // Feeds body to filter in chunks of chunkSize on the calling thread.
    static void feedFilter(CefRefPtr<CefResponseFilter> filter, const QByteArray &body,
                           std::size_t chunkSize = 65536);

private:
    struct Record
    {
        quint64 id = 0;
        CefRefPtr<RuntimeRequest> request;
        CefRefPtr<RuntimeResponse> response;
        CefRefPtr<CefResourceRequestHandler> handler;
        CefRefPtr<CefResponseFilter> filter;
        CefRefPtr<CefFrame> frame;
        QUrl url;
        QByteArray method;
        int type = 0;
        quint64 cookieWindow = 0; // CookieMirror attribution window
        bool responded = false;   // the page reported the response
        bool documentSeen = false; // a main or sub frame document reported itself
        bool awaitingBody = false;
        QElapsedTimer age;
    };

    QJsonObject onDone(const QJsonObject &message);
    QJsonObject onDocument(const QJsonObject &message);
    QJsonObject onDocumentResponse(const QJsonObject &message);
    void onBody(const QJsonObject &message);
    void onResources(const QJsonObject &message);
    void onOpen(const QJsonObject &message);
    void onReadBack(const QJsonObject &message);
    void onCookieWrite(const QJsonObject &message);

    Record *find(const QUrl &url, const QByteArray &method, const QList<int> &types);
    void respond(Record &record, int status, const QString &statusText, const QJsonArray &headers);
    void complete(quint64 id, cef_urlrequest_status_t status, const QByteArray &body = QByteArray(),
                  bool feed = false);
    void sweep();

    RuntimeBrowser *m_browser;
    QHash<quint64, Record> m_records;
    QList<quint64> m_order;
    QHash<QString, int> m_readBacks; // read-back requests the page announced
    quint64 m_nextId = 1;
};
