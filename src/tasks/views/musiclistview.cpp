/*
 * Selects the playlist row of ListFamily; ListView does the work.
 */
#include "musiclistview.h"

MusicListView::MusicListView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : ListView(ListFamily::Playlist, url, hide, parent, flags)
{
}
