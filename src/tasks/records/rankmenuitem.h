#pragma once
// One rank list offered by the site's rank list page.

#include <QString>
#include <QtGlobal>

class RankMenuItem
{
public:
    QString group;    // name of the group the item was listed under
    QString sourceid; // the rank list's id on the site
    QString name;     // the rank list's title

    void simplify();

    bool operator==(const RankMenuItem &other) const;
    bool operator!=(const RankMenuItem &other) const { return !(*this == other); }
};

Q_DECLARE_TYPEINFO(RankMenuItem, Q_MOVABLE_TYPE);
