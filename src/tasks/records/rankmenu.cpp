/*
 * Looks rank lists up by sourceid with a linear scan, which addOrReplace() uses to avoid adding a
 * second item with the same sourceid.
 */
#include "rankmenu.h"

int RankMenu::findItem(const QString &sourceid) const
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).sourceid == sourceid)
            return i;
    }
    return -1;
}

void RankMenu::addOrReplace(const RankMenuItem &item)
{
    const int position = findItem(item.sourceid);
    if (position < 0)
        items.append(item);
    else
        items[position] = item;
}

void RankMenu::simplify()
{
    // Elements of a set cannot be changed in place, so a new one is built; names differing only in
    // blanks become one.
    QSet<QString> simplified;
    simplified.reserve(groups.size());
    for (const QString &group : qAsConst(groups))
        simplified.insert(group.simplified());
    groups = simplified;
    for (RankMenuItem &item : items)
        item.simplify();
}

void RankMenu::clear()
{
    groups.clear();
    items.clear();
}
