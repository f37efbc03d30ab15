#include "catalogtask.h"

#include "albumlistview.h"
#include "hiddenbrowser.h"
#include "jsonnumbers.h"
#include "logprefix.h"
#include "musiclistview.h"
#include "playlistkeeper.h"
#include "ranklistview.h"
#include "singerlistview.h"

CatalogTask::CatalogTask(QObject *parent)
    : BaseTask(parent)
{
    TaskType = CatalogTaskType;
}

CatalogTask::~CatalogTask()
{
    discardView(this, listView);
}

ListView *CatalogTask::createListView(const QString &url)
{
    const auto has = [&url](const char *path) { return url.indexOf(QLatin1String(path)) > 0; };
    if (has("/playlist_detail/"))
        return new MusicListView(url, true, nullptr, Qt::Tool);
    if (has("/singer_detail/"))
        return new SingerListView(url, true, nullptr, Qt::Tool);
    if (has("/album_detail/"))
        return new AlbumListView(url, true, nullptr, Qt::Tool);
    if (has("/rankList"))
        return new RankListView(url.left(url.lastIndexOf(QLatin1Char('/'))), true, nullptr, Qt::Tool);
    return nullptr;
}

int CatalogTask::start()
{
    logPrefix(qInfo(), this) << "开始解析, url=" << Url;
    discardView(this, listView);
    listView = createListView(Url);
    if (!listView) {
        // Nothing to read on such a page: end now, for good.
        BaseTask::start();
        logPrefix(qInfo(), this) << "不是歌单、专辑、歌手或排行榜页面，url=" << Url;
        resultCode = 3;
        resultMessage = QStringLiteral("结束，不是歌单、专辑、歌手或排行榜的地址。");
        return stop();
    }
    if (listView->family().kind == ListFamily::Rank) {
        // The rank list's id and title; its songs are listed anew from the
        // first page (a run again adds only the songs that are new).
        CatalogInfo seed = catalog;
        seed.articles.clear();
        seed.ArtCount = 0;
        listView->catalog.assign(seed);
    }
    connect(listView, &TaskView::taskStart, this, &CatalogTask::onViewTaskStart);
    connect(listView, &TaskView::taskEnd, this, &CatalogTask::onViewTaskEnd);
    parkOffscreen(listView);
    return BaseTask::start();
}

void CatalogTask::onViewTaskStart()
{
    takeResultEndOnFailure(listView);
}

void CatalogTask::onViewTaskEnd()
{
    // A list that ended short is a failure, but the songs it read are kept
    // (and downloaded); the next run reads the list again.
    takeResult(listView);
    catalog.mergeFrom(listView->catalog);
    stop();
}

int CatalogTask::stop()
{
    logPrefix(qInfo(), this) << "结束解析, url=" << Url;
    catalog.renumber();
    if (listView) {
        disconnect(listView, nullptr, this, nullptr);
        listView->close();
    }
    // The song list is known: the playlist lists the songs that have their
    // files already (from an earlier run), the others as they complete.
    if (TaskState == Running && !catalog.articles.isEmpty()) {
        QString error;
        if (!PlaylistKeeper::instance()->catalogListed(catalog, &error))
            logPrefix(qInfo(), this) << "播放列表无法写入，url=" << catalog.Url << "，" << error;
    }
    return BaseTask::stop();
}

void CatalogTask::save(QJsonObject &object) const
{
    BaseTask::save(object);
    catalog.save(object);
    object.insert(QStringLiteral("Url"), Url);
    object.insert(QStringLiteral("pageType"), pageType);
}

int CatalogTask::load(const QJsonObject &object)
{
    const int result = BaseTask::load(object);
    catalog.load(object);
    Url = object.value(QStringLiteral("Url")).toString();
    pageType = jsonInt32(object.value(QStringLiteral("pageType")));
    TaskInfo = QStringLiteral("，课程=%1").arg(catalog.Url);
    // Its song tasks come back from the cache as well: a song that completes
    // then writes the playlist of the whole catalog.
    if (!catalog.articles.isEmpty())
        PlaylistKeeper::instance()->catalogRestored(catalog);
    return result;
}
