/*
 * Carries text between the two string types as UTF-8 and copies header maps pair by pair, so
 * repeated names survive both ways.
 */
#include "cefconvert.h"

#include <QDir>

QString qStringFromCef(const CefString &text)
{
    return QString::fromStdString(text.utf8());
}

CefString cefStringFromQ(const QString &text)
{
    return CefString(text.toStdString());
}

QStrMultiMap toQStrMultiMap(const CefStringMultimap &headers)
{
    QStrMultiMap map;
    // QMultiMap::insert puts a repeated key in front of the earlier ones;
    // walking backwards keeps the runtime's order for equal names.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        map.insert(qStringFromCef(it->first), qStringFromCef(it->second));
    return map;
}

CefStringMultimap toCefMultimap(const QStrMultiMap &headers)
{
    CefStringMultimap map;
    // A forward walk is enough here: emplace puts an equal key behind the earlier ones, so equal
    // names keep their order.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        map.emplace(cefStringFromQ(it.key()), cefStringFromQ(it.value()));
    return map;
}

QString matchUrlKey(const QStringList &keys, const QString &url)
{
    for (const QString &key : keys) {
        // An empty key is found at position 0 of every url, so entries behind it are not reached.
        if (url.indexOf(key, 0, Qt::CaseSensitive) >= 0)
            return key;
    }
    return QString();
}

QString nativeDownloadPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
