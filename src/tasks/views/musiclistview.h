#pragma once

#include "listview.h"

// The songs of a playlist page.
class MusicListView : public ListView
{
    Q_OBJECT

public:
    MusicListView(const QString &url, bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
