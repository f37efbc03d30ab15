#pragma once

#include "listview.h"

// The songs of a singer's page. The singer page asks for the first page of
// the list itself; the view takes that answer, reads the singer's name from
// the page (".name_out") and asks for the pages after it.
class SingerListView : public ListView
{
    Q_OBJECT

public:
    SingerListView(const QString &url, bool hide, QWidget *parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    void onHtmlPicked(QString strHtml);

protected:
    void beginWork() override;
    void catalogPageLoaded() override;

private:
    bool m_titleAsked = false;
};
