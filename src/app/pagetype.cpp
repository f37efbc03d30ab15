/*
 * Sorts page addresses by the path pieces they contain and takes the id out of a rank list's
 * address.
 */
#include "pagetype.h"

#include <QUrl>

int pageTypeOfUrl(const QString &url)
{
    static const char *const catalogFragments[] = {
        "/playlist_detail/",
        "/singer_detail/",
        "/album_detail/",
        "/rankList/",
    };
    for (const char *fragment : catalogFragments) {
        if (url.indexOf(QLatin1String(fragment), 0, Qt::CaseSensitive) > 0)
            return CatalogPage;
    }
    if (url.indexOf(QLatin1String("/play_detail/"), 0, Qt::CaseSensitive) > 0)
        return SongPage;
    return OtherPage;
}

QString rankListIdOfUrl(const QString &url)
{
    static const QLatin1String prefix("/rankList/");
    // Kept encoded, so a "%2F" inside the id is not taken for a separator below.
    QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    if (!path.startsWith(prefix))
        return QString();
    path.remove(0, prefix.size());
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // "/rankList/52/" has become "52" here; "/rankList/5/a" still holds a slash and yields an
    // empty id.
    if (path.contains(QLatin1Char('/')))
        return QString();
    return path;
}
