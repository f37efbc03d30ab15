#pragma once

#include <QString>

// Kind of page an address shows, as pageTypeOfUrl tells it.
enum PageType {
    OtherPage = 0,
    SongPage = 1,
    CatalogPage = 2,
};

// 2 for a catalog page (playlist, singer, album or a single rank list),
// 1 for a song page, 0 otherwise. A fragment counts only at a position
// greater than 0 and is matched case-sensitively; catalog fragments are
// tested first.
int pageTypeOfUrl(const QString &url);
// The id of a single rank list: the path segment after "/rankList/" (one
// trailing slash allowed, query and fragment ignored); empty for any other
// address, the rank-list overview "/rankList" among them.
QString rankListIdOfUrl(const QString &url);
