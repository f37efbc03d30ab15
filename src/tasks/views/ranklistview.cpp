/*
 * Selects the rank row of ListFamily; ListView does the work.
 */
#include "ranklistview.h"

RankListView::RankListView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : ListView(ListFamily::Rank, url, hide, parent, flags)
{
}
