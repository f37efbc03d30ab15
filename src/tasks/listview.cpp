#include "listview.h"

#include "cefconvert.h"
#include "logprefix.h"
#include "qcefcookiejar.h"
#include "siteurl.h"
#include "utils.h"

#include <QTimerEvent>
#include <QUuid>

namespace {

const QString kTokenName = QStringLiteral("kw_token");

} // namespace

ListView::ListView(ListFamily::Kind kind, const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : TaskView(url, hide, parent, flags)
    , pageNo(ListFamily::of(kind).startPageNo)
    , answerDone(ListFamily::of(kind).startAnswerDone)
    , m_family(ListFamily::of(kind))
{
}

ListView::~ListView()
{
    // The IO-thread callbacks use the cookie texts.
    closeBrowser();
}

void ListView::beginWork()
{
    if (m_family.catalogGetsStartUrl)
        catalog.setUrl(startUrl());
    connect(this, &QCefWidget::pageResponseFilterComplete, this, &ListView::onPageResponseFilter);
    connect(this, &QCefWidget::pageLoadEnd, this, &ListView::onPageLoadEnd);
    connect(this, &QCefWidget::pageLoadingStateChange, this, &ListView::onPageLoadChange);
    responseFilterKeys.append(QString::fromLatin1(m_family.interfacePath));
    responseFilterOn = 1;
    touch();
    startWorkTimer();
    TaskView::beginWork();
}

void ListView::endWork()
{
    if (isWorkEnded())
        return;
    stopWorkTimer();
    TaskView::endWork();
}

void ListView::onPageLoadEnd(int httpStatusCode)
{
    if (!isWorking())
        return;
    logPrefix(qDebug(), this) << "httpStatusCode=" << httpStatusCode;
    touch();
}

void ListView::onPageLoadChange(bool isLoading, bool, bool)
{
    if (!isWorking())
        return;
    const bool pageKind = m_family.kind == ListFamily::Album || m_family.kind == ListFamily::Playlist;
    if (pageKind || !isLoading)
        touch();
    if (isLoading)
        return;
    // Until the view asks for a page itself, a finished load is the catalog
    // page's own.
    if (m_pagesAsked == 0)
        catalogPageLoaded();
    else
        markPageLoaded();
}

void ListView::catalogPageLoaded()
{
    markPageLoaded();
}

void ListView::markPageLoaded()
{
    pageLoaded = true;
    maybeRequestNextPage();
}

void ListView::onPageResponseFilter(QString, QString, QString strUrl, int, QByteArray data)
{
    if (!isWorking())
        return;
    touch();
    if (!m_family.takesAnswersBeforeFirstPage && pageNo <= 0)
        return;

    CatalogInfo answer;
    if (m_family.answerGetsStartUrl)
        answer.setUrl(startUrl());
    m_family.parse(answer, data);
    const int count = answer.articles.size();
    if (m_family.shortCountLine)
        logPrefix(qInfo(), this) << "解析列表到页中音乐个数=" << count;
    else
        logPrefix(qInfo(), this) << "解析到列表页" << "，页中音乐个数=" << count;

    // Once the view asks for pages itself, an answer to a request of the
    // page's own only adds its songs (the view waits for its own); a kind
    // that does not take the page's answers (the rank page asks for another
    // list) ignores it.
    const bool ownAnswer = m_pagesAsked == 0 || strUrl.contains(m_reqId);
    if (!ownAnswer) {
        if (m_family.takesAnswersBeforeFirstPage)
            catalog.mergeFrom(answer);
        return;
    }

    if (count == 0) {
        // No songs, but the catalog's title and total may come with it.
        catalog.mergeFrom(answer);
        pageNo = qMax(0, pageNo - 1); // ask for the same page again
        ++attempts;
        answerDone = true;
        maybeRequestNextPage();
        return;
    }
    const int before = catalog.articles.size();
    catalog.mergeFrom(answer);
    const int after = catalog.articles.size();
    if (after > before) {
        answerDone = true;
        maybeRequestNextPage();
        return;
    }
    // Nothing new. While the site's total says more songs remain (the page
    // may have asked with another page size), go on to the next page and
    // count the answer as an attempt; otherwise the list is complete.
    if (catalog.ArtCount > 0 && after < catalog.ArtCount) {
        ++attempts;
        answerDone = true;
        maybeRequestNextPage();
        return;
    }
    endWork();
}

void ListView::maybeRequestNextPage()
{
    if (!pageLoaded || !answerDone || m_nextScheduled || !isWorking())
        return;
    m_nextScheduled = true;
    later(1000, [this] { requestNextPage(); }, Qt::PreciseTimer);
}

void ListView::requestNextPage()
{
    m_nextScheduled = false;
    if (!isWorking())
        return;
    touch();
    ++pageNo;
    if (catalog.ArtCount > 0 && catalog.articles.size() >= catalog.ArtCount) {
        endWork();
        return;
    }
    pageLoaded = false;
    answerDone = false;
    m_reqId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = QString::fromLatin1(m_family.nextPageFormat).arg(catalog.Id, QString::number(pageNo), m_reqId);
    const QString url = m_family.encrypted ? siteHttpsUrl(path) : siteHttpUrl(path);
    ++m_pagesAsked;
    logPrefix(qDebug(), this) << "url=" << url;
    if (m_family.loader == ListFamily::LoadUrl)
        loadUrl(url);
    else
        loadRequest(url, QStringLiteral("GET"), QString(), QStrMultiMap());
}

void ListView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        TaskView::timerEvent(event);
        return;
    }
    if (!isWorking())
        return;
    if (attempts > simulateClickMax()) {
        resultCode = 1;
        resultMessage = QStringLiteral("结束，超过尝试次数。");
        endWork();
    } else if (nowSecs() - lastActivity.load() > actionInterval()) {
        resultCode = 1;
        resultMessage = QStringLiteral("结束，超过尝试时间。");
        endWork();
    }
}

QCefDelegate::ReturnValue ListView::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                         CefRefPtr<CefRequest> request,
                                                         CefRefPtr<CefCallback> callback)
{
    touch();
    if (request) {
        const QString url = qStringFromCef(request->GetURL());
        if (url.contains(QLatin1String(m_family.interfacePath))) {
            // The token the profile holds now: the one the request carries
            // (the store sets the "Cookie" line), also when another view or
            // an earlier run got it.
            QString token = QCefCookieJar::cookieValue(url, kTokenName);
            if (token.isEmpty())
                token = parseCookieString(lastSetCookie).value(kTokenName);
            QStrMap cookies = parseCookieString(lastCookie);
            cookies.insert(kTokenName, token);
            request->SetHeaderByName("Csrf", cefStringFromQ(token), true);
            request->SetHeaderByName("Cookie", cefStringFromQ(cookieStringOf(cookies)), true);
        }
    }
    return TaskView::OnBeforeResourceLoad(browser, frame, request, callback);
}

void ListView::OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                      URLRequestStatus status, int64 receivedContentLength)
{
    touch();
    if (request && response) {
        CefStringMultimap responseHeaders;
        response->GetHeaderMap(responseHeaders);
        const auto setCookie = responseHeaders.find(CefString("Set-Cookie"));
        if (setCookie != responseHeaders.end()) {
            lastSetCookie = qStringFromCef(setCookie->second);
            CefStringMultimap requestHeaders;
            request->GetHeaderMap(requestHeaders);
            const auto cookie = requestHeaders.find(CefString("Cookie"));
            if (cookie != requestHeaders.end())
                lastCookie = qStringFromCef(cookie->second);
        }
    }
    TaskView::OnResourceLoadComplete(browser, frame, request, response, status, receivedContentLength);
}
