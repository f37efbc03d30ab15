#pragma once

#include "listview.h"

// The songs of an album page.
class AlbumListView : public ListView
{
    Q_OBJECT

public:
    AlbumListView(const QString &url, bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
