#include "listview.h"

#include "cefconvert.h"
#include "logprefix.h"
#include "qcefcookiejar.h"
#include "sitegate.h"
#include "siteurl.h"
#include "utils.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimerEvent>
#include <QUrl>
#include <QUuid>

namespace {

const QString kTokenName = QStringLiteral("kw_token");

// The pause between an answer and the view's next request.
constexpr int kPageDelayMs = 1000;
// Waits in a row for the same page before the view gives up.
constexpr int kMaxRefusals = 6;
// Catalog page loads in a row for a fresh token.
constexpr int kMaxTokenReloads = 2;
constexpr int kFirstBackoffMs = 2000;
constexpr int kLongestBackoffMs = 60000;
// A site that asks for a longer pause than this is not waited for.
constexpr qint64 kLongestWaitMs = 300000;

// The status of a list answer: the response's, or, where that reads as a
// success (a document whose status the browser could not tell), the "code"
// the site puts into its JSON answers.
int answerStatus(int httpStatus, const QByteArray &data)
{
    if (httpStatus >= 400)
        return httpStatus;
    const QJsonValue code = QJsonDocument::fromJson(data).object().value(QLatin1String("code"));
    if (code.isDouble() && code.toDouble() >= 400 && code.toDouble() < 600)
        return code.toInt();
    return httpStatus;
}

// The pause a refusal asks for: its Retry-After header, else the
// "retry_after" (or "retryAfter") seconds of its JSON body, which a page
// load's answer brings where the browser cannot show its headers; -1 when
// neither says.
qint64 askedWaitMs(const QString &retryAfter, const QByteArray &data)
{
    const qint64 header = SiteGate::retryAfterMs(retryAfter, QDateTime::currentDateTimeUtc());
    if (header >= 0)
        return header;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    for (const char *key : {"retry_after", "retryAfter"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isDouble() && value.toDouble() >= 0)
            return SiteGate::retryAfterMs(QString::number(qint64(value.toDouble())), QDateTime::currentDateTimeUtc());
    }
    return -1;
}

QString headerValue(const QStrMultiMap &headers, const QString &name)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QString();
}

bool sameAddress(const QString &a, const QString &b)
{
    return QUrl(a).adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash)
        == QUrl(b).adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

SiteGate &gate()
{
    return SiteGate::of(siteHost());
}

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
    const int read = catalog.articles.size();
    const int total = catalog.ArtCount;
    const bool shortOfTotal = total > 0 && read < total;
    if (resultCode >= 0 && (shortOfTotal || m_refusedStatus != 0)) {
        const QString count = total > 0 ? QStringLiteral("%1/%2").arg(read).arg(total) : QString::number(read);
        QString cause = causeText();
        if (cause.isEmpty())
            cause = QStringLiteral("网站不再给出新的歌曲");
        resultCode = -1;
        resultMessage = QStringLiteral("列表只读到 %1 首：%2").arg(count, cause);
        logPrefix(qInfo(), this) << resultMessage;
    } else if (resultCode >= 0 && read == 0 && !m_listAnswered) {
        // No list ever came: no empty catalog (the site says so in an
        // answer), a catalog that could not be read.
        resultCode = -1;
        resultMessage = m_catalogPageStatus >= 400
            ? QStringLiteral("没有读到列表：目录页面回答 HTTP %1").arg(m_catalogPageStatus)
            : QStringLiteral("没有读到列表：网站没有回答歌曲列表");
        logPrefix(qInfo(), this) << resultMessage;
    }
    TaskView::endWork();
}

void ListView::onPageLoadEnd(int httpStatusCode)
{
    if (!isWorking())
        return;
    logPrefix(qDebug(), this) << "httpStatusCode=" << httpStatusCode;
    touch();
    // The catalog page's own load (before the view asks for pages).
    if (m_pagesAsked == 0)
        m_catalogPageStatus = httpStatusCode;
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
    if (m_reloadPending) {
        // Loading the catalog page again for a token: the end of that load
        // counts, not a late one of the refused page.
        if (!sameAddress(url(), startUrl()))
            return;
        m_reloadPending = false;
    }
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

void ListView::onPageResponseFilter(QString, QString, QString strUrl, int, int httpStatus, QStrMultiMap headers,
                                    QByteArray data)
{
    if (!isWorking())
        return;
    touch();
    if (!m_family.takesAnswersBeforeFirstPage && pageNo <= 0)
        return;

    // Once the view asks for pages itself, an answer to a request of the
    // page's own only adds its songs (the view waits for its own); a kind
    // that does not take the page's answers (the rank page asks for another
    // list) ignores it.
    const bool ownAnswer = m_pagesAsked == 0 || strUrl.contains(m_reqId);
    const int status = answerStatus(httpStatus, data);
    if (status >= 400) {
        // An error answer has no songs to read, whatever its body says.
        logPrefix(qInfo(), this) << "列表页回答错误，HTTP" << status << "，url=" << strUrl;
        const qint64 asked = askedWaitMs(headerValue(headers, QStringLiteral("Retry-After")), data);
        if (ownAnswer && !m_reloadPending)
            onRefused(status, asked);
        else if (status == 429 || status == 503)
            gate().refused(status, qMax<qint64>(0, asked));
        return;
    }

    CatalogInfo answer;
    if (m_family.answerGetsStartUrl)
        answer.setUrl(startUrl());
    m_family.parse(answer, data);
    const int count = answer.articles.size();
    if (m_family.shortCountLine)
        logPrefix(qInfo(), this) << "解析列表到页中音乐个数=" << count;
    else
        logPrefix(qInfo(), this) << "解析到列表页" << "，页中音乐个数=" << count;

    if (!ownAnswer) {
        if (m_family.takesAnswersBeforeFirstPage)
            catalog.mergeFrom(answer);
        return;
    }
    // The site answered: the waits start again from the beginning.
    m_listAnswered = true;
    m_refusedStatus = 0;
    m_refusals = 0;
    m_tokenReloads = 0;
    m_backoffMs = 0;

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

void ListView::onRefused(int status, qint64 askedMs)
{
    m_refusedStatus = status;
    if (status == 403) {
        // The token has served its turn: a visit of the catalog page brings
        // a new one; then the same page is asked again.
        if (++m_tokenReloads > kMaxTokenReloads) {
            endWork();
            return;
        }
        logPrefix(qInfo(), this) << "重新打开目录页以取得新的令牌，url=" << startUrl();
        pageNo = qMax(0, pageNo - 1);
        answerDone = true;
        pageLoaded = false;
        m_reloadPending = true;
        loadUrl(startUrl());
        return;
    }
    const bool retryable = status == 408 || status == 429 || status >= 500;
    if (!retryable || ++m_refusals > kMaxRefusals) {
        endWork();
        return;
    }
    qint64 wait = -1;
    if (status == 429 || status == 503)
        wait = askedMs;
    if (wait < 0) {
        m_backoffMs = m_backoffMs == 0 ? kFirstBackoffMs : qMin(kLongestBackoffMs, m_backoffMs * 2);
        wait = m_backoffMs;
    }
    if (wait > kLongestWaitMs) {
        endWork();
        return;
    }
    if (status == 429 || status == 503)
        gate().refused(status, wait);
    logPrefix(qInfo(), this) << "等待" << wait << "毫秒后再请求列表页" << qMax(1, pageNo);
    m_waitUntilMs = nowMs() + wait;
    pageNo = qMax(0, pageNo - 1); // ask for the same page again
    answerDone = true;
    maybeRequestNextPage();
}

QString ListView::causeText() const
{
    const QString code = QStringLiteral("（HTTP %1）").arg(m_refusedStatus);
    if (m_refusedStatus == 429)
        return QStringLiteral("网站要求放慢") + code;
    if (m_refusedStatus == 503)
        return QStringLiteral("网站暂时不可用") + code;
    if (m_refusedStatus == 403)
        return QStringLiteral("网站拒绝了请求") + code;
    if (m_refusedStatus >= 500)
        return QStringLiteral("网站出错") + code;
    if (m_refusedStatus > 0)
        return QStringLiteral("网站回答错误") + code;
    return m_endCause;
}

qint64 ListView::nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void ListView::maybeRequestNextPage()
{
    if (!pageLoaded || !answerDone || m_nextScheduled || !isWorking())
        return;
    m_nextScheduled = true;
    const qint64 own = qMax<qint64>(kPageDelayMs, m_waitUntilMs - nowMs());
    later(int(gate().bookMs(own)), [this] { requestNextPage(); }, Qt::PreciseTimer);
}

void ListView::requestNextPage()
{
    if (!isWorking())
        return;
    // Another view of the site may have been asked to pause meanwhile.
    const qint64 pause = gate().pauseLeftMs();
    if (pause > 0) {
        later(int(pause), [this] { requestNextPage(); }, Qt::PreciseTimer);
        return;
    }
    m_nextScheduled = false;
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
        m_endCause = QStringLiteral("网站不再给出新的歌曲");
        endWork();
    } else if (!m_nextScheduled && nowSecs() - lastActivity.load() > actionInterval()) {
        // A wait the site asked for is no inactivity: the time-out counts
        // from the last answer, and again from the request after the wait.
        resultCode = 1;
        resultMessage = QStringLiteral("结束，超过尝试时间。");
        m_endCause = QStringLiteral("超过尝试时间");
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
