// src/runtime/browser: the browser process's side of the runtime (the
// program itself): context, browsers and hosts, pages over Qt WebEngine,
// traffic watching, cookies, downloads, the IO thread, and the host end of
// the connection to the renderer sub-process.

#include "cookiemirror.h"

#include <QWebEngineCookieStore>

#include <algorithm>

CookieMirror::CookieMirror(QObject *parent)
    : QObject(parent)
{
}

// Both signals are connected before loadAllCookies, which delivers the cookies already stored
// through cookieAdded; connected later, the mirror could miss some.
void CookieMirror::attach(QWebEngineCookieStore *store)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieMirror::add);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieMirror::remove);
    store->loadAllCookies();
}

// Name, domain and path identify a cookie, not its value. Domains are compared as written, so
// ".example.com" and "example.com" give two cookies.
static bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

void CookieMirror::add(const QNetworkCookie &cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter moves before it is used, so a window opened at count 5 sees this addition as
    // change 6.
    ++m_changes;
    if (!m_windows.isEmpty()) {
        // Page script cannot create HttpOnly cookies, so one of those leaves the notes untouched.
        const bool byScript = !cookie.isHttpOnly() && takeScriptWrite(cookie);
        m_added.append({cookie, m_changes, byScript});
    }
    // A replaced cookie keeps its first creation number for the order in cookiesFor: created at 3
    // and set again at 9, it is stored with change 9 and created 3.
    quint64 created = m_changes;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (sameCookie(m_entries[i].cookie, cookie)) {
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
        // The value must match too, so a removal reported for an old value leaves a newer one in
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
    // With the dot put back, ".example.com" covers "example.com" and "a.example.com" but not
    // "badexample.com".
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
    // Here the request path is longer than the cookie path, so the index is in range. "/docs"
    // covers "/docs/a" but not "/docs2".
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
    // Session cookies carry no expiry date, so they are excluded before the comparison. Expired
    // entries can still be in the list; this test keeps them out of the results.
    if (!cookie.isSessionCookie() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc())
        return false;
    return domainMatches(cookie, url.host()) && pathMatches(cookie, url.path());
}

QByteArray CookieMirror::cookieLine(const QUrl &url) const
{
    QByteArray line;
    for (const QNetworkCookie &cookie : cookiesFor(url)) {
        if (!line.isEmpty())
            line += "; ";
        line += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return line;
}

QList<QNetworkCookie> CookieMirror::cookiesFor(const QUrl &url) const
{
    // Matches are copied under the lock and sorted after its release, so other threads wait only
    // for the scan.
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
    QList<QNetworkCookie> cookies;
    for (const auto &entry : matching)
        cookies.append(entry.cookie);
    return cookies;
}

quint64 CookieMirror::openWindow(const QUrl &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const quint64 id = m_nextWindow++;
    m_windows.insert(id, {url.host().toLower(), m_changes, 0, true});
    return id;
}

QList<QByteArray> CookieMirror::closeWindow(quint64 window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return {};
    it->closed = m_changes;
    it->open = false;
    const Window mine = *it;
    QList<QByteArray> values;
    for (const Added &added : qAsConst(m_added)) {
        // A window covers changes after opened, up to and including closed: with opened 5 and
        // closed 8, changes 6, 7 and 8 qualify.
        if (added.change <= mine.opened || added.change > mine.closed || added.byScript
            || !domainMatches(added.cookie, mine.host))
            continue;
        bool shared = false;
        for (auto other = m_windows.cbegin(); other != m_windows.cend() && !shared; ++other) {
            if (other.key() == window)
                continue;
            // A window that has closed since still counts if it was open at that change: one
            // spanning 4 to 6 shares change 6 but not 7.
            const bool openThen = added.change > other->opened && (other->open || added.change <= other->closed);
            shared = openThen && domainMatches(added.cookie, other->host);
        }
        if (!shared)
            values.append(added.cookie.toRawForm(QNetworkCookie::NameAndValueOnly));
    }
    prune();
    return values;
}

// Must run before the write takes effect, because add looks for the note when the cookie arrives.
// Text without "=" is a nameless value; "a=b=c" gives name "a" and value "b=c".
void CookieMirror::noteScriptWrite(const QByteArray &text, const QUrl &pageUrl)
{
    // "name=value; attributes": only the pair matters for matching.
    const QByteArray pair = text.left(text.indexOf(';') < 0 ? text.size() : text.indexOf(';'));
    const int eq = pair.indexOf('=');
    const QByteArray name = (eq < 0 ? QByteArray() : pair.left(eq)).trimmed();
    const QByteArray value = (eq < 0 ? pair : pair.mid(eq + 1)).trimmed();
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_scriptWrites.erase(std::remove_if(m_scriptWrites.begin(), m_scriptWrites.end(),
                                        [now](const ScriptWrite &write) { return write.expires < now; }),
                         m_scriptWrites.end());
    // A note lives 10 seconds. With 1000 live notes a further one is dropped, which bounds the
    // list.
    if (m_scriptWrites.size() < 1000)
        m_scriptWrites.append({name, value, pageUrl.host().toLower(), now + 10000});
}

// The caller must hold m_mutex, which is not recursive. A match uses up one note, so two equal
// writes need two notes.
bool CookieMirror::takeScriptWrite(const QNetworkCookie &cookie)
{
    for (int i = 0; i < m_scriptWrites.size(); ++i) {
        const ScriptWrite &write = m_scriptWrites.at(i);
        if (write.name == cookie.name() && write.value == cookie.value() && domainMatches(cookie, write.host)) {
            m_scriptWrites.removeAt(i);
            return true;
        }
    }
    return false;
}

// The caller must hold m_mutex. With no window open, both limits equal m_changes, and the windows
// and additions are all dropped.
void CookieMirror::prune()
{
    // Closed windows matter while an open window overlaps them; additions
    // while some window could still claim them.
    quint64 oldestOpen = m_changes;
    for (const Window &window : qAsConst(m_windows)) {
        if (window.open)
            oldestOpen = std::min(oldestOpen, window.opened);
    }
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        // An open window claims only changes after its opened, so a window closed at 7 cannot
        // overlap one opened at 7.
        if (!it->open && it->closed <= oldestOpen)
            it = m_windows.erase(it);
        else
            ++it;
    }
    quint64 oldestStart = m_changes;
    for (const Window &window : qAsConst(m_windows))
        oldestStart = std::min(oldestStart, window.opened);
    // Closed windows that were kept count too: with A open since 5 and B spanning 3 to 7, B stays
    // and additions up to 3 go.
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(),
                                 [oldestStart](const Added &added) { return added.change <= oldestStart; }),
                  m_added.end());
}
