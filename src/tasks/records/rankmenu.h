#pragma once
// The rank lists of the site's rank list page, with the names of the groups
// they are listed under.

#include "rankmenuitem.h"

#include <QSet>
#include <QString>
#include <QVector>

class RankMenu
{
public:
    QSet<QString> groups;
    QVector<RankMenuItem> items;

    // Position of the first item with this sourceid, -1 when there is none.
    int findItem(const QString &sourceid) const;
    // Appends the item, or replaces the first item with its sourceid in place.
    void addOrReplace(const RankMenuItem &item);
    // Simplifies the group names and every item.
    void simplify();
    void clear();
};
