/*
 * Holds a tree of catalog and song tasks and runs it with a bounded number of tasks at once. The
 * end of a task reaches onTaskEnd, which updates the counters, turns an ended catalog's songs into
 * rows and books a start; serveBookedStarts later lets startNextTask pick the first waiting row,
 * then a failed row that is due, or else arm the retry timer. Rows have to come in through
 * adoptRow, which connects their tasks. A catalog's counts are kept by differences, so recountSong
 * has to follow a change of a song's state. Changes end in treeChanged, which arms the delayed
 * save of the cache.
 */
#include "tasktreewidget.h"

#include "articletask.h"
#include "catalogtask.h"
#include "cfg.h"
#include "createtask.h"
#include "taskidregister.h"
#include "tasktreewidgetitem.h"
#include "utils.h"
#include "workfollower.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSet>

#include <limits>

namespace {

// Depth first, pre-order: the first waiting row below parent. The rows
// before the parent's scan mark are known to be neither waiting nor parents;
// the mark moves past those found so, so that a long list is not walked
// again from its start for every song.
TaskTreeWidgetItem *firstWaitingBelow(TaskTreeWidgetItem *parent)
{
    for (int i = parent->waitingScanFrom; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *child = TaskTreeWidget::rowOf(parent->child(i));
        if (child && child->isWaiting())
            return child;
        if (!child || child->childCount() == 0) {
            // The mark moves only while the rows passed form an unbroken run from it. With the
            // mark at 0, two ended songs and then a waiting one, it stops at 2. A row with
            // children halts it, since a waiting row may still turn up below.
            if (i == parent->waitingScanFrom)
                ++parent->waitingScanFrom;
            continue;
        }
        if (TaskTreeWidgetItem *below = firstWaitingBelow(child))
            return below;
    }
    return nullptr;
}

bool hasRunningBelow(QTreeWidgetItem *parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *child = TaskTreeWidget::rowOf(parent->child(i));
        // Looks below parent only; whether parent itself runs is for the caller to ask.
        if (child && (child->isRunning() || hasRunningBelow(child)))
            return true;
    }
    return false;
}

// What the retry search asks of a failed row besides its run loop.
struct RetryRule
{
    // With 0 no row has restarts left, so the search finds nothing.
    int maxRetries = 0;
    std::function<qint64(const TaskTreeWidgetItem *)> waitLeftMs; // 0 or less: due
};

// One walk of the retry search: the first failed, ended row with restarts
// left that has waited long enough and whose run loop is at most the level;
// rows that are such candidates otherwise are not looked into. *lowest
// becomes the least run loop of the candidates passed, *soonest the least
// wait of the failed rows with restarts left that are not due yet.
TaskTreeWidgetItem *retryWalk(QTreeWidgetItem *parent, int level, const RetryRule &rule, qint64 *lowest,
                              qint64 *soonest)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(parent->child(i));
        if (!row)
            continue;
        if (row->isFailed() && row->isFinished() && row->restartsDone < rule.maxRetries) {
            const qint64 wait = rule.waitLeftMs(row);
            if (wait <= 0) {
                // A due row above the level is not returned; it only reports its run loop, from
                // which findRetryTask chooses the next level.
                if (row->runLoop() <= level)
                    return row;
                *lowest = qMin<qint64>(*lowest, row->runLoop());
                continue;
            }
            *soonest = qMin(*soonest, wait);
        }
        // Also reached by a failed row whose delay is still running, so its children can be picked
        // in the meantime.
        if (TaskTreeWidgetItem *found = retryWalk(row, level, rule, lowest, soonest))
            return found;
    }
    return nullptr;
}

void stopRunningRows(QTreeWidgetItem *parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(parent->child(i));
        if (!row)
            continue;
        if (row->isRunning())
            row->stopTask();
        stopRunningRows(row);
    }
}

QJsonObject rowObject(QTreeWidgetItem *node)
{
    QJsonObject object;
    TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(node);
    // An item without a task still gives an object with its children, so the nesting survives a
    // save. restoreRow reads this same shape back.
    if (row && row->task)
        row->task->save(object);
    QJsonArray children;
    for (int i = 0; i < node->childCount(); ++i)
        children.append(rowObject(node->child(i)));
    object.insert(QStringLiteral("child"), children);
    return object;
}

void makeFolderOf(const QString &path)
{
    const QString folder = dirOfPath(path);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

} // namespace

TaskTreeWidget::TaskTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
    , m_runner([](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    })
{
    setColumnCount(TaskTreeWidgetItem::ColumnCount);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(1000);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (!m_cachePath.isEmpty())
            saveTaskCache(m_cachePath);
    });
    m_retryTimer.setSingleShot(true);
    // The timer books a start instead of starting a row itself, so the stopped flag and the task
    // limit are checked as after the end of a task.
    connect(&m_retryTimer, &QTimer::timeout, this, &TaskTreeWidget::bookStart);
    m_follower = new WorkFollower(this);
}

TaskTreeWidget::~TaskTreeWidget()
{
    m_saveTimer.stop();
    m_retryTimer.stop();
    // The rows (and their tasks) go while the tree is still whole.
    clear();
}

TaskTreeWidgetItem *TaskTreeWidget::rowOf(QTreeWidgetItem *item)
{
    // Null and items of another type come out as null, which the walks in this code skip.
    return item && item->type() == 0 ? static_cast<TaskTreeWidgetItem *>(item) : nullptr;
}

void TaskTreeWidget::connectTask(BaseTask *task)
{
    if (!task)
        return;
    // To be called once per task: a second connection would run the slots twice and count the same
    // start and end twice in runningCount.
    connect(task, &BaseTask::taskStart, this, &TaskTreeWidget::onTaskStart);
    connect(task, &BaseTask::taskEnd, this, &TaskTreeWidget::onTaskEnd);
    if (auto *song = qobject_cast<ArticleTask *>(task))
        connect(song, &ArticleTask::taskProgress, this, &TaskTreeWidget::onTaskProgress);
}

void TaskTreeWidget::adoptRow(TaskTreeWidgetItem *row, TaskTreeWidgetItem *parent)
{
    if (parent)
        parent->addChild(row);
    else
        addTopLevelItem(row);
    // Walks the whole branch, because a restored catalog row arrives with its songs already below
    // it and their tasks are not connected yet.
    const std::function<void(TaskTreeWidgetItem *)> connectAll = [&](TaskTreeWidgetItem *each) {
        connectTask(each->task);
        for (int i = 0; i < each->childCount(); ++i) {
            if (TaskTreeWidgetItem *child = rowOf(each->child(i)))
                connectAll(child);
        }
    };
    connectAll(row);
    treeChanged();
    emit rowsChanged();
}

void TaskTreeWidget::setSequenceStopped(bool stopped)
{
    if (sequenceStopped == stopped)
        return;
    sequenceStopped = stopped;
    // The flag is part of the cache, so changing it alone has to arm a save too.
    treeChanged();
}

int TaskTreeWidget::addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog)
{
    registerTaskId(url);
    auto *task = new CatalogTask;
    task->Url = url;
    task->pageType = pageType;
    if (catalog)
        task->catalog.assign(*catalog);
    auto *row = new TaskTreeWidgetItem;
    // Numbered before the row is added: with three rows in the tree the new one shows "004".
    row->showNewCatalogColumns(topLevelItemCount() + 1, url);
    row->setTask(task);
    adoptRow(row, nullptr);
    // Started only after adoptRow has connected the task; otherwise onTaskStart would miss the
    // start and the end would take runningCount one too low. The limit that startNextTask checks
    // is not asked here.
    return task->start();
}

int TaskTreeWidget::addSongTask(const ArticleInfo &song, TaskTreeWidgetItem *parent)
{
    registerTaskId(song.Url);
    auto *task = new ArticleTask;
    task->setArticle(song);
    task->TaskId = song.Url;
    auto *row = new TaskTreeWidgetItem;
    row->setTask(task);
    // Reads its texts from the task, so the row must have been given the task first.
    row->showNewSongColumns();
    adoptRow(row, parent);
    return 0;
}

void TaskTreeWidget::onTaskStart(TaskTreeWidgetItem *item)
{
    ++runningCount;
    if (item) {
        item->showTaskStarted();
        // A song started again is no longer finished and so leaves the done or failed count it was
        // in.
        recountSong(item);
        if (item->isSongRow()) {
            ++m_runningSongs;
            // A catalog that was reported at rest is busy again, so its next rest may be reported
            // too.
            if (TaskTreeWidgetItem *catalogRow = rowOf(item->parent()))
                catalogRow->restTold = false;
        }
    }
    treeChanged();
    if (item) {
        followWork(item);
        emit taskStarted(item);
    }
}

void TaskTreeWidget::followWork(TaskTreeWidgetItem *started)
{
    TaskTreeWidgetItem *catalogRow = rowOf(started->parent());
    // The flag is set on the first start only, so a catalog the user closes later stays closed.
    if (catalogRow && !catalogRow->openedForWork) {
        catalogRow->openedForWork = true;
        catalogRow->setExpanded(true);
    }
    if (isVisible())
        m_follower->follow(indexFromItem(started));
}

void TaskTreeWidget::onTaskEnd(TaskTreeWidgetItem *item)
{
    --runningCount;
    if (item) {
        // The delay before a restart is measured from this moment, see findRetryTask.
        if (item->isFailed())
            item->sinceFailure.start();
        item->showTaskEnded();
        // Counted before the signals below, so that listeners and checkCatalogRest see this song
        // among the ended ones.
        recountSong(item);
        if (item->isSongRow())
            m_runningSongs = qMax(0, m_runningSongs - 1);
    }
    treeChanged();
    if (item) {
        emit taskEnded(item);
        if (item->isSongRow())
            checkCatalogRest(item);
    }
    // With the sequence stopped, an ended catalog's songs do not become rows and no successor is
    // booked.
    if (sequenceStopped)
        return;
    if (item && item->isCatalogRow())
        addSongsOf(item);
    // This runs inside the ending task (and its views): the successor starts
    // from the event loop.
    bookStart();
}

void TaskTreeWidget::bookStart()
{
    // Bookings add up while one call is queued: three tasks that end before the event loop turns
    // leave a count of 3 and a single call, which makes up to three starts.
    ++m_bookedStarts;
    if (m_startsQueued)
        return;
    m_startsQueued = true;
    QMetaObject::invokeMethod(this, &TaskTreeWidget::serveBookedStarts, Qt::QueuedConnection);
}

void TaskTreeWidget::serveBookedStarts()
{
    // The flag and the count are reset before the first start, so a booking made during the loop
    // queues a call of its own and is not lost.
    m_startsQueued = false;
    const int booked = m_bookedStarts;
    m_bookedStarts = 0;
    if (sequenceStopped)
        return;
    // Tasks that end at once book their successors for the next round.
    for (int i = 0; i < booked; ++i) {
        const int answer = startNextTask(nullptr);
        if (answer == NothingToStart) {
            emit listCameToRest();
            const Cfg *cfg = Cfg::instance();
            if (cfg && cfg->main.FinishedPowerOff > 0)
                powerOff();
            return;
        }
        // Both answers have someone to go on later: with the list full, the end of a running task
        // books again; with a retry pending, the timer armed in startNextTask does.
        if (answer == TasksFull || answer == RetryLater)
            return;
    }
}

void TaskTreeWidget::onTaskProgress(TaskTreeWidgetItem *item, qint64 received, qint64 total)
{
    if (!item)
        return;
    item->showDownloadProgress(received, total);
    emit taskProgressed(item, received, total);
}

void TaskTreeWidget::checkCatalogRest(TaskTreeWidgetItem *song)
{
    TaskTreeWidgetItem *catalogRow = rowOf(song->parent());
    // restTold keeps the signal to one per rest; onTaskStart takes it back when a song of the
    // catalog starts.
    if (!catalogRow || !catalogRow->isCatalogRow() || catalogRow->restTold)
        return;
    // A cheap test before the walk: with 10 songs, 7 done and 2 failed, 9 is below 10 and the
    // catalog is still busy.
    if (catalogRow->songsDone + catalogRow->songsFailed < catalogRow->childCount())
        return;
    // Only now, with every song ended, are the failures looked at: a failed
    // song that the scheduler will restart keeps the catalog busy.
    const int retries = maxRetries();
    for (int i = 0; i < catalogRow->childCount(); ++i) {
        const TaskTreeWidgetItem *child = rowOf(catalogRow->child(i));
        if (child && child->isFailed() && child->restartsDone < retries)
            return;
    }
    catalogRow->restTold = true;
    emit catalogCameToRest(catalogRow);
}

TaskTreeWidget::SongTally TaskTreeWidget::songTally() const
{
    SongTally tally;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const TaskTreeWidgetItem *row = rowOf(topLevelItem(i));
        if (!row || !row->isCatalogRow())
            continue;
        tally.total += row->childCount();
        tally.done += row->songsDone;
        tally.failed += row->songsFailed;
    }
    // Of 10 songs with 6 done and 1 failed, 3 are open; with 2 running, 1 waits. Limiting the
    // running songs to the open ones keeps the waiting number from falling below zero.
    tally.running = qMin(m_runningSongs, tally.total - tally.done - tally.failed);
    tally.waiting = tally.total - tally.done - tally.failed - tally.running;
    return tally;
}

int TaskTreeWidget::retryFailedTasks()
{
    int again = 0;
    const std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            TaskTreeWidgetItem *row = rowOf(parent->child(i));
            if (!row)
                continue;
            if (row->isFailed() && row->isFinished()) {
                // The row becomes an ordinary waiting row, which startNextTask takes without
                // looking at the retry delay or the run loop.
                row->setTaskState(BaseTask::Waiting);
                row->showStateText();
                recountSong(row);
                ++again;
            }
            walk(row);
        }
    };
    // The invisible root has the top-level rows as its children, so one walk covers catalogs and
    // songs alike.
    walk(invisibleRootItem());
    if (again == 0)
        return 0;
    // Lifted before the starts: while the flag is set, serveBookedStarts returns at once and the
    // successors would never follow.
    setSequenceStopped(false);
    treeChanged();
    // Tasks that end at once book their successors themselves.
    for (int started = 0; started < maxTasks() && startNextTask(nullptr) == 0; ++started) {
    }
    return again;
}

void TaskTreeWidget::addSongsOf(TaskTreeWidgetItem *catalogRow)
{
    auto *task = qobject_cast<CatalogTask *>(catalogRow->task);
    if (!task)
        return;
    // A catalog read again brings the songs it already has: only the new
    // ones become rows.
    QSet<QString> present;
    for (int i = 0; i < catalogRow->childCount(); ++i) {
        // Compared in lower case, as the key of the new songs below is, so addresses that differ
        // only in case count as the same song.
        if (TaskTreeWidgetItem *child = rowOf(catalogRow->child(i)))
            present.insert(child->taskId().toLower());
    }
    for (const ArticleInfo &song : qAsConst(task->catalog.articles)) {
        const QString key = song.Url.toLower();
        if (present.contains(key))
            continue;
        // Entered here as well, so a song listed twice in the catalog gets one row.
        present.insert(key);
        addSongTask(song, catalogRow);
    }
    // New rows change the total without a change of state that recountSong would notice, so the
    // counts are taken afresh.
    updateSongCounts(catalogRow);
}

namespace {

TaskTreeWidgetItem::Counted countOf(const TaskTreeWidgetItem *song)
{
    // A waiting or running song is in neither count; it shows only in the total.
    if (!song->isFinished())
        return TaskTreeWidgetItem::NotCounted;
    return song->isFailed() ? TaskTreeWidgetItem::CountedFailed : TaskTreeWidgetItem::CountedDone;
}

} // namespace

void TaskTreeWidget::updateSongCounts(TaskTreeWidgetItem *catalogRow)
{
    if (!catalogRow->isCatalogRow() || catalogRow->childCount() == 0)
        return;
    catalogRow->songsDone = 0;
    catalogRow->songsFailed = 0;
    for (int i = 0; i < catalogRow->childCount(); ++i) {
        TaskTreeWidgetItem *child = rowOf(catalogRow->child(i));
        if (!child)
            continue;
        // The mark is stored along with the sums, because recountSong works out its differences
        // from it; setting one without the other would skew the counts from then on.
        child->counted = countOf(child);
        catalogRow->songsDone += child->counted == TaskTreeWidgetItem::CountedDone;
        catalogRow->songsFailed += child->counted == TaskTreeWidgetItem::CountedFailed;
    }
    catalogRow->showSongCounts(catalogRow->songsDone, catalogRow->songsFailed, catalogRow->childCount());
}

void TaskTreeWidget::recountSong(TaskTreeWidgetItem *song)
{
    TaskTreeWidgetItem *catalogRow = rowOf(song->parent());
    if (!catalogRow || !catalogRow->isCatalogRow())
        return;
    const TaskTreeWidgetItem::Counted now = countOf(song);
    if (now == song->counted)
        return;
    // Adds the new standing and takes off the old one, without a walk over the songs. A failed
    // song put back to waiting changes songsDone by 0 - 0 and songsFailed by 0 - 1.
    catalogRow->songsDone += (now == TaskTreeWidgetItem::CountedDone) - (song->counted == TaskTreeWidgetItem::CountedDone);
    catalogRow->songsFailed +=
        (now == TaskTreeWidgetItem::CountedFailed) - (song->counted == TaskTreeWidgetItem::CountedFailed);
    song->counted = now;
    catalogRow->showSongCounts(catalogRow->songsDone, catalogRow->songsFailed, catalogRow->childCount());
}

void TaskTreeWidget::updateAllSongCounts()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (TaskTreeWidgetItem *row = rowOf(topLevelItem(i)))
            updateSongCounts(row);
    }
}

int TaskTreeWidget::startNextTask(TaskTreeWidgetItem *item)
{
    if (runningCount >= maxTasks())
        return TasksFull;
    // An item that is not waiting is passed over, and the general search below decides instead.
    if (item && item->isWaiting())
        return item->startTask();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        TaskTreeWidgetItem *row = rowOf(topLevelItem(i));
        if (!row)
            continue;
        // The catalog row comes before its songs and an earlier catalog before a later one, so
        // rows start in the order they are shown.
        if (row->isWaiting())
            return row->startTask();
        if (TaskTreeWidgetItem *below = firstWaitingBelow(row))
            return below->startTask();
    }
    // Restarts come last: while a row still waits for its first turn, no failed one is tried
    // again.
    TaskTreeWidgetItem *retry = findRetryTask();
    if (retry && retry->isFailed()) {
        // Counted before the start, so if this run fails too, the delay is worked out with the
        // higher number.
        ++retry->restartsDone;
        return retry->startTask();
    }
    // Relies on the wait that findRetryTask has just left in m_nextRetryInMs, so the two calls
    // must keep this order.
    return armRetryTimer() ? RetryLater : NothingToStart;
}

int TaskTreeWidget::maxTasks()
{
    const Cfg *cfg = Cfg::instance();
    // Without a configuration object the default of a fresh CfgMain applies.
    return cfg ? cfg->main.MaxTask : CfgMain().MaxTask;
}

int TaskTreeWidget::maxRetries()
{
    const Cfg *cfg = Cfg::instance();
    return qMax(0, cfg ? cfg->main.MaxRetry : CfgMain().MaxRetry);
}

void TaskTreeWidget::setRetryDelay(int firstMs)
{
    m_retryDelayMs = qMax(0, firstMs);
}

int TaskTreeWidget::retryDelayMs(int restartsDone) const
{
    // The delay doubles with each restart: a first delay of 1000 ms gives 1000, 2000, 4000 and
    // 8000 after 0, 1, 2 and 3 restarts. Doubling ends at 20 steps, and the shift is done in 64
    // bits, so it cannot overflow before the result is cut to the range of an int.
    const qint64 delay = qint64(m_retryDelayMs) << qBound(0, restartsDone, 20);
    return int(qMin<qint64>(delay, std::numeric_limits<int>::max()));
}

bool TaskTreeWidget::armRetryTimer()
{
    // Negative means that no failed row is waiting out its delay, so there is no time to wait for.
    if (m_nextRetryInMs < 0)
        return false;
    // A little late rather than early: the row must be due when it fires.
    m_retryTimer.start(int(qMin<qint64>(m_nextRetryInMs + 1, std::numeric_limits<int>::max())));
    return true;
}

TaskTreeWidgetItem *TaskTreeWidget::findRetryTask()
{
    RetryRule rule;
    rule.maxRetries = maxRetries();
    rule.waitLeftMs = [this](const TaskTreeWidgetItem *row) -> qint64 {
        const qint64 delay = retryDelayMs(row->restartsDone);
        // A row without a failure clock, such as a failed one just restored from the cache, is due
        // at once.
        if (delay <= 0 || !row->sinceFailure.isValid())
            return 0;
        return delay - row->sinceFailure.elapsed();
    };
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    qint64 lowest = none;
    qint64 soonest = none;
    QTreeWidgetItem *root = invisibleRootItem();
    TaskTreeWidgetItem *found = retryWalk(root, retryLevel, rule, &lowest, &soonest);
    if (!found && lowest != none) {
        // Raising the level one step at a time until a walk finds a row ends
        // at the lowest run loop of the candidates (or one above the old
        // level); go there at once, however far that is.
        retryLevel = int(qMax<qint64>(qint64(retryLevel) + 1, lowest));
        // Cleared so that the wait passed on below comes from the second walk alone.
        lowest = none;
        soonest = none;
        found = retryWalk(root, retryLevel, rule, &lowest, &soonest);
    }
    // Set on each search: -1 when a row was found or none is waiting out a delay, else the
    // shortest wait, for armRetryTimer.
    m_nextRetryInMs = found || soonest == none ? -1 : qMax<qint64>(0, soonest);
    return found;
}

int TaskTreeWidget::startSelectedTasks()
{
    for (QTreeWidgetItem *selected : selectedItems()) {
        TaskTreeWidgetItem *row = rowOf(selected);
        // Takes finished rows whether done or failed; the others keep their state.
        if (row && row->isFinished()) {
            row->setTaskState(BaseTask::Waiting);
            // A start by the user gives the row its full number of restarts again, beginning with
            // the shortest delay.
            row->restartsDone = 0;
            row->showStateText();
            recountSong(row);
        }
    }
    treeChanged();
    // Makes one start, of the first waiting row in the whole tree, which need not be a selected
    // one.
    return startNextTask(nullptr);
}

int TaskTreeWidget::stopSelectedTasks()
{
    for (QTreeWidgetItem *selected : selectedItems()) {
        TaskTreeWidgetItem *row = rowOf(selected);
        // Acts on waiting rows only: marked Ended, they drop out of the search for the next task.
        // Running rows go on.
        if (row && row->isWaiting()) {
            row->setTaskState(BaseTask::Ended);
            row->showStateText();
            recountSong(row);
        }
    }
    treeChanged();
    return 0;
}

void TaskTreeWidget::deleteRow(TaskTreeWidgetItem *row)
{
    // The rows after it move up: the parent's list is searched from its start.
    if (TaskTreeWidgetItem *parentRow = rowOf(row->parent()))
        parentRow->waitingScanFrom = 0;
    // The id is read from the row, so this has to come before the delete.
    unregisterTaskId(row->registerId());
    delete row; // takes it out of the tree, with its child rows and tasks
}

void TaskTreeWidget::deleteSelectedTasks()
{
    const QList<QTreeWidgetItem *> selection = selectedItems();
    // Decide everything before the first row goes: a row stays while it or
    // one of its descendants runs; a row whose ancestor goes in this command
    // goes with it and is not touched on its own.
    QSet<QTreeWidgetItem *> deletable;
    for (QTreeWidgetItem *selected : selection) {
        TaskTreeWidgetItem *row = rowOf(selected);
        if (row && !row->isRunning() && !hasRunningBelow(row))
            deletable.insert(row);
    }
    QList<TaskTreeWidgetItem *> doomed;
    for (QTreeWidgetItem *selected : selection) {
        if (!deletable.contains(selected))
            continue;
        bool withAncestor = false;
        // With a catalog and one of its songs selected, only the catalog is doomed: it takes the
        // song along, and deleting the song again would use a freed row.
        for (QTreeWidgetItem *up = selected->parent(); up && !withAncestor; up = up->parent())
            withAncestor = deletable.contains(up);
        if (withAncestor)
            unregisterTaskId(rowOf(selected)->registerId()); // selected itself: its id goes too
        else
            doomed.append(rowOf(selected));
    }
    for (TaskTreeWidgetItem *row : qAsConst(doomed))
        deleteRow(row);
    if (!doomed.isEmpty()) {
        // recountSong does not see rows that vanish, so the counts are taken afresh after the
        // deletions.
        updateAllSongCounts();
        treeChanged();
        emit rowsChanged();
    }
}

int TaskTreeWidget::deleteFinishedPass(QTreeWidgetItem *parent)
{
    int deleted = 0;
    // Backwards, so that a deletion does not shift the rows still to be visited.
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        TaskTreeWidgetItem *row = rowOf(parent->child(i));
        if (!row)
            continue;
        // A row with children is kept in this pass even when finished; once its children are gone,
        // the next pass meets it as a childless row.
        if (row->childCount() > 0) {
            deleted += deleteFinishedPass(row);
        } else if (row->isFinished()) {
            deleteRow(row);
            ++deleted;
        }
    }
    return deleted;
}

int TaskTreeWidget::deleteFinishedTasks()
{
    int deleted = 0;
    // Repeated until a pass deletes nothing. A finished catalog with two finished songs gives
    // passes of 2, 1 and 0, so 3 in all.
    while (const int pass = deleteFinishedPass(invisibleRootItem()))
        deleted += pass;
    if (deleted > 0) {
        updateAllSongCounts();
        treeChanged();
        emit rowsChanged();
    }
    return deleted;
}

void TaskTreeWidget::removeAllRows(QTreeWidgetItem *parent)
{
    while (parent->childCount() > 0) {
        QTreeWidgetItem *last = parent->child(parent->childCount() - 1);
        // From the bottom up, so that deleteRow releases the id of the children too; deleting the
        // parent alone would free them without that.
        removeAllRows(last);
        if (TaskTreeWidgetItem *row = rowOf(last))
            deleteRow(row);
        else
            delete last;
    }
}

void TaskTreeWidget::deleteAllTasks()
{
    // Nothing booked before may start on what is left.
    m_bookedStarts = 0;
    m_retryTimer.stop();
    // While this is set, a task end reported during the stopping makes onTaskEnd return before it
    // adds songs or books a start.
    sequenceStopped = true;
    stopRunningRows(invisibleRootItem());
    // Left false whatever it was before, so the emptied list goes on by itself with the tasks
    // added next.
    sequenceStopped = false;
    removeAllRows(invisibleRootItem());
    // Songs removed without an end report would otherwise stay in the running number of the tally.
    m_runningSongs = 0;
    treeChanged();
    emit rowsChanged();
}

TaskTreeWidgetItem *TaskTreeWidget::restoreRow(const QJsonObject &object, int serial)
{
    auto *row = new TaskTreeWidgetItem;
    BaseTask *task = nullptr;
    createTask(object, &task);
    // When createTask leaves the pointer null, the row is still made, without texts, so that its
    // children keep their place.
    if (task) {
        row->setTask(task);
        row->showTaskColumns(serial);
        registerTaskId(row->registerId());
    }
    const QJsonArray children = object.value(QStringLiteral("child")).toArray();
    // The serial is used by catalog rows only; a song shows its own index, so -1 never appears.
    // The tasks of the branch are connected later, by adoptRow.
    for (const QJsonValue &child : children)
        row->addChild(restoreRow(child.toObject(), -1));
    return row;
}

void TaskTreeWidget::loadTaskCache(const QString &path)
{
    makeFolderOf(path);
    QByteArray text;
    QFile file(path);
    // A file that cannot be opened leaves the text empty; that parses to an empty object, so no
    // rows come and the flag below is false.
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    const QJsonObject document = QJsonDocument::fromJson(text).object();
    // Kept by the cache since the tasks go on after a restart; false in an
    // older one.
    sequenceStopped = document.value(QStringLiteral("SequenceStopped")).toBool();
    const QJsonArray items = document.value(QStringLiteral("items")).toArray();
    for (const QJsonValue &element : items) {
        TaskTreeWidgetItem *row = restoreRow(element.toObject(), topLevelItemCount() + 1);
        adoptRow(row, nullptr);
        if (row->isCatalogRow())
            updateSongCounts(row);
    }
}

int TaskTreeWidget::saveTaskCache(const QString &path)
{
    // This save covers what the delayed one was waiting to write.
    m_saveTimer.stop();
    makeFolderOf(path);
    QJsonArray items;
    for (int i = 0; i < topLevelItemCount(); ++i)
        items.append(rowObject(topLevelItem(i)));
    QJsonObject document;
    document.insert(QStringLiteral("items"), items);
    // Whether the tasks go on after a restart.
    document.insert(QStringLiteral("SequenceStopped"), sequenceStopped);
    // The old file stays whole until the new one is: a crash or a full disk
    // while writing never leaves half a cache.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    // commit() also fails when the write before it did, so its answer stands for both.
    return file.commit() ? 0 : -1;
}

void TaskTreeWidget::setCachePath(const QString &path)
{
    m_cachePath = path;
    // An empty path turns the automatic save off, including one already due.
    if (path.isEmpty())
        m_saveTimer.stop();
}

void TaskTreeWidget::treeChanged()
{
    // A running timer is not restarted: changes at 0, 300 and 900 ms lead to one save at about
    // 1000 ms, and a steady stream of changes cannot put it off for good.
    if (!m_cachePath.isEmpty() && !m_saveTimer.isActive())
        m_saveTimer.start();
}

QString TaskTreeWidget::powerOffProgram()
{
    return QStringLiteral("shutdown");
}

QStringList TaskTreeWidget::powerOffArguments()
{
    // Power off, in five minutes, which leaves time to call it off.
    return {QStringLiteral("-P"), QStringLiteral("+5")};
}

void TaskTreeWidget::setCommandRunner(const CommandRunner &runner)
{
    m_runner = runner;
}

void TaskTreeWidget::powerOff()
{
    // An empty runner counts as a command that could not be started; either way the outcome is
    // only logged.
    const bool started = m_runner && m_runner(powerOffProgram(), powerOffArguments());
    if (started)
        qInfo() << "所有任务结束，五分钟后关机：" << powerOffProgram() << powerOffArguments().join(QLatin1Char(' '));
    else
        qInfo() << "所有任务结束，关机命令无法执行：" << powerOffProgram();
}
