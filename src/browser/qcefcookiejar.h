#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What the browser profile's cookie store holds for an address right now:
// the cookies a request to it carries, in the order of its "Cookie" line.
// Callable on any thread, the runtime's IO thread included, so a request
// handler can set headers that agree with the cookies the store puts on
// the wire (the store replaces a "Cookie" header set by a handler whenever
// it holds cookies for the address).
class QCefCookieJar
{
public:
    // name/value pairs, HttpOnly cookies included; empty without a runtime.
    static QList<QPair<QString, QString>> cookies(const QString &url);
    // "name=value; name2=value2" as the request carries it.
    static QString cookieLine(const QString &url);
    // The value of the first cookie named name; a null string when none.
    static QString cookieValue(const QString &url, const QString &name);
};
