/*
 * Reads cookies through the runtime's global cookie manager into name/value pairs, from which the
 * header line and the single-value lookup are both derived.
 */
#include "qcefcookiejar.h"

#include "cefconvert.h"

#include <cef_cookie.h>

namespace {

class PairCollector : public CefCookieVisitor
{
public:
    // True asks for the next cookie; the untouched last parameter leaves the cookie in the store.
    bool Visit(const CefCookie &cookie, int, int, bool &) override
    {
        pairs.append({qStringFromCef(cookie.name), qStringFromCef(cookie.value)});
        return true;
    }

    QList<QPair<QString, QString>> pairs;

private:
    IMPLEMENT_REFCOUNTING(PairCollector);
};

} // namespace

QList<QPair<QString, QString>> QCefCookieJar::cookies(const QString &url)
{
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
    if (!manager)
        return {};
    CefRefPtr<PairCollector> collector = new PairCollector;
    manager->VisitUrlCookies(cefStringFromQ(url), true, collector.get());
    return collector->pairs;
}

QString QCefCookieJar::cookieLine(const QString &url)
{
    QString line;
    for (const auto &pair : cookies(url)) {
        // The separator goes before every pair but the first: a=1 and b=2 give "a=1; b=2".
        if (!line.isEmpty())
            line += QStringLiteral("; ");
        line += pair.first + QLatin1Char('=') + pair.second;
    }
    return line;
}

QString QCefCookieJar::cookieValue(const QString &url, const QString &name)
{
    for (const auto &pair : cookies(url)) {
        // An empty cookie value is returned non-null, because null means not found.
        if (pair.first == name)
            return pair.second.isNull() ? QStringLiteral("") : pair.second;
    }
    return QString();
}
