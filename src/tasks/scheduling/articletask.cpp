#include "articletask.h"

#include "cfg.h"
#include "downview.h"
#include "hiddenbrowser.h"
#include "logprefix.h"
#include "downloadarchive.h"
#include "musicdetailview.h"
#include "playlistkeeper.h"
#include "savedsong.h"
#include "songfilechooser.h"
#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

const CfgMain &settings()
{
    static const CfgMain defaults;
    const Cfg *cfg = Cfg::instance();
    return cfg ? cfg->main : defaults;
}

const QString kExists = QStringLiteral("跳过。文件已经存在。");
// How often a song whose name another download holds asks again.
constexpr int kWaitMs = 300;

} // namespace

ArticleTask::ArticleTask(QObject *parent)
    : BaseTask(parent)
{
    TaskType = SongTask;
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setInterval(kWaitMs);
    connect(&m_waitTimer, &QTimer::timeout, this, &ArticleTask::startDownloadIntoChosenFile);
}

ArticleTask::~ArticleTask()
{
    releaseClaim();
    deleteViews();
}

void ArticleTask::setArticle(const ArticleInfo &song)
{
    article.assign(song);
    updateTaskInfo();
}

void ArticleTask::updateTaskInfo()
{
    TaskInfo = QStringLiteral("，课程=%1，章节=%2").arg(article.CatalogUrl, article.Url);
}

void ArticleTask::deleteViews()
{
    // A view may still be inside one of its own functions (its end is what
    // brought the task here): it is closed now and goes from the event loop.
    for (TaskView *view : {static_cast<TaskView *>(detailView), static_cast<TaskView *>(downView)})
        discardView(this, view);
    detailView = nullptr;
    downView = nullptr;
}

int ArticleTask::skip(const char *logText, int code, const QString &message)
{
    BaseTask::start();
    logPrefix(qInfo(), this) << logText << article.Url;
    resultCode = code;
    resultMessage = message;
    if (code == 2)
        updatePlaylist();
    return stop();
}

int ArticleTask::start()
{
    logPrefix(qInfo(), this) << "开始, url=" << article.Url;
    if (article.NotListen)
        return skip("音乐禁止在PC端播放，url=", 1, QStringLiteral("音乐禁止在PC端播放。"));
    if (settings().DownExistFile <= 0) {
        // The extension may not be known yet: the check is made again once
        // it is.
        const SongFileChooser::Choice choice = SongFileChooser::choose(*DownloadArchive::instance(), archiveId(),
                                                                       article.relativeFilePath(),
                                                                       settings().effectiveSavePath(), false, nullptr);
        if (choice.action == SongFileChooser::Skip)
            return skip("跳过已经存在的文件，url=", 2, kExists);
    }

    deleteViews();
    detailView = new MusicDetailView(article.Url, true, nullptr, Qt::Tool);
    connect(detailView, &TaskView::taskStart, this, &ArticleTask::onViewTaskStart);
    connect(detailView, &TaskView::taskEnd, this, &ArticleTask::onViewTaskEnd);
    detailView->article.assign(article);
    // A song known by its page alone (given on the command line) takes its
    // title and singer from the page.
    detailView->readNames = article.Title.isEmpty() && article.Singer.isEmpty();
    parkOffscreen(detailView);

    downView = new DownView(QString(), true, nullptr, Qt::Tool);
    connect(downView, &TaskView::taskStart, this, &ArticleTask::onDownTaskStart);
    connect(downView, &TaskView::taskEnd, this, &ArticleTask::onDownTaskEnd);
    connect(downView, &DownView::downloadProgress, this,
            [this](qint64 received, qint64 total) { emit taskProgress(item, received, total); });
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
    startDownloadIntoChosenFile();
}

QString ArticleTask::archiveId() const
{
    return SavedSong::archiveIdOf(article);
}

QString ArticleTask::localFilePath() const
{
    return SavedSong::localFilePathOf(article, QDir::cleanPath(settings().effectiveSavePath()));
}

void ArticleTask::startDownloadIntoChosenFile()
{
    if (!downView || !downView->isWorking())
        return;
    DownloadArchive *archive = DownloadArchive::instance();
    const QString saveFolder = settings().effectiveSavePath();
    releaseClaim();
    const SongFileChooser::Choice choice = SongFileChooser::choose(
        *archive, archiveId(), article.relativeFilePath(), saveFolder, settings().DownExistFile > 0, &m_claim);
    if (choice.action == SongFileChooser::Wait) {
        // Another download of this song (perhaps in another program) is
        // writing the name: once it has ended, its file is this song's.
        if (!m_waitLogged)
            logPrefix(qInfo(), this) << "同名文件正在由另一个下载写入，等待，url=" << article.Url << "，文件=" << choice.path;
        m_waitLogged = true;
        m_waitTimer.start();
        return;
    }
    if (choice.action == SongFileChooser::Skip) {
        logPrefix(qInfo(), this) << "跳过已经存在的文件，url=" << article.Url << "，文件=" << choice.path;
        resultCode = 2;
        resultMessage = kExists;
        updatePlaylist();
        stop();
        return;
    }
    if (choice.action == SongFileChooser::Refuse) {
        resultCode = -1;
        resultMessage = choice.error.isEmpty() ? QStringLiteral("存储错误，同名的文件太多，没有可用的文件名。")
                                               : choice.error;
        stop();
        return;
    }
    m_claimedPath = choice.path;
    m_renamed = choice.renamed;
    if (m_renamed)
        logPrefix(qInfo(), this) << "同名文件属于另一首歌曲，另存为，url=" << article.Url << "，文件=" << choice.path;
    downView->targetPath = QDir::toNativeSeparators(joinPath(saveFolder, QDir::toNativeSeparators(choice.path)));
    // The claim made its ".temp": the download writes into that one.
    downView->tempClaimed = true;
    // A download that cannot start ends its view, and so the task.
    downView->startAudioDownload();
}

void ArticleTask::recordDownload()
{
    DownloadArchive::Entry entry;
    entry.id = archiveId();
    entry.catalog = article.CatalogUrl;
    entry.path = m_claimedPath;
    entry.size = QFileInfo(downView->savedFilePath()).size();
    entry.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (!DownloadArchive::instance()->add(entry))
        logPrefix(qInfo(), this) << "下载记录无法写入，文件=" << DownloadArchive::instance()->filePath();
    if (m_renamed) {
        resultMessage += QStringLiteral("同名文件属于另一首歌曲，另存为“%1”。")
                             .arg(m_claimedPath.section(QLatin1Char('/'), -1));
    }
}

void ArticleTask::updatePlaylist()
{
    // The song has its file whatever becomes of the playlist.
    QString error;
    if (!PlaylistKeeper::instance()->songSaved(article, &error))
        logPrefix(qInfo(), this) << "播放列表无法写入，url=" << article.CatalogUrl << "，" << error;
}

void ArticleTask::releaseClaim()
{
    m_claim.release();
    m_claimedPath.clear();
}

void ArticleTask::onDownTaskStart()
{
    takeResultEndOnFailure(downView);
}

void ArticleTask::onDownTaskEnd()
{
    takeResult(downView);
    if (resultCode == 0 && !m_claimedPath.isEmpty()) {
        recordDownload();
        updatePlaylist();
    }
    stop();
}

int ArticleTask::stop()
{
    logPrefix(qInfo(), this) << "结束, url=" << article.Url;
    m_waitTimer.stop();
    m_waitLogged = false;
    // The views of a run that has ended go: a list of thousands of songs
    // keeps none of them (each holds a widget and its browser's objects).
    if (detailView) {
        disconnect(detailView, nullptr, this, nullptr);
        // An ended song page view is still emptying the site's play list:
        // it goes once that is done and its browser has closed.
        detailView->setAttribute(Qt::WA_DeleteOnClose);
        detailView->closeAfterCleanUp();
        detailView = nullptr;
    }
    discardView(this, downView);
    downView = nullptr;
    releaseClaim();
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
    updateTaskInfo();
    return result;
}
