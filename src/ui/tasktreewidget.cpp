#include "tasktreewidget.h"

#include "articletask.h"
#include "catalogtask.h"
#include "cfg.h"
#include "createtask.h"
#include "taskidregister.h"
#include "tasktreewidgetitem.h"
#include "utils.h"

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

int maxTaskSetting()
{
    const Cfg *cfg = Cfg::instance();
    return cfg ? cfg->main.MaxTask : CfgMain().MaxTask;
}

// Depth first, pre-order: the first waiting row below parent.
TaskTreeWidgetItem *firstWaitingBelow(QTreeWidgetItem *parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *child = TaskTreeWidget::rowOf(parent->child(i));
        if (!child)
            continue;
        if (child->isWaiting())
            return child;
        if (TaskTreeWidgetItem *below = firstWaitingBelow(child))
            return below;
    }
    return nullptr;
}

bool hasRunningBelow(QTreeWidgetItem *parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *child = TaskTreeWidget::rowOf(parent->child(i));
        if (child && (child->isRunning() || hasRunningBelow(child)))
            return true;
    }
    return false;
}

// One walk of the retry search: the first failed, ended row whose run loop
// is at most the level; rows that are such candidates otherwise are not
// looked into. *lowest becomes the least run loop of the candidates passed.
TaskTreeWidgetItem *retryWalk(QTreeWidgetItem *parent, int level, qint64 *lowest)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(parent->child(i));
        if (!row)
            continue;
        if (row->isFailed() && row->isFinished()) {
            if (row->runLoop() <= level)
                return row;
            *lowest = qMin<qint64>(*lowest, row->runLoop());
            continue;
        }
        if (TaskTreeWidgetItem *found = retryWalk(row, level, lowest))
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
}

TaskTreeWidget::~TaskTreeWidget()
{
    m_saveTimer.stop();
    // The rows (and their tasks) go while the tree is still whole.
    clear();
}

TaskTreeWidgetItem *TaskTreeWidget::rowOf(QTreeWidgetItem *item)
{
    return item && item->type() == 0 ? static_cast<TaskTreeWidgetItem *>(item) : nullptr;
}

void TaskTreeWidget::connectTask(BaseTask *task)
{
    if (!task)
        return;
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
    const std::function<void(TaskTreeWidgetItem *)> connectAll = [&](TaskTreeWidgetItem *each) {
        connectTask(each->task);
        for (int i = 0; i < each->childCount(); ++i) {
            if (TaskTreeWidgetItem *child = rowOf(each->child(i)))
                connectAll(child);
        }
    };
    connectAll(row);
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
    row->showNewCatalogColumns(topLevelItemCount() + 1, url);
    row->setTask(task);
    adoptRow(row, nullptr);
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
    row->showNewSongColumns();
    adoptRow(row, parent);
    return 0;
}

void TaskTreeWidget::onTaskStart(TaskTreeWidgetItem *item)
{
    ++runningCount;
    if (item)
        item->showTaskStarted();
    treeChanged();
}

void TaskTreeWidget::onTaskEnd(TaskTreeWidgetItem *item)
{
    --runningCount;
    if (item) {
        item->showTaskEnded();
        if (TaskTreeWidgetItem *parentRow = rowOf(item->parent()))
            updateSongCounts(parentRow);
    }
    treeChanged();
    if (sequenceStopped)
        return;
    if (item && item->isCatalogRow())
        addSongsOf(item);
    if (startNextTask(nullptr) == 2) {
        const Cfg *cfg = Cfg::instance();
        if (cfg && cfg->main.FinishedPowerOff > 0)
            powerOff();
    }
}

void TaskTreeWidget::onTaskProgress(TaskTreeWidgetItem *item, qint64 received, qint64 total)
{
    if (item)
        item->showDownloadProgress(received, total);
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
        if (TaskTreeWidgetItem *child = rowOf(catalogRow->child(i)))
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

void TaskTreeWidget::updateSongCounts(TaskTreeWidgetItem *catalogRow)
{
    if (!catalogRow->isCatalogRow() || catalogRow->childCount() == 0)
        return;
    int done = 0;
    int failed = 0;
    for (int i = 0; i < catalogRow->childCount(); ++i) {
        TaskTreeWidgetItem *child = rowOf(catalogRow->child(i));
        if (!child || !child->isFinished())
            continue;
        if (child->isFailed())
            ++failed;
        else
            ++done;
    }
    catalogRow->showSongCounts(done, failed, catalogRow->childCount());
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
    if (runningCount >= maxTaskSetting())
        return 1;
    if (item && item->isWaiting())
        return item->startTask();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        TaskTreeWidgetItem *row = rowOf(topLevelItem(i));
        if (!row)
            continue;
        if (row->isWaiting())
            return row->startTask();
        if (TaskTreeWidgetItem *below = firstWaitingBelow(row))
            return below->startTask();
    }
    TaskTreeWidgetItem *retry = findRetryTask();
    if (retry && retry->isFailed())
        return retry->startTask();
    return 2;
}

TaskTreeWidgetItem *TaskTreeWidget::findRetryTask()
{
    qint64 lowest = std::numeric_limits<qint64>::max();
    QTreeWidgetItem *root = invisibleRootItem();
    if (TaskTreeWidgetItem *found = retryWalk(root, retryLevel, &lowest))
        return found;
    if (lowest == std::numeric_limits<qint64>::max())
        return nullptr;
    // Raising the level one step at a time until a walk finds a row ends at
    // the lowest run loop of the candidates (or one above the old level);
    // go there at once, however far that is.
    retryLevel = int(qMax<qint64>(qint64(retryLevel) + 1, lowest));
    lowest = std::numeric_limits<qint64>::max();
    return retryWalk(root, retryLevel, &lowest);
}

int TaskTreeWidget::startSelectedTasks()
{
    for (QTreeWidgetItem *selected : selectedItems()) {
        TaskTreeWidgetItem *row = rowOf(selected);
        if (row && row->isFinished()) {
            row->setTaskState(BaseTask::Waiting);
            row->showStateText();
        }
    }
    return startNextTask(nullptr);
}

int TaskTreeWidget::stopSelectedTasks()
{
    for (QTreeWidgetItem *selected : selectedItems()) {
        TaskTreeWidgetItem *row = rowOf(selected);
        if (row && row->isWaiting()) {
            row->setTaskState(BaseTask::Ended);
            row->showStateText();
        }
    }
    treeChanged();
    return 0;
}

void TaskTreeWidget::deleteRow(TaskTreeWidgetItem *row)
{
    unregisterTaskId(row->taskId());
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
        for (QTreeWidgetItem *up = selected->parent(); up && !withAncestor; up = up->parent())
            withAncestor = deletable.contains(up);
        if (withAncestor)
            unregisterTaskId(rowOf(selected)->taskId()); // selected itself: its id goes too
        else
            doomed.append(rowOf(selected));
    }
    for (TaskTreeWidgetItem *row : qAsConst(doomed))
        deleteRow(row);
    if (!doomed.isEmpty()) {
        updateAllSongCounts();
        treeChanged();
    }
}

int TaskTreeWidget::deleteFinishedPass(QTreeWidgetItem *parent)
{
    int deleted = 0;
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        TaskTreeWidgetItem *row = rowOf(parent->child(i));
        if (!row)
            continue;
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
    while (const int pass = deleteFinishedPass(invisibleRootItem()))
        deleted += pass;
    if (deleted > 0) {
        updateAllSongCounts();
        treeChanged();
    }
    return deleted;
}

void TaskTreeWidget::removeAllRows(QTreeWidgetItem *parent)
{
    while (parent->childCount() > 0) {
        QTreeWidgetItem *last = parent->child(parent->childCount() - 1);
        removeAllRows(last);
        if (TaskTreeWidgetItem *row = rowOf(last))
            deleteRow(row);
        else
            delete last;
    }
}

void TaskTreeWidget::deleteAllTasks()
{
    sequenceStopped = true;
    stopRunningRows(invisibleRootItem());
    sequenceStopped = false;
    removeAllRows(invisibleRootItem());
    treeChanged();
}

TaskTreeWidgetItem *TaskTreeWidget::restoreRow(const QJsonObject &object, int serial)
{
    auto *row = new TaskTreeWidgetItem;
    BaseTask *task = nullptr;
    createTask(object, &task);
    if (task) {
        row->setTask(task);
        row->showTaskColumns(serial);
        registerTaskId(task->TaskId);
    }
    const QJsonArray children = object.value(QStringLiteral("child")).toArray();
    for (const QJsonValue &child : children)
        row->addChild(restoreRow(child.toObject(), -1));
    return row;
}

void TaskTreeWidget::loadTaskCache(const QString &path)
{
    makeFolderOf(path);
    QByteArray text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    const QJsonArray items = QJsonDocument::fromJson(text).object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue &element : items) {
        TaskTreeWidgetItem *row = restoreRow(element.toObject(), topLevelItemCount() + 1);
        adoptRow(row, nullptr);
        if (row->isCatalogRow())
            updateSongCounts(row);
    }
}

int TaskTreeWidget::saveTaskCache(const QString &path)
{
    m_saveTimer.stop();
    makeFolderOf(path);
    QJsonArray items;
    for (int i = 0; i < topLevelItemCount(); ++i)
        items.append(rowObject(topLevelItem(i)));
    QJsonObject document;
    document.insert(QStringLiteral("items"), items);
    // The old file stays whole until the new one is: a crash or a full disk
    // while writing never leaves half a cache.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    return file.commit() ? 0 : -1;
}

void TaskTreeWidget::setCachePath(const QString &path)
{
    m_cachePath = path;
    if (path.isEmpty())
        m_saveTimer.stop();
}

void TaskTreeWidget::treeChanged()
{
    if (!m_cachePath.isEmpty() && !m_saveTimer.isActive())
        m_saveTimer.start();
}

QString TaskTreeWidget::powerOffProgram()
{
    return QStringLiteral("shutdown");
}

QStringList TaskTreeWidget::powerOffArguments()
{
    return {QStringLiteral("-P"), QStringLiteral("+5")};
}

void TaskTreeWidget::setCommandRunner(const CommandRunner &runner)
{
    m_runner = runner;
}

void TaskTreeWidget::powerOff()
{
    const bool started = m_runner && m_runner(powerOffProgram(), powerOffArguments());
    if (started)
        qInfo() << "所有任务结束，五分钟后关机：" << powerOffProgram() << powerOffArguments().join(QLatin1Char(' '));
    else
        qInfo() << "所有任务结束，关机命令无法执行：" << powerOffProgram();
}
