#pragma once

#include "listview.h"

// The songs of one rank list, read from the rank list page; the catalog (id
// and title of the list) comes from the task.
class RankListView : public ListView
{
    Q_OBJECT

public:
    RankListView(const QString &url, bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
