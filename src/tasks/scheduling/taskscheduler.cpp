#include "taskscheduler.h"

#include "articletask.h"
#include "catalogtask.h"
#include "cfg.h"
#include "createtask.h"
#include "schedulerclock.h"
#include "taskidregister.h"
#include "taskrow.h"
#include "taskrowtree.h"
#include "utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace {

// The children of a row, or the top-level rows for none.
struct Children
{
    const TaskRowTree *rows;
    TaskRow *parent;
    int count() const { return parent ? parent->childRowCount() : rows->topRowCount(); }
    TaskRow *at(int index) const { return parent ? parent->childRow(index) : rows->topRow(index); }
};

using RowTest = std::function<bool(const TaskRow *)>;

// Depth first, pre-order: the first waiting row below parent that may start
// now (a waiting row that may not is passed over). The rows before the
// parent's scan mark are known to be neither waiting nor parents; the mark
// moves past those found so, so that a long list is not walked again from
// its start for every song.
TaskRow *firstWaitingBelow(TaskRow *parent, const RowTest &mayStart)
{
    for (int i = parent->waitingScanFrom; i < parent->childRowCount(); ++i) {
        TaskRow *child = parent->childRow(i);
        if (child && child->isWaiting()) {
            if (mayStart(child))
                return child;
            continue;
        }
        if (!child || child->childRowCount() == 0) {
            if (i == parent->waitingScanFrom)
                ++parent->waitingScanFrom;
            continue;
        }
        if (TaskRow *below = firstWaitingBelow(child, mayStart))
            return below;
    }
    return nullptr;
}

bool hasRunningBelow(const TaskRow *parent)
{
    for (int i = 0; i < parent->childRowCount(); ++i) {
        const TaskRow *child = parent->childRow(i);
        if (child && (child->isRunning() || hasRunningBelow(child)))
            return true;
    }
    return false;
}

// What the retry search asks of a failed row besides its run loop.
struct RetryRule
{
    int maxRetries = 0;
    std::function<qint64(const TaskRow *)> waitLeftMs; // 0 or less: due
    RowTest mayStart;                                  // false: passed over for now
};

// One walk of the retry search: the first failed, ended row with restarts
// left that has waited long enough and whose run loop is at most the level;
// rows that are such candidates otherwise are not looked into. *lowest
// becomes the least run loop of the candidates passed, *soonest the least
// wait of the failed rows with restarts left that are not due yet.
TaskRow *retryWalk(const Children &children, int level, const RetryRule &rule, qint64 *lowest, qint64 *soonest)
{
    for (int i = 0; i < children.count(); ++i) {
        TaskRow *row = children.at(i);
        if (!row)
            continue;
        if (row->isFailed() && row->isFinished() && row->restartsDone < rule.maxRetries) {
            const qint64 wait = rule.waitLeftMs(row);
            if (wait <= 0 && !rule.mayStart(row)) {
                // Its song is being downloaded by another row, whose end
                // books the next start.
                continue;
            }
            if (wait <= 0) {
                if (row->runLoop() <= level)
                    return row;
                *lowest = qMin<qint64>(*lowest, row->runLoop());
                continue;
            }
            *soonest = qMin(*soonest, wait);
        }
        if (TaskRow *found = retryWalk({children.rows, row}, level, rule, lowest, soonest))
            return found;
    }
    return nullptr;
}

void stopRunningRows(const Children &children)
{
    for (int i = 0; i < children.count(); ++i) {
        TaskRow *row = children.at(i);
        if (!row)
            continue;
        if (row->isRunning())
            row->stopTask();
        stopRunningRows({children.rows, row});
    }
}

// The key under which the cache keeps the restarts a failed row was given.
const QString kRestartsKey = QStringLiteral("Restarts");

// The row's own object in the cache, without its children.
QJsonObject rowObject(const TaskRow *row, int maxRetries)
{
    QJsonObject object;
    if (row->task) {
        row->task->save(object);
        if (row->restartsDone > 0)
            object.insert(kRestartsKey, row->restartsDone);
        // A failure without restarts left stays one after a restart of the
        // program, until the user starts it again; other failures come back
        // waiting.
        if (row->isFailed() && row->isFinished() && row->restartsDone >= maxRetries)
            object.insert(QStringLiteral("TaskState"), int(BaseTask::Ended));
    }
    return object;
}

void forSubtree(TaskRow *row, const std::function<void(TaskRow *)> &each)
{
    each(row);
    for (int i = 0; i < row->childRowCount(); ++i) {
        if (TaskRow *child = row->childRow(i))
            forSubtree(child, each);
    }
}

void makeFolderOf(const QString &path)
{
    const QString folder = dirOfPath(path);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

TaskRow::Counted countOf(const TaskRow *song)
{
    if (!song->isFinished())
        return TaskRow::NotCounted;
    if (song->isFailed())
        return TaskRow::CountedFailed;
    return song->isBarred() ? TaskRow::CountedBarred : TaskRow::CountedDone;
}

} // namespace

TaskScheduler::TaskScheduler(TaskRowTree *rows, QObject *parent)
    : QObject(parent)
    , m_rows(rows)
    , m_runner([](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    })
    , m_ownClock(new SchedulerClock(this))
    , m_clock(m_ownClock)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(1000);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (!m_cachePath.isEmpty())
            flushTaskCache();
    });
    connect(&m_compaction, &QFutureWatcher<qint64>::finished, this, [this] {
        // A report of a compaction that was waited for may come after the
        // next one started: that one is not waited for here.
        if (m_compaction.isFinished())
            finishCompaction();
    });
}

TaskScheduler::~TaskScheduler()
{
    m_saveTimer.stop();
    waitForCompaction();
    m_clock->cancel();
}

void TaskScheduler::setClock(SchedulerClock *clock)
{
    m_clock->cancel();
    m_clock = clock ? clock : m_ownClock;
}

void TaskScheduler::setTaskMakers(const CatalogTaskMaker &catalogMaker, const SongTaskMaker &songMaker)
{
    m_catalogMaker = catalogMaker;
    m_songMaker = songMaker;
}

void TaskScheduler::connectTask(BaseTask *task)
{
    if (!task)
        return;
    // The task's row is looked up at each report: a row restored or moved
    // keeps its task, and a task whose row is gone reports to no one.
    connect(task, &BaseTask::taskStart, this, [this, task] {
        if (task->row)
            onTaskStart(task->row);
    });
    connect(task, &BaseTask::taskEnd, this, [this, task] {
        if (task->row)
            onTaskEnd(task->row);
    });
    if (auto *song = qobject_cast<ArticleTask *>(task)) {
        connect(song, &ArticleTask::taskProgress, this, [this, song](TaskTreeWidgetItem *, qint64 received, qint64 total) {
            if (song->row)
                onTaskProgress(song->row, received, total);
        });
    }
}

void TaskScheduler::adoptRow(TaskRow *row, TaskRow *parent)
{
    m_rows->appendRow(row, parent);
    const std::function<void(TaskRow *)> connectAll = [&](TaskRow *each) {
        connectTask(each->task);
        for (int i = 0; i < each->childRowCount(); ++i) {
            if (TaskRow *child = each->childRow(i))
                connectAll(child);
        }
    };
    connectAll(row);
    if (!m_loading)
        rowAdded(row);
    emit rowsChanged();
}

void TaskScheduler::setSequenceStopped(bool stopped)
{
    if (sequenceStopped == stopped)
        return;
    sequenceStopped = stopped;
    listChanged();
}

int TaskScheduler::addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog)
{
    registerTaskId(url);
    CatalogTask *task = m_catalogMaker ? m_catalogMaker() : new CatalogTask;
    task->Url = url;
    task->pageType = pageType;
    if (catalog)
        task->catalog.assign(*catalog);
    TaskRow *row = m_rows->createRow();
    row->showNewCatalogColumns(m_rows->topRowCount() + 1, url);
    row->setTask(task);
    adoptRow(row, nullptr);
    return task->start();
}

int TaskScheduler::addSongTask(const ArticleInfo &song, TaskRow *parent)
{
    registerTaskId(song.Url);
    ArticleTask *task = m_songMaker ? m_songMaker() : new ArticleTask;
    task->setArticle(song);
    task->TaskId = song.Url;
    TaskRow *row = m_rows->createRow();
    row->setTask(task);
    row->showNewSongColumns();
    adoptRow(row, parent);
    return 0;
}

void TaskScheduler::onTaskStart(TaskRow *row)
{
    ++runningCount;
    row->showTaskStarted();
    recountSong(row);
    m_restDue = true;
    if (row->isSongRow()) {
        ++m_runningSongs;
        ++m_runningSongKeys[songKeyOf(row)];
        if (TaskRow *catalogRow = row->parentRow())
            catalogRow->restTold = false;
    }
    rowChanged(row);
    emit taskStarted(row);
}

void TaskScheduler::onTaskEnd(TaskRow *row)
{
    --runningCount;
    if (row->isFailed())
        row->failedAtMs = m_clock->nowMs();
    row->showTaskEnded();
    recountSong(row);
    if (row->isSongRow()) {
        m_runningSongs = qMax(0, m_runningSongs - 1);
        const QString key = songKeyOf(row);
        auto running = m_runningSongKeys.find(key);
        if (running != m_runningSongKeys.end() && --running.value() <= 0)
            m_runningSongKeys.erase(running);
    }
    rowChanged(row);
    emit taskEnded(row);
    if (row->isSongRow())
        checkCatalogRest(row);
    if (sequenceStopped)
        return;
    if (row->isCatalogRow())
        addSongsOf(row);
    // This runs inside the ending task (and its views): the successor starts
    // from the event loop.
    bookStart();
}

void TaskScheduler::bookStart()
{
    ++m_bookedStarts;
    if (m_startsQueued)
        return;
    m_startsQueued = true;
    QMetaObject::invokeMethod(this, &TaskScheduler::serveBookedStarts, Qt::QueuedConnection);
}

void TaskScheduler::serveBookedStarts()
{
    m_startsQueued = false;
    const int booked = m_bookedStarts;
    m_bookedStarts = 0;
    if (sequenceStopped)
        return;
    // Tasks that end at once book their successors for the next round.
    // startNextTask tells the rest when it finds the list at rest.
    const int starts = m_keepsFull ? qMax(booked, maxTasks()) : booked;
    for (int i = 0; i < starts; ++i) {
        const int answer = startNextTask(nullptr);
        if (answer == TasksFull || answer == NothingToStart || answer == RetryLater)
            return;
    }
}

bool TaskScheduler::isAtRest() const
{
    if (sequenceStopped || runningCount > 0 || m_startsQueued)
        return false;
    const int retries = maxRetries();
    bool busy = false;
    const std::function<void(const Children &)> walk = [&](const Children &children) {
        for (int i = 0; i < children.count() && !busy; ++i) {
            const TaskRow *row = children.at(i);
            if (!row)
                continue;
            if (row->isWaiting() || row->isRunning()
                || (row->isFailed() && row->isFinished() && row->restartsDone < retries)) {
                busy = true;
                return;
            }
            walk({children.rows, const_cast<TaskRow *>(row)});
        }
    };
    walk({m_rows, nullptr});
    return !busy;
}

bool TaskScheduler::willRestart(const TaskRow *row) const
{
    return row && row->isFailed() && row->isFinished() && row->restartsDone < maxRetries();
}

qint64 TaskScheduler::restartWaitLeftMs(const TaskRow *row) const
{
    const qint64 delay = retryDelayMs(row->restartsDone);
    if (delay <= 0 || row->failedAtMs < 0)
        return 0;
    return delay - (m_clock->nowMs() - row->failedAtMs);
}

qint64 TaskScheduler::msUntilRestart(const TaskRow *row) const
{
    if (sequenceStopped || !willRestart(row))
        return -1;
    return qMax<qint64>(0, restartWaitLeftMs(row));
}

int TaskScheduler::songsAwaitingRestart() const
{
    if (sequenceStopped)
        return 0;
    const int retries = maxRetries();
    int count = 0;
    const std::function<void(const Children &)> walk = [&](const Children &children) {
        for (int i = 0; i < children.count(); ++i) {
            const TaskRow *row = children.at(i);
            if (!row)
                continue;
            count += row->isSongRow() && row->isFailed() && row->isFinished() && row->restartsDone < retries;
            if (row->childRowCount() > 0)
                walk({children.rows, const_cast<TaskRow *>(row)});
        }
    };
    walk({m_rows, nullptr});
    return count;
}

void TaskScheduler::checkRest()
{
    if (m_restDue && isAtRest())
        tellRest();
}

void TaskScheduler::tellRest()
{
    m_restDue = false;
    emit listCameToRest();
    const Cfg *cfg = Cfg::instance();
    const bool allowed = m_powerOffAllowed >= 0 ? m_powerOffAllowed > 0 : cfg && cfg->main.FinishedPowerOff > 0;
    if (allowed)
        powerOff();
}

QString TaskScheduler::songKeyOf(const TaskRow *row)
{
    const auto *song = row ? qobject_cast<const ArticleTask *>(row->task) : nullptr;
    if (!song)
        return QString();
    if (!song->article.Id.isEmpty())
        return QStringLiteral("id:") + song->article.Id;
    return QStringLiteral("url:") + song->TaskId.toLower();
}

bool TaskScheduler::isSongBusy(const TaskRow *row) const
{
    if (m_runningSongKeys.isEmpty() || !row || !row->isSongRow())
        return false;
    return m_runningSongKeys.contains(songKeyOf(row));
}

void TaskScheduler::onTaskProgress(TaskRow *row, qint64 received, qint64 total)
{
    row->showDownloadProgress(received, total);
    emit taskProgressed(row, received, total);
}

void TaskScheduler::checkCatalogRest(TaskRow *song)
{
    TaskRow *catalogRow = song->parentRow();
    if (!catalogRow || !catalogRow->isCatalogRow() || catalogRow->restTold)
        return;
    // A catalog that is being read, or will be read again, is not at rest.
    if (!catalogRow->isFinished() || willRestart(catalogRow))
        return;
    if (catalogRow->songsDone + catalogRow->songsFailed + catalogRow->songsBarred < catalogRow->childRowCount())
        return;
    // Only now, with every song ended, are the failures looked at: a failed
    // song that the scheduler will restart keeps the catalog busy.
    const int retries = maxRetries();
    for (int i = 0; i < catalogRow->childRowCount(); ++i) {
        const TaskRow *child = catalogRow->childRow(i);
        if (child && child->isFailed() && child->restartsDone < retries)
            return;
    }
    catalogRow->restTold = true;
    emit catalogCameToRest(catalogRow);
}

TaskScheduler::SongTally TaskScheduler::songTally() const
{
    SongTally tally;
    for (int i = 0; i < m_rows->topRowCount(); ++i) {
        const TaskRow *row = m_rows->topRow(i);
        if (!row)
            continue;
        if (row->isCatalogRow()) {
            tally.total += row->childRowCount();
            tally.done += row->songsDone;
            tally.failed += row->songsFailed;
            tally.barred += row->songsBarred;
        } else if (row->isSongRow()) {
            // A song given on its own.
            ++tally.total;
            tally.done += countOf(row) == TaskRow::CountedDone;
            tally.failed += countOf(row) == TaskRow::CountedFailed;
            tally.barred += countOf(row) == TaskRow::CountedBarred;
        }
    }
    const int ended = tally.done + tally.failed + tally.barred;
    tally.running = qMin(m_runningSongs, tally.total - ended);
    tally.waiting = tally.total - ended - tally.running;
    return tally;
}

int TaskScheduler::retryFailedTasks()
{
    int again = 0;
    const std::function<void(const Children &)> walk = [&](const Children &children) {
        for (int i = 0; i < children.count(); ++i) {
            TaskRow *row = children.at(i);
            if (!row)
                continue;
            if (row->isFailed() && row->isFinished()) {
                row->setTaskState(BaseTask::Waiting);
                row->showStateText();
                recountSong(row);
                rowChanged(row);
                ++again;
            }
            walk({m_rows, row});
        }
    };
    walk({m_rows, nullptr});
    if (again == 0)
        return 0;
    setSequenceStopped(false);
    // Tasks that end at once book their successors themselves.
    for (int started = 0; started < maxTasks() && startNextTask(nullptr) == 0; ++started) {
    }
    checkRest();
    return again;
}

void TaskScheduler::addSongsOf(TaskRow *catalogRow)
{
    auto *task = qobject_cast<CatalogTask *>(catalogRow->task);
    if (!task)
        return;
    // A catalog read again brings the songs it already has: only the new
    // ones become rows.
    QSet<QString> present;
    for (int i = 0; i < catalogRow->childRowCount(); ++i) {
        if (TaskRow *child = catalogRow->childRow(i))
            present.insert(child->taskId().toLower());
    }
    for (const ArticleInfo &song : qAsConst(task->catalog.articles)) {
        const QString key = song.Url.toLower();
        if (present.contains(key))
            continue;
        present.insert(key);
        addSongTask(song, catalogRow);
    }
    updateSongCounts(catalogRow);
}

void TaskScheduler::updateSongCounts(TaskRow *catalogRow)
{
    if (!catalogRow->isCatalogRow() || catalogRow->childRowCount() == 0)
        return;
    catalogRow->songsDone = 0;
    catalogRow->songsFailed = 0;
    catalogRow->songsBarred = 0;
    for (int i = 0; i < catalogRow->childRowCount(); ++i) {
        TaskRow *child = catalogRow->childRow(i);
        if (!child)
            continue;
        child->counted = countOf(child);
        catalogRow->songsDone += child->counted == TaskRow::CountedDone;
        catalogRow->songsFailed += child->counted == TaskRow::CountedFailed;
        catalogRow->songsBarred += child->counted == TaskRow::CountedBarred;
    }
    catalogRow->showSongCounts(catalogRow->songsDone, catalogRow->songsFailed, catalogRow->childRowCount());
}

void TaskScheduler::recountSong(TaskRow *song)
{
    TaskRow *catalogRow = song->parentRow();
    if (!catalogRow || !catalogRow->isCatalogRow())
        return;
    const TaskRow::Counted now = countOf(song);
    if (now == song->counted)
        return;
    catalogRow->songsDone += (now == TaskRow::CountedDone) - (song->counted == TaskRow::CountedDone);
    catalogRow->songsFailed += (now == TaskRow::CountedFailed) - (song->counted == TaskRow::CountedFailed);
    catalogRow->songsBarred += (now == TaskRow::CountedBarred) - (song->counted == TaskRow::CountedBarred);
    song->counted = now;
    catalogRow->showSongCounts(catalogRow->songsDone, catalogRow->songsFailed, catalogRow->childRowCount());
}

void TaskScheduler::updateAllSongCounts()
{
    for (int i = 0; i < m_rows->topRowCount(); ++i) {
        if (TaskRow *row = m_rows->topRow(i))
            updateSongCounts(row);
    }
}

int TaskScheduler::startNextTask(TaskRow *row)
{
    if (runningCount >= maxTasks())
        return TasksFull;
    const RowTest mayStart = [this](const TaskRow *each) { return !isSongBusy(each); };
    if (row && row->isWaiting() && mayStart(row))
        return row->startTask();
    for (int i = 0; i < m_rows->topRowCount(); ++i) {
        TaskRow *top = m_rows->topRow(i);
        if (!top)
            continue;
        if (top->isWaiting() && mayStart(top))
            return top->startTask();
        if (TaskRow *below = firstWaitingBelow(top, mayStart))
            return below->startTask();
    }
    TaskRow *retry = findRetryTask();
    if (retry && retry->isFailed()) {
        ++retry->restartsDone;
        return retry->startTask();
    }
    if (armRetryTimer())
        return RetryLater;
    // Nothing waits that could start, and no failure waits for its time:
    // with nothing running either, the list is at rest.
    if (runningCount == 0 && !sequenceStopped)
        checkRest();
    return NothingToStart;
}

int TaskScheduler::maxTasks()
{
    const Cfg *cfg = Cfg::instance();
    return cfg ? cfg->main.MaxTask : CfgMain().MaxTask;
}

int TaskScheduler::maxRetries()
{
    const Cfg *cfg = Cfg::instance();
    return qMax(0, cfg ? cfg->main.MaxRetry : CfgMain().MaxRetry);
}

void TaskScheduler::setRetryDelay(int firstMs)
{
    m_retryDelayMs = qMax(0, firstMs);
}

int TaskScheduler::retryDelayMs(int restartsDone) const
{
    qint64 first = m_retryDelayMs;
    if (first < 0) {
        const Cfg *cfg = Cfg::instance();
        first = qint64(cfg ? cfg->main.RetryDelay : CfgMain().RetryDelay) * 1000;
    }
    const qint64 delay = first << qBound(0, restartsDone, 20);
    return int(qMin<qint64>(delay, std::numeric_limits<int>::max()));
}

bool TaskScheduler::armRetryTimer()
{
    if (m_nextRetryInMs < 0)
        return false;
    // A little late rather than early: the row must be due when it fires.
    m_clock->callAfter(m_nextRetryInMs + 1, [this] { bookStart(); });
    return true;
}

TaskRow *TaskScheduler::findRetryTask()
{
    RetryRule rule;
    rule.maxRetries = maxRetries();
    rule.waitLeftMs = [this](const TaskRow *row) { return restartWaitLeftMs(row); };
    rule.mayStart = [this](const TaskRow *row) { return !isSongBusy(row); };
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    qint64 lowest = none;
    qint64 soonest = none;
    const Children top{m_rows, nullptr};
    TaskRow *found = retryWalk(top, retryLevel, rule, &lowest, &soonest);
    if (!found && lowest != none) {
        // Raising the level one step at a time until a walk finds a row ends
        // at the lowest run loop of the candidates (or one above the old
        // level); go there at once, however far that is.
        retryLevel = int(qMax<qint64>(qint64(retryLevel) + 1, lowest));
        lowest = none;
        soonest = none;
        found = retryWalk(top, retryLevel, rule, &lowest, &soonest);
    }
    m_nextRetryInMs = found || soonest == none ? -1 : qMax<qint64>(0, soonest);
    return found;
}

int TaskScheduler::startSelectedTasks(const QList<TaskRow *> &selection)
{
    for (TaskRow *row : selection) {
        if (row && row->isFinished()) {
            row->setTaskState(BaseTask::Waiting);
            row->restartsDone = 0;
            row->showStateText();
            recountSong(row);
            rowChanged(row);
        }
    }
    const int answer = startNextTask(nullptr);
    checkRest();
    return answer;
}

int TaskScheduler::stopSelectedTasks(const QList<TaskRow *> &selection)
{
    for (TaskRow *row : selection) {
        if (row && row->isWaiting()) {
            row->setTaskState(BaseTask::Ended);
            row->showStateText();
            recountSong(row);
            rowChanged(row);
        }
    }
    checkRest();
    return 0;
}

void TaskScheduler::deleteRow(TaskRow *row)
{
    // The rows after it move up: the parent's list is searched from its start.
    if (TaskRow *parent = row->parentRow())
        parent->waitingScanFrom = 0;
    unregisterTaskId(row->registerId());
    rowDeleting(row);
    delete row; // takes it out of the list, with its child rows and tasks
}

void TaskScheduler::deleteSelectedTasks(const QList<TaskRow *> &selection)
{
    // Decide everything before the first row goes: a row stays while it or
    // one of its descendants runs; a row whose ancestor goes in this command
    // goes with it and is not touched on its own.
    QSet<TaskRow *> deletable;
    for (TaskRow *row : selection) {
        if (row && !row->isRunning() && !hasRunningBelow(row))
            deletable.insert(row);
    }
    QList<TaskRow *> doomed;
    for (TaskRow *row : selection) {
        if (!row || !deletable.contains(row))
            continue;
        bool withAncestor = false;
        for (TaskRow *up = row->parentRow(); up && !withAncestor; up = up->parentRow())
            withAncestor = deletable.contains(up);
        if (withAncestor)
            unregisterTaskId(row->registerId()); // the row itself: its id goes too
        else
            doomed.append(row);
    }
    for (TaskRow *row : qAsConst(doomed))
        deleteRow(row);
    if (!doomed.isEmpty()) {
        updateAllSongCounts();
        emit rowsChanged();
        checkRest();
    }
}

int TaskScheduler::deleteFinishedPass(TaskRow *parent)
{
    const Children children{m_rows, parent};
    int deleted = 0;
    for (int i = children.count() - 1; i >= 0; --i) {
        TaskRow *row = children.at(i);
        if (!row)
            continue;
        if (row->childRowCount() > 0) {
            deleted += deleteFinishedPass(row);
        } else if (row->isFinished()) {
            deleteRow(row);
            ++deleted;
        }
    }
    return deleted;
}

int TaskScheduler::deleteFinishedTasks()
{
    int deleted = 0;
    while (const int pass = deleteFinishedPass(nullptr))
        deleted += pass;
    if (deleted > 0) {
        updateAllSongCounts();
        emit rowsChanged();
        checkRest();
    }
    return deleted;
}

void TaskScheduler::removeAllRows(TaskRow *parent)
{
    const Children children{m_rows, parent};
    while (children.count() > 0) {
        TaskRow *last = children.at(children.count() - 1);
        if (!last)
            break; // entries that are no task rows are the owner's to remove
        removeAllRows(last);
        deleteRow(last);
    }
}

void TaskScheduler::deleteAllTasks()
{
    // Nothing booked before may start on what is left.
    m_bookedStarts = 0;
    m_clock->cancel();
    sequenceStopped = true;
    stopRunningRows({m_rows, nullptr});
    sequenceStopped = false;
    removeAllRows(nullptr);
    m_runningSongs = 0;
    m_runningSongKeys.clear();
    // The work was dropped, not done: no rest to tell.
    m_restDue = false;
    if (!m_cachePath.isEmpty()) {
        // A whole cache of what is left (little) instead of a line per row.
        clearPending();
        m_compactDue = true;
        listChanged();
    }
    emit rowsChanged();
}

TaskRow *TaskScheduler::restoreRow(const QVector<TaskCacheJournal::Row> &rows, int *index, int serial)
{
    const TaskCacheJournal::Row &entry = rows.at(*index);
    TaskRow *row = m_rows->createRow();
    row->cacheId = entry.id;
    BaseTask *task = nullptr;
    createTask(entry.object, &task);
    if (task) {
        row->setTask(task);
        row->restartsDone = qMax(0, entry.object.value(kRestartsKey).toInt());
        row->showTaskColumns(serial);
        registerTaskId(row->registerId());
    }
    const int depth = entry.depth;
    ++*index;
    while (*index < rows.size() && rows.at(*index).depth > depth)
        m_rows->appendRow(restoreRow(rows, index, -1), row);
    return row;
}

void TaskScheduler::loadTaskCache(const QString &path)
{
    makeFolderOf(path);
    waitForCompaction();
    // Rows already in the list keep their ids: the loaded ones then take new
    // ones, and the files no longer hold the list.
    const bool fresh = m_rows->topRowCount() == 0;
    TaskCacheJournal::Contents found = TaskCacheJournal::read(path);
    // Kept by the cache since the tasks go on after a restart; false in an
    // older one.
    sequenceStopped = found.sequenceStopped;
    m_loading = fresh;
    int index = 0;
    while (index < found.rows.size()) {
        TaskRow *row = restoreRow(found.rows, &index, m_rows->topRowCount() + 1);
        adoptRow(row, nullptr);
        if (row->isCatalogRow())
            updateSongCounts(row);
    }
    m_loading = false;
    if (fresh) {
        m_nextCacheId = qMax(m_nextCacheId, found.highestId + 1);
        found.rows.clear();
        m_loaded = found;
        m_loadedPath = path;
    }
}

QVector<TaskCacheJournal::Row> TaskScheduler::snapshotRows() const
{
    QVector<TaskCacheJournal::Row> rows;
    const int retries = maxRetries();
    const std::function<void(const TaskRow *, int)> walk = [&](const TaskRow *row, int depth) {
        rows.append({row->cacheId, depth, rowObject(row, retries)});
        for (int i = 0; i < row->childRowCount(); ++i) {
            if (const TaskRow *child = row->childRow(i))
                walk(child, depth + 1);
        }
    };
    for (int i = 0; i < m_rows->topRowCount(); ++i) {
        if (const TaskRow *row = m_rows->topRow(i))
            walk(row, 0);
        else
            rows.append({0, 0, QJsonObject()});
    }
    return rows;
}

QJsonObject TaskScheduler::cacheDocument() const
{
    QJsonObject document =
        QJsonDocument::fromJson(TaskCacheJournal::cacheText(snapshotRows(), sequenceStopped, 0, -1)).object();
    document.remove(QStringLiteral("Generation"));
    return document;
}

int TaskScheduler::saveTaskCache(const QString &path)
{
    m_saveTimer.stop();
    waitForCompaction();
    makeFolderOf(path);
    // The journal carried on: what is pending goes there first, so that it
    // holds everything whatever becomes of the new cache; the new cache then
    // holds the journal up to its end.
    const bool live = !path.isEmpty() && path == m_cachePath && m_journal.isOpen() && m_journal.cachePath() == path;
    if (live) {
        if (!m_journal.append(pendingLines()))
            m_journal.close(); // torn: not to be carried on
        else {
            clearPending();
            m_journaledStopped = sequenceStopped;
        }
    }
    const bool carriedOn = live && m_journal.isOpen();
    // Any journal beside the file is stale for the new generation.
    const quint32 generation =
        carriedOn ? m_journal.generation() + 1 : quint32(TaskCacheJournal::journalGeneration(path) + 1);
    const QByteArray text = TaskCacheJournal::cacheText(snapshotRows(), sequenceStopped, generation,
                                                        carriedOn ? m_journal.size() : -1);
    // The old file stays whole until the new one is: a crash or a full disk
    // while writing never leaves half a cache.
    const qint64 size = TaskCacheJournal::writeCache(path, text);
    if (size < 0)
        return -1;
    if (path == m_cachePath) {
        clearPending();
        m_journaledStopped = sequenceStopped;
        m_cacheSize = size;
        // Should the new journal not be made, the next write is a whole
        // cache again.
        m_compactDue = !m_journal.restart(path, generation, QByteArray());
    }
    return 0;
}

void TaskScheduler::setCachePath(const QString &path)
{
    if (path == m_cachePath && (path.isEmpty() || m_journal.isOpen() || m_compactDue))
        return;
    waitForCompaction();
    m_saveTimer.stop();
    m_journal.close();
    clearPending();
    m_cachePath = path;
    if (path.isEmpty()) {
        m_compactDue = false;
        m_loadedPath.clear();
        return;
    }
    if (path == m_loadedPath && m_loaded.cacheSize > 0 && m_journal.resume(path, m_loaded)) {
        m_compactDue = false;
        m_journaledStopped = m_loaded.sequenceStopped;
        m_cacheSize = m_loaded.cacheSize;
    } else {
        // The files do not hold this list (or there is no cache for a
        // journal to follow): the first change writes it whole.
        m_compactDue = true;
    }
    m_loadedPath.clear();
}

int TaskScheduler::flushTaskCache()
{
    m_saveTimer.stop();
    if (m_cachePath.isEmpty())
        return 0;
    if (m_compactDue || !m_journal.isOpen())
        return saveTaskCache(m_cachePath);
    const QByteArray lines = pendingLines();
    if (lines.isEmpty())
        return 0;
    if (!m_journal.append(lines)) {
        // Perhaps half a line: the journal is not carried on; what is
        // pending stays, for a whole cache soon.
        m_journal.close();
        m_compactDue = true;
        listChanged();
        return -1;
    }
    clearPending();
    m_journaledStopped = sequenceStopped;
    const qint64 limit = m_journalLimit >= 0 ? m_journalLimit : qMax<qint64>(1 << 20, m_cacheSize);
    if (!m_compacting && m_journal.size() > limit)
        startCompaction();
    return 0;
}

void TaskScheduler::startCompaction()
{
    const QString path = m_cachePath;
    const quint32 generation = m_journal.generation();
    const qint64 end = m_journal.size();
    m_compacting = true;
    m_compactingGeneration = generation;
    m_compactingEnd = end;
    // From the files alone: the list's rows are not touched off this thread.
    m_compaction.setFuture(QtConcurrent::run([path, generation, end] {
        return TaskCacheJournal::compactFiles(path, generation, end);
    }));
}

void TaskScheduler::waitForCompaction()
{
    if (m_compacting)
        finishCompaction();
}

void TaskScheduler::finishCompaction()
{
    if (!m_compacting)
        return;
    m_compaction.waitForFinished();
    m_compacting = false;
    const qint64 size = m_compaction.result();
    const bool same = m_journal.isOpen() && m_journal.cachePath() == m_cachePath
        && m_journal.generation() == m_compactingGeneration;
    if (size < 0) {
        // Not written (a full disk, say): tried again when the journal has
        // doubled.
        if (same)
            m_cacheSize = qMax(m_cacheSize, m_journal.size());
        return;
    }
    if (!same)
        return;
    // The lines appended meanwhile start the new journal. Until it is in
    // place the new cache reads them from the old one.
    const QByteArray tail = m_journal.textFrom(m_compactingEnd);
    if (m_journal.restart(m_cachePath, m_compactingGeneration + 1, tail))
        m_cacheSize = size;
    else
        m_compactDue = true;
}

void TaskScheduler::rowAdded(TaskRow *row)
{
    const bool journaled = !m_cachePath.isEmpty();
    if (!journaled)
        m_loadedPath.clear();
    // Ids in pre-order: a parent's below its children's, siblings' rising in
    // list order.
    forSubtree(row, [&](TaskRow *each) {
        each->cacheId = m_nextCacheId++;
        if (journaled)
            m_pendingRows.insert(each->cacheId, each);
    });
    listChanged();
}

void TaskScheduler::rowChanged(TaskRow *row)
{
    if (m_cachePath.isEmpty()) {
        m_loadedPath.clear();
        return;
    }
    if (row->cacheId != 0)
        m_pendingRows.insert(row->cacheId, row);
    listChanged();
}

void TaskScheduler::rowDeleting(TaskRow *row)
{
    if (m_cachePath.isEmpty()) {
        m_loadedPath.clear();
        return;
    }
    if (!m_pendingRows.isEmpty())
        forSubtree(row, [this](TaskRow *each) { m_pendingRows.remove(each->cacheId); });
    if (row->cacheId != 0)
        m_pendingDeletes.append(row->cacheId);
    listChanged();
}

QByteArray TaskScheduler::pendingLines() const
{
    QByteArray lines;
    for (const quint32 id : m_pendingDeletes)
        lines += TaskCacheJournal::deleteLine(id);
    const int retries = maxRetries();
    for (auto it = m_pendingRows.cbegin(); it != m_pendingRows.cend(); ++it) {
        const TaskRow *parent = it.value()->parentRow();
        lines += TaskCacheJournal::rowLine(it.key(), parent ? parent->cacheId : 0, rowObject(it.value(), retries));
    }
    if (sequenceStopped != m_journaledStopped)
        lines += TaskCacheJournal::sequenceLine(sequenceStopped);
    return lines;
}

void TaskScheduler::clearPending()
{
    m_pendingDeletes.clear();
    m_pendingRows.clear();
}

void TaskScheduler::listChanged()
{
    if (!m_cachePath.isEmpty() && !m_saveTimer.isActive())
        m_saveTimer.start();
}

QString TaskScheduler::powerOffProgram()
{
    return QStringLiteral("shutdown");
}

QStringList TaskScheduler::powerOffArguments()
{
    return {QStringLiteral("-P"), QStringLiteral("+5")};
}

void TaskScheduler::setCommandRunner(const CommandRunner &runner)
{
    m_runner = runner;
}

void TaskScheduler::powerOff()
{
    const bool started = m_runner && m_runner(powerOffProgram(), powerOffArguments());
    if (started)
        qInfo() << "所有任务结束，五分钟后关机：" << powerOffProgram() << powerOffArguments().join(QLatin1Char(' '));
    else
        qInfo() << "所有任务结束，关机命令无法执行：" << powerOffProgram();
}
