#pragma once
// The catalog list views: open the catalog page in a hidden browser, capture
// the site's list answers as they pass, merge their songs into `catalog`,
// then ask the list interface for page after page until the list is
// complete. The four kinds differ only in their ListFamily row (and the
// singer view reads the page title).
//
// Requests to the interface carry a "Csrf" header with the site's current
// "kw_token" cookie as the browser profile holds it (the last "Set-Cookie"
// this browser saw when the profile holds none) and a "Cookie" header with
// that token, both set on the runtime's IO thread.
//
// When the site pushes back, the view waits and asks again for the same
// page: a 429 or 503 answer after its Retry-After (or, where the browser
// cannot show a page load's headers, the "retry_after" of its JSON body;
// else a back-off from 2 s
// doubling to 60 s), through the site's gate (SiteGate), which also makes
// every list view of the site slow down after a 429; another 5xx after the
// back-off; a 403 loads the catalog page again for a fresh token (at most
// twice in a row) and goes on from the page reached. While it waits, the
// view's time-out does not run: it counts from the last answer. A list that
// ends short of the site's total (or refused to its end) ends as a failure
// that says how many songs were read and why; its songs are kept.

#include "listfamily.h"
#include "taskview.h"

#include <QByteArray>
#include <QString>

class ListView : public TaskView
{
    Q_OBJECT

public:
    ListView(ListFamily::Kind kind, const QString &url, bool hide, QWidget *parent = nullptr,
             Qt::WindowFlags flags = Qt::WindowFlags());
    ~ListView() override;

    const ListFamily &family() const { return m_family; }

    int pageNo;        // the last page asked for ("pn")
    bool pageLoaded = false;
    bool answerDone;   // the last asked page's answer has been taken in

    // Runtime IO thread.
    ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                URLRequestStatus status, int64 receivedContentLength) override;

public slots:
    void onPageLoadEnd(int httpStatusCode);
    void onPageLoadChange(bool isLoading, bool canGoBack, bool canGoForward);
    void onPageResponseFilter(QString strKey, QString strMethod, QString strUrl, int iResourceType,
                              int httpStatus, QStrMultiMap headers, QByteArray data);

protected:
    void beginWork() override;
    // A list short of the site's total, or refused to its end, ends as a
    // failure with the count and the cause.
    void endWork() override;
    void timerEvent(QTimerEvent *event) override;

    // The catalog page itself has finished loading; the default takes it as
    // loaded at once.
    virtual void catalogPageLoaded();
    void markPageLoaded();

    void maybeRequestNextPage();
    void requestNextPage();

private:
    // The site refused the view's request with this status, asking for a
    // pause of askedMs (-1: none named): wait, reload or give up.
    void onRefused(int status, qint64 askedMs);
    QString causeText() const;
    static qint64 nowMs();

    // The interface pages this view asked for so far.
    int m_pagesAsked = 0;
    bool m_nextScheduled = false;
    QString m_reqId; // request id of the last page asked for
    int m_refusedStatus = 0; // status of the last refusal since the last good answer
    int m_catalogPageStatus = 0; // the catalog page's own HTTP status as its load ended
    bool m_listAnswered = false; // a list answer of the view's own came (songs or none)
    int m_refusals = 0;      // waits in a row for the same page
    int m_tokenReloads = 0;  // catalog page loads for a token, in a row
    bool m_reloadPending = false;
    int m_backoffMs = 0;
    qint64 m_waitUntilMs = 0;
    QString m_endCause;      // why the list stopped, when no refusal did

    // Runtime IO thread only.
    QString lastSetCookie;
    QString lastCookie;

    const ListFamily &m_family;
};
