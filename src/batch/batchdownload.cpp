#include "batchdownload.h"

#include "articleinfo.h"
#include "articletask.h"
#include "basetask.h"
#include "batchrow.h"
#include "cataloginfo.h"
#include "catalogtask.h"
#include "cfg.h"
#include "pagetype.h"
#include "savedsong.h"
#include "siteurl.h"
#include "taskrow.h"
#include "taskscheduler.h"
#include "utils.h"

#include <QDir>
#include <QUrl>

namespace {

// Terminal control: back to the line's start, and erase to its end.
const char kClearLine[] = "\r\x1b[K";

// The host and port an address names, as the site's host setting is written.
QString hostOf(const QUrl &url)
{
    QString host = url.host().toLower();
    if (url.port() != -1)
        host += QLatin1Char(':') + QString::number(url.port());
    return host;
}

// The song id of a song page: the path segment after "/play_detail/".
QString songIdOf(const QUrl &url)
{
    static const QLatin1String marker("/play_detail/");
    const QString path = url.path();
    const int at = path.indexOf(marker);
    if (at < 0)
        return QString();
    return path.mid(at + marker.size()).section(QLatin1Char('/'), 0, 0);
}

} // namespace

BatchDownload::BatchDownload(FILE *out, bool terminal, QObject *parent)
    : QObject(parent)
    , m_out(out)
    , m_terminal(terminal)
    , m_scheduler(std::make_unique<TaskScheduler>(&m_rows))
{
    m_clock.start();
    // No power-off at the end of a run from a command.
    m_scheduler->setPowerOffAllowed(false);
    // --max-task songs at once, whatever ends.
    m_scheduler->setKeepsFull(true);
    TaskScheduler *scheduler = m_scheduler.get();
    connect(scheduler, &TaskScheduler::taskStarted, this, &BatchDownload::onTaskStarted);
    connect(scheduler, &TaskScheduler::taskEnded, this, &BatchDownload::onTaskEnded);
    connect(scheduler, &TaskScheduler::taskProgressed, this, &BatchDownload::onTaskProgressed);
    connect(scheduler, &TaskScheduler::listCameToRest, this, [this] { finish(false); });
    m_progressTimer.setInterval(500);
    connect(&m_progressTimer, &QTimer::timeout, this, &BatchDownload::drawProgress);
}

BatchDownload::~BatchDownload()
{
    // The rows (and their tasks) go before the scheduler, with its signals
    // silenced.
    m_scheduler->blockSignals(true);
    m_scheduler->deleteAllTasks();
}

void BatchDownload::setRetryDelay(int firstMs)
{
    m_scheduler->setRetryDelay(firstMs);
}

bool BatchDownload::checkAddresses(const QStringList &addresses, QString *error)
{
    const QString site = siteHost().toLower();
    for (const QString &address : addresses) {
        if (hostOf(QUrl(address)) != site || pageTypeOfUrl(address) == OtherPage) {
            if (error)
                *error = QStringLiteral("不是音乐网站 %1 的歌单、专辑、歌手、排行榜或歌曲页面：%2").arg(site, address);
            return false;
        }
    }
    return true;
}

bool BatchDownload::start(const QStringList &addresses, QString *error)
{
    if (!checkAddresses(addresses, error))
        return false;
    const Cfg *cfg = Cfg::instance();
    m_saveFolder = QDir::cleanPath(cfg ? cfg->main.effectiveSavePath() : CfgMain().effectiveSavePath());
    for (const QString &address : addresses) {
        if (pageTypeOfUrl(address) == CatalogPage) {
            // A single rank list brings its id along, as the window's tasks do.
            const QString rankId = rankListIdOfUrl(address);
            CatalogInfo rankList;
            rankList.Id = rankId;
            rankList.Url = address;
            m_scheduler->addCatalogTask(address, CatalogPage, rankId.isEmpty() ? nullptr : &rankList);
        } else {
            ArticleInfo song;
            song.Url = address;
            song.Id = songIdOf(QUrl(address));
            // Only the page is known: the song task reads the title and
            // singer from it (the file is named after the id without them).
            m_scheduler->addSongTask(song, nullptr);
        }
    }
    // The catalogs have started; songs given alone fill what is left.
    for (int i = 0; i < TaskScheduler::maxTasks(); ++i) {
        if (m_scheduler->startNextTask() != 0)
            break;
    }
    if (m_terminal && !m_quiet) {
        drawProgress();
        m_progressTimer.start();
    }
    return true;
}

void BatchDownload::interrupt()
{
    if (isFinished())
        return;
    finish(true);
}

QString BatchDownload::songLine(const TaskRow *song, const QString &saveFolder)
{
    const auto *task = song ? qobject_cast<const ArticleTask *>(song->task) : nullptr;
    if (!task)
        return QString();
    QString result = QStringLiteral("失败");
    if (task->resultCode == 0)
        result = QStringLiteral("完成");
    else if (task->resultCode > 0)
        result = QStringLiteral("跳过");
    QString where = task->article.Url;
    if (task->resultCode >= 0) {
        const QString path = SavedSong::localFilePathOf(task->article, saveFolder);
        if (!path.isEmpty())
            where = QDir(saveFolder).relativeFilePath(path);
    }
    const QString message = task->resultMessage.simplified();
    return message.isEmpty() ? QStringLiteral("%1\t%2").arg(result, where)
                             : QStringLiteral("%1\t%2\t%3").arg(result, where, message);
}

QString BatchDownload::catalogLine(const TaskRow *catalog)
{
    const auto *task = catalog ? qobject_cast<const CatalogTask *>(catalog->task) : nullptr;
    if (!task)
        return QString();
    return QStringLiteral("失败\t%1\t%2").arg(task->Url, task->resultMessage.simplified());
}

void BatchDownload::onTaskStarted(TaskRow *row)
{
    m_awaitingRestart.remove(row);
    if (row->isSongRow())
        m_totals.started(row);
}

void BatchDownload::onTaskEnded(TaskRow *row)
{
    // The summary is the last line.
    if (isFinished())
        return;
    if (row->isSongRow())
        m_totals.ended(row, row->task && row->task->resultCode == 0);
    if (!row->isFinished())
        return;
    // A song or catalog is told once, at its last end: a failure that will
    // be restarted is no failure yet.
    if (m_scheduler->willRestart(row)) {
        m_awaitingRestart.insert(row);
        qInfo().noquote() << QStringLiteral("重试 %1/%2：%3")
                                 .arg(row->restartsDone + 1)
                                 .arg(TaskScheduler::maxRetries())
                                 .arg(row->registerId());
        return;
    }
    if (row->isSongRow()) {
        if (!m_quiet || row->isFailed())
            write(songLine(row, m_saveFolder));
    } else if (row->isCatalogRow() && row->isFailed()) {
        write(catalogLine(row));
    }
}

void BatchDownload::onTaskProgressed(TaskRow *row, qint64 received, qint64 total)
{
    m_totals.progress(row, received, total, m_clock.elapsed());
}

void BatchDownload::finish(bool interrupted)
{
    if (isFinished())
        return;
    m_progressTimer.stop();
    // The summary counts the songs as they stand now; an interrupted run's
    // tasks stop after that, and what ends then is not reported.
    bool failed = interrupted;
    const QList<TaskRow *> rows = m_rows.allRows();
    for (const TaskRow *row : rows) {
        failed = failed || row->isFailed() || !row->isFinished();
        // Failures that waited for a restart end here: their lines come
        // first.
        if (m_awaitingRestart.contains(row))
            write(row->isCatalogRow() ? catalogLine(row) : songLine(row, m_saveFolder));
    }
    m_awaitingRestart.clear();
    const QString summary = summaryText(interrupted);
    if (interrupted) {
        m_scheduler->blockSignals(true);
        m_scheduler->deleteAllTasks();
    }
    write(summary);
    m_exitCode = failed ? 1 : 0;
    emit finished(m_exitCode);
}

QString BatchDownload::summaryText(bool interrupted) const
{
    const TaskScheduler::SongTally tally = m_scheduler->songTally();
    QString text = QStringLiteral("%1：歌曲 %2 首，完成 %3 首，失败 %4 首")
                       .arg(interrupted ? QStringLiteral("中断") : QStringLiteral("结束"))
                       .arg(tally.total)
                       .arg(tally.done)
                       .arg(tally.failed);
    // Songs the site does not let a computer play: no file, no failure.
    if (tally.barred > 0)
        text += QStringLiteral("，不能下载 %1 首").arg(tally.barred);
    const int unfinished = tally.total - tally.done - tally.failed - tally.barred;
    if (unfinished > 0)
        text += QStringLiteral("，未完成 %1 首").arg(unfinished);
    // The songs of a catalog still being read are not known yet: the
    // catalog is named instead.
    int unread = 0;
    for (int i = 0; i < m_rows.topRowCount(); ++i) {
        const TaskRow *row = m_rows.topRow(i);
        unread += row && row->isCatalogRow() && !row->isFinished();
    }
    if (unread > 0)
        text += QStringLiteral("，列表未读完 %1 个").arg(unread);
    text += QStringLiteral("，接收 %1。").arg(byteText(m_totals.receivedBytes()));
    return text;
}

QString BatchDownload::progressText() const
{
    const TaskScheduler::SongTally tally = m_scheduler->songTally();
    const int waitingForRestart = m_awaitingRestart.size();
    QString text = QStringLiteral("歌曲 %1/%2，失败 %3")
                       .arg(tally.done)
                       .arg(tally.total)
                       .arg(qMax(0, tally.failed - waitingForRestart));
    if (waitingForRestart > 0)
        text += QStringLiteral("，等待重试 %1").arg(waitingForRestart);
    const qint64 speed = m_totals.bytesPerSecond(m_clock.elapsed());
    if (speed >= 0)
        text += QStringLiteral("，速度 %1").arg(speedText(speed));
    return text;
}

void BatchDownload::drawProgress()
{
    const QByteArray line = kClearLine + progressText().toUtf8();
    std::fputs(line.constData(), m_out);
    std::fflush(m_out);
    m_progressShown = true;
}

void BatchDownload::write(const QString &line)
{
    if (m_progressShown) {
        std::fputs(kClearLine, m_out);
        m_progressShown = false;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fputs(bytes.constData(), m_out);
    std::fflush(m_out);
    if (m_progressTimer.isActive())
        drawProgress();
}
