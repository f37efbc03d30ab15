/*
 * Passes the three texts of a rank list entry through simplifyText() and compares entries exactly.
 */
#include "rankmenuitem.h"

#include "textsimplify.h"

void RankMenuItem::simplify()
{
    simplifyText(group);
    simplifyText(sourceid);
    simplifyText(name);
}

bool RankMenuItem::operator==(const RankMenuItem &other) const
{
    return group == other.group && sourceid == other.sourceid && name == other.name;
}
