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
                              QByteArray data);

protected:
    void beginWork() override;
    void endWork() override;
    void timerEvent(QTimerEvent *event) override;

    // The catalog page itself has finished loading; the default takes it as
    // loaded at once.
    virtual void catalogPageLoaded();
    void markPageLoaded();

    void maybeRequestNextPage();
    void requestNextPage();

private:
    // The interface pages this view asked for so far.
    int m_pagesAsked = 0;
    bool m_nextScheduled = false;
    QString m_reqId; // request id of the last page asked for

    // Runtime IO thread only.
    QString lastSetCookie;
    QString lastCookie;

    const ListFamily &m_family;
};
