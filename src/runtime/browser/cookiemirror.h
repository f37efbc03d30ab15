#pragma once
// A copy of the profile's cookie store, kept current through the store's
// cookieAdded/cookieRemoved and filled at start by loadAllCookies. Gives the
// "Cookie" line a request to an address carries (on any thread), and the
// "Set-Cookie" values a response most likely carried (JavaScript never sees
// the real header).
//
// Which response set a cookie: Qt WebEngine does not tell. A request opens an
// attribution window when it starts and closes it when it ends; a cookie
// added while the window was open, for the request's host, counts as set by
// that response only when
// - no page script wrote it (page scripts announce their writes: see
//   noteScriptWrite), and
// - no other window of the profile (any browser) open at that moment was
//   for a host the cookie applies to.
// Otherwise the change is attributed to nobody: a response then reports no
// "Set-Cookie" rather than someone else's. The value is "name=value" only:
// the store does not keep the attributes as the server wrote them.
// Thread-safe.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QUrl>

#include <mutex>

class QWebEngineCookieStore;

class CookieMirror : public QObject
{
    Q_OBJECT

public:
    explicit CookieMirror(QObject *parent = nullptr);

    void attach(QWebEngineCookieStore *store);

    // "name=value; name2=value2" as a browser sends it to url (longer paths
    // first, then older cookies first); empty when none applies.
    QByteArray cookieLine(const QUrl &url) const;
    // Current cookies that a request to url carries, in the order of
    // cookieLine.
    QList<QNetworkCookie> cookiesFor(const QUrl &url) const;

    // Attribution windows (see above).
    quint64 openWindow(const QUrl &url);
    // Closes the window and returns the "Set-Cookie" values attributed to
    // it, oldest first.
    QList<QByteArray> closeWindow(quint64 window);
    // A page script is about to write text (a document.cookie assignment or
    // a cookie-store set) for a page of url.
    void noteScriptWrite(const QByteArray &text, const QUrl &pageUrl);

    static bool domainMatches(const QNetworkCookie &cookie, const QString &host);
    static bool pathMatches(const QNetworkCookie &cookie, const QString &path);
    static bool applies(const QNetworkCookie &cookie, const QUrl &url);

    void add(const QNetworkCookie &cookie);
    void remove(const QNetworkCookie &cookie);

private:
    struct Entry
    {
        QNetworkCookie cookie;
        quint64 change;
        quint64 created;
    };
    struct Added
    {
        QNetworkCookie cookie;
        quint64 change;
        bool byScript;
    };
    struct Window
    {
        QString host;
        quint64 opened;  // last change before the window opened
        quint64 closed;  // last change before it closed
        bool open;
    };
    struct ScriptWrite
    {
        QByteArray name;
        QByteArray value;
        QString host;
        qint64 expires; // monotonic ms
    };

    bool takeScriptWrite(const QNetworkCookie &cookie);
    void prune();

    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    quint64 m_changes = 0;
    QHash<quint64, Window> m_windows;
    quint64 m_nextWindow = 1;
    QList<Added> m_added;       // cookie additions an open window may claim
    QList<ScriptWrite> m_scriptWrites;
};
