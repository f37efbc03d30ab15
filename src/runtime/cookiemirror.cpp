/*
 * Mirrors the cookie store in a list and answers from it which cookies apply to an address. The
 * store's signals feed add and remove, which number each change; cookieLine and setCookiesSince
 * filter the same list through applies and sort copies of the matches. One mutex guards the list
 * and the counter, while the matching functions are static and use no shared state.
 */
#include "cookiemirror.h"

#include <QWebEngineCookieStore>

#include <algorithm>

CookieMirror::CookieMirror(QObject *parent)
    : QObject(parent)
{
}

void CookieMirror::attach(QWebEngineCookieStore *store)
{
    // Connected before the load is requested, because the loaded cookies are reported through
    // cookieAdded too.
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieMirror::add);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieMirror::remove);
    store->loadAllCookies();
}

quint64 CookieMirror::changeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
}

// Name, domain and path identify a cookie; a differing value means a newer version of the same
// one.
static bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

void CookieMirror::add(const QNetworkCookie &cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_changes;
    quint64 created = m_changes;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (sameCookie(m_entries[i].cookie, cookie)) {
            // A replaced cookie keeps its creation number but gets a new change number. Created at
            // 3 and set again at 8, it still sorts as 3 in cookieLine, yet setCookiesSince(5)
            // returns it.
            created = m_entries[i].created;
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.append({cookie, m_changes, created});
}

void CookieMirror::remove(const QNetworkCookie &cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_changes;
    for (int i = 0; i < m_entries.size(); ++i) {
        // The value must match too, so a removal that reports an old value leaves a newer one in
        // place.
        if (sameCookie(m_entries[i].cookie, cookie) && m_entries[i].cookie.value() == cookie.value()) {
            m_entries.removeAt(i);
            return;
        }
    }
}

bool CookieMirror::domainMatches(const QNetworkCookie &cookie, const QString &host)
{
    QString domain = cookie.domain().toLower();
    const QString h = host.toLower();
    if (domain.isEmpty())
        return false;
    if (!domain.startsWith(QLatin1Char('.')))
        return h == domain; // host-only cookie
    domain = domain.mid(1);
    return h == domain || h.endsWith(QLatin1Char('.') + domain);
}

bool CookieMirror::pathMatches(const QNetworkCookie &cookie, const QString &path)
{
    const QString cookiePath = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    const QString requestPath = path.isEmpty() ? QStringLiteral("/") : path;
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    // The request path is longer than the cookie path here, so the index exists. "/docs" matches
    // "/docs/a" but not "/docs2".
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

bool CookieMirror::applies(const QNetworkCookie &cookie, const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))
        return false;
    if (cookie.isSecure() && scheme != QLatin1String("https") && scheme != QLatin1String("wss"))
        return false;
    // Expired cookies can still be in the list, so expiry is tested at each lookup.
    if (!cookie.isSessionCookie() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc())
        return false;
    return domainMatches(cookie, url.host()) && pathMatches(cookie, url.path());
}

QByteArray CookieMirror::cookieLine(const QUrl &url) const
{
    QList<Entry> matching;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_entries) {
            if (applies(entry.cookie, url))
                matching.append(entry);
        }
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Entry &a, const Entry &b) {
        const int la = a.cookie.path().size();
        const int lb = b.cookie.path().size();
        return la != lb ? la > lb : a.created < b.created;
    });
    QByteArray line;
    for (const auto &entry : matching) {
        if (!line.isEmpty())
            line += "; ";
        line += entry.cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return line;
}

// Reads the current list, not a log: a cookie set twice since then appears once with its last
// value, and one removed meanwhile does not appear.
QList<QByteArray> CookieMirror::setCookiesSince(quint64 since, const QUrl &url) const
{
    QList<Entry> added;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_entries) {
            if (entry.change > since && applies(entry.cookie, url))
                added.append(entry);
        }
    }
    std::sort(added.begin(), added.end(), [](const Entry &a, const Entry &b) { return a.change < b.change; });
    QList<QByteArray> values;
    for (const auto &entry : added)
        values.append(entry.cookie.toRawForm(QNetworkCookie::Full));
    return values;
}
