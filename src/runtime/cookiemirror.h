#pragma once
// A copy of the profile's cookie store, kept current through the store's
// cookieAdded/cookieRemoved and filled at start by loadAllCookies. Gives the
// "Cookie" line a request to an address carries, and the cookies that were
// set for an address since a point in time (rebuilt "Set-Cookie" values:
// JavaScript never sees the real header). Thread-safe.

#include <QDateTime>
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

    // Monotonic count of cookie changes seen so far.
    quint64 changeCount() const;
    // "name=value; name2=value2" as a browser sends it to url (longer paths
    // first, then older cookies first); empty when none applies.
    QByteArray cookieLine(const QUrl &url) const;
    // Set-Cookie values (raw form) of the cookies added after change number
    // `since` that apply to url.
    QList<QByteArray> setCookiesSince(quint64 since, const QUrl &url) const;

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

    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    quint64 m_changes = 0;
};
