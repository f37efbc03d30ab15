/*
 * Runs the shared list view with the album row of the family table.
 */
#include "albumlistview.h"

AlbumListView::AlbumListView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : ListView(ListFamily::Album, url, hide, parent, flags)
{
}
