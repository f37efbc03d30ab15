#include "singerlistview.h"

#include "sitepageparse.h"

SingerListView::SingerListView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : ListView(ListFamily::Singer, url, hide, parent, flags)
{
}

void SingerListView::beginWork()
{
    connect(this, &TaskView::htmlPicked, this, &SingerListView::onHtmlPicked);
    ListView::beginWork();
}

void SingerListView::catalogPageLoaded()
{
    // The singer page's own load (the view has asked for no page yet): its
    // HTML holds the title. Ask once; a later load of the same page goes on.
    if (m_titleAsked) {
        markPageLoaded();
        return;
    }
    m_titleAsked = true;
    if (!pickHtml())
        markPageLoaded();
}

void SingerListView::onHtmlPicked(QString strHtml)
{
    if (!isWorking())
        return;
    // A large page takes long to parse: read it on a worker thread.
    readPageTitleOffThread(this, strHtml, [this](PageTitle title) {
        if (!isWorking())
            return;
        catalog.setUrl(startUrl());
        applyPageTitle(catalog, title);
        markPageLoaded();
    });
}
