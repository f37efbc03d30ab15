/*
 * Lists the cookies of one web address for a visitor, reading them from the cookie mirror of the
 * running RuntimeContext. The manager holds no state itself, so each request for the global
 * manager gets a new object. The visits run inside VisitUrlCookies, before it returns.
 */
#include "runtimecookiemanager.h"

#include "cookiemirror.h"
#include "runtimecontext.h"
#include "runtimeconvert.h"

#include <QNetworkCookie>
#include <QUrl>

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback)
{
    if (!RuntimeContext::instance())
        return nullptr;
    // The callback runs at once, before the caller has the returned manager in hand.
    if (callback)
        callback->OnComplete();
    return new RuntimeCookieManager;
}

bool RuntimeCookieManager::VisitUrlCookies(const CefString &url, bool includeHttpOnly,
                                           CefRefPtr<CefCookieVisitor> visitor)
{
    RuntimeContext *context = RuntimeContext::instance();
    const QUrl address(toQString(url));
    const QString scheme = address.scheme().toLower();
    // False means that no visit was attempted; an http or https address without cookies still
    // gives true below.
    if (!context || !visitor || !address.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    QList<QNetworkCookie> cookies = context->cookies().cookiesFor(address);
    if (!includeHttpOnly) {
        cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                     [](const QNetworkCookie &cookie) { return cookie.isHttpOnly(); }),
                      cookies.end());
    }
    // Counted after the filter, so the visitor sees matching numbers: five cookies with two
    // HttpOnly ones dropped give indexes 0 to 2 and a total of 3.
    const int total = cookies.size();
    for (int i = 0; i < total; ++i) {
        const QNetworkCookie &source = cookies.at(i);
        CefCookie cookie;
        cookie.name = toCefString(QString::fromUtf8(source.name()));
        cookie.value = toCefString(QString::fromUtf8(source.value()));
        cookie.domain = toCefString(source.domain());
        cookie.path = toCefString(source.path().isEmpty() ? QStringLiteral("/") : source.path());
        cookie.secure = source.isSecure();
        cookie.httponly = source.isHttpOnly();
        cookie.has_expires = !source.isSessionCookie();
        // Milliseconds since 1970 in UTC; a session cookie has no date and gets 0.
        cookie.expires = cookie.has_expires ? source.expirationDate().toMSecsSinceEpoch() : 0;
        bool deleteCookie = false;
        if (!visitor->Visit(cookie, i, total, deleteCookie))
            break;
    }
    return true;
}
