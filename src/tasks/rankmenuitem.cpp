/*
 * Collapses blanks in the three texts of a rank list entry and compares entries exactly.
 */
#include "rankmenuitem.h"

void RankMenuItem::simplify()
{
    group = group.simplified();
    sourceid = sourceid.simplified();
    name = name.simplified();
}

bool RankMenuItem::operator==(const RankMenuItem &other) const
{
    return group == other.group && sourceid == other.sourceid && name == other.name;
}
