#include "pagetype.h"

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
