/*
 * Runs one song through two parked browser views: the first opens the song's page to complete the
 * article, the second downloads the audio. start() either ends at once through skip() or builds
 * and wires both views before the base task starts. When the page view ends, its article is merged
 * into the task's own and handed to the download view, whose end stops the task.
 */
#include "articletask.h"

#include "cfg.h"
#include "downview.h"
#include "hiddenbrowser.h"
#include "logprefix.h"
#include "musicdetailview.h"

#include <QFileInfo>

ArticleTask::ArticleTask(QObject *parent)
    : BaseTask(parent)
{
    TaskType = SongTask;
}

ArticleTask::~ArticleTask()
{
    deleteViews();
}

void ArticleTask::setArticle(const ArticleInfo &song)
{
    article.assign(song);
    updateTaskInfo();
}

void ArticleTask::updateTaskInfo()
{
    // The two-argument arg() fills both places in one pass, so a "%20" inside the first address is
    // not taken for a placeholder.
    TaskInfo = QStringLiteral("，课程=%1，章节=%2").arg(article.CatalogUrl, article.Url);
}

void ArticleTask::deleteViews()
{
    delete detailView;
    detailView = nullptr;
    delete downView;
    downView = nullptr;
}

// Goes through start and stop like a song that ran. The codes passed here are positive, which
// keeps them apart from the negative ones that onViewTaskEnd() treats as failure.
int ArticleTask::skip(const char *logText, int code, const QString &message)
{
    BaseTask::start();
    logPrefix(qInfo(), this) << logText << article.Url;
    resultCode = code;
    resultMessage = message;
    return stop();
}

int ArticleTask::start()
{
    logPrefix(qInfo(), this) << "开始, url=" << article.Url;
    if (article.NotListen)
        return skip("音乐禁止在PC端播放，url=", 1, QStringLiteral("音乐禁止在PC端播放。"));
    const Cfg *cfg = Cfg::instance();
    const CfgMain settings = cfg ? cfg->main : CfgMain();
    if (settings.DownExistFile <= 0 && QFileInfo::exists(article.audioFilePath(settings.effectiveSavePath())))
        return skip("跳过已经存在的文件，url=", 2, QStringLiteral("跳过。文件已经存在。"));

    // stop() closes the views but keeps the pointers, so those of an earlier run are deleted here.
    deleteViews();
    detailView = new MusicDetailView(article.Url, true, nullptr, Qt::Tool);
    connect(detailView, &TaskView::taskStart, this, &ArticleTask::onViewTaskStart);
    connect(detailView, &TaskView::taskEnd, this, &ArticleTask::onViewTaskEnd);
    detailView->article.assign(article);
    parkOffscreen(detailView);

    downView = new DownView(QString(), true, nullptr, Qt::Tool);
    connect(downView, &TaskView::taskStart, this, &ArticleTask::onDownTaskStart);
    connect(downView, &TaskView::taskEnd, this, &ArticleTask::onDownTaskEnd);
    connect(downView, &DownView::downloadProgress, this,
            [this](qint64 received, qint64 total) { emit taskProgress(item, received, total); });
    // A first copy only: onViewTaskEnd() assigns the article again once the page's details are
    // merged.
    downView->article.assign(article);
    parkOffscreen(downView);

    return BaseTask::start();
}

void ArticleTask::onViewTaskStart()
{
    takeResultEndOnFailure(detailView);
}

void ArticleTask::onViewTaskEnd()
{
    takeResult(detailView);
    if (resultCode < 0) {
        stop();
        return;
    }
    article.mergeFrom(detailView->article);
    downView->article.assign(article);
    downView->startAudioDownload();
}

void ArticleTask::onDownTaskStart()
{
    takeResultEndOnFailure(downView);
}

void ArticleTask::onDownTaskEnd()
{
    takeResult(downView);
    stop();
}

int ArticleTask::stop()
{
    logPrefix(qInfo(), this) << "结束, url=" << article.Url;
    if (detailView) {
        // Disconnecting comes first, so that a signal sent while closing cannot enter this task
        // again. The view is not deleted here because stop() can run inside one of its own
        // signals.
        disconnect(detailView, nullptr, this, nullptr);
        // An ended song page view is still emptying the site's play list:
        // let that finish before its browser goes.
        detailView->closeAfterCleanUp();
    }
    if (downView) {
        disconnect(downView, nullptr, this, nullptr);
        downView->close();
    }
    return BaseTask::stop();
}

void ArticleTask::save(QJsonObject &object) const
{
    BaseTask::save(object);
    article.save(object);
}

int ArticleTask::load(const QJsonObject &object)
{
    const int result = BaseTask::load(object);
    article.load(object);
    // TaskInfo is built from the article's addresses, so it must follow article.load().
    updateTaskInfo();
    return result;
}
