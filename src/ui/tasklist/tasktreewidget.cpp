/*
 * Joins a task scheduler to a tree widget. The scheduler reads and grows the tree through
 * topRowCount, topRow, createRow and appendRow, and its signals come back with scheduler rows,
 * which itemOf turns into tree items before the widget emits its own signals. User commands go the
 * other way: the selection is converted to scheduler rows and handed on. The public counters are
 * references into the scheduler, so both sides work on one state.
 */
#include "tasktreewidget.h"

#include "articleinfo.h"
#include "tasktreewidgetitem.h"
#include "workfollower.h"

// runningCount, retryLevel and sequenceStopped point into the object held by m_scheduler;
// replacing that object would leave them dangling.
TaskTreeWidget::TaskTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
    , m_scheduler(new TaskScheduler(static_cast<TaskRowTree *>(this)))
    , runningCount(m_scheduler->runningCount)
    , retryLevel(m_scheduler->retryLevel)
    , sequenceStopped(m_scheduler->sequenceStopped)
{
    setColumnCount(TaskTreeWidgetItem::ColumnCount);
    // Every row is one line high (a download's bar keeps to it): the view
    // need not ask each of tens of thousands of rows for its height.
    setUniformRowHeights(true);
    m_follower = new WorkFollower(this);
    TaskScheduler *scheduler = m_scheduler.get();
    connect(scheduler, &TaskScheduler::taskStarted, this, [this](TaskRow *row) {
        if (TaskTreeWidgetItem *item = itemOf(row)) {
            // The catalog row is opened and the scroll booked before listeners hear of the start.
            followWork(item);
            emit taskStarted(item);
        }
    });
    connect(scheduler, &TaskScheduler::taskEnded, this, [this](TaskRow *row) {
        if (TaskTreeWidgetItem *item = itemOf(row))
            emit taskEnded(item);
    });
    connect(scheduler, &TaskScheduler::taskProgressed, this, [this](TaskRow *row, qint64 received, qint64 total) {
        if (TaskTreeWidgetItem *item = itemOf(row))
            emit taskProgressed(item, received, total);
    });
    connect(scheduler, &TaskScheduler::rowsChanged, this, &TaskTreeWidget::rowsChanged);
    connect(scheduler, &TaskScheduler::catalogCameToRest, this, [this](TaskRow *row) {
        if (TaskTreeWidgetItem *item = itemOf(row))
            emit catalogCameToRest(item);
    });
    connect(scheduler, &TaskScheduler::listCameToRest, this, &TaskTreeWidget::listCameToRest);
}

TaskTreeWidget::~TaskTreeWidget()
{
    // The scheduler's timers stop first; then the rows (and their tasks) go
    // while the tree is still whole.
    m_scheduler->setCachePath(QString());
    // clear() destroys the tasks with their rows; with the scheduler silenced, the lambdas above
    // pass nothing on while that happens.
    m_scheduler->blockSignals(true);
    clear();
}

TaskTreeWidgetItem *TaskTreeWidget::rowOf(QTreeWidgetItem *item)
{
    // Type 0 is also the default type of QTreeWidgetItem, so the cast holds only while the items
    // put into the tree are TaskTreeWidgetItems.
    return item && item->type() == 0 ? static_cast<TaskTreeWidgetItem *>(item) : nullptr;
}

TaskTreeWidgetItem *TaskTreeWidget::itemOf(TaskRow *row)
{
    return dynamic_cast<TaskTreeWidgetItem *>(row);
}

int TaskTreeWidget::topRowCount() const
{
    return topLevelItemCount();
}

TaskRow *TaskTreeWidget::topRow(int index) const
{
    return rowOf(topLevelItem(index));
}

TaskRow *TaskTreeWidget::createRow()
{
    return new TaskTreeWidgetItem;
}

void TaskTreeWidget::appendRow(TaskRow *row, TaskRow *parent)
{
    TaskTreeWidgetItem *item = itemOf(row);
    if (!item)
        return;
    // A null parent comes out of itemOf as null, which puts the row on the top level.
    if (TaskTreeWidgetItem *parentItem = itemOf(parent))
        parentItem->addChild(item);
    else
        addTopLevelItem(item);
}

int TaskTreeWidget::addSongTask(const ArticleInfo &song, TaskTreeWidgetItem *parent)
{
    return m_scheduler->addSongTask(song, parent);
}

void TaskTreeWidget::adoptRow(TaskTreeWidgetItem *row, TaskTreeWidgetItem *parent)
{
    m_scheduler->adoptRow(row, parent);
}

int TaskTreeWidget::startNextTask(TaskTreeWidgetItem *item)
{
    return m_scheduler->startNextTask(item);
}

TaskTreeWidgetItem *TaskTreeWidget::findRetryTask()
{
    return itemOf(m_scheduler->findRetryTask());
}

QList<TaskRow *> TaskTreeWidget::selectedRows() const
{
    QList<TaskRow *> rows;
    for (QTreeWidgetItem *selected : selectedItems()) {
        if (TaskTreeWidgetItem *row = rowOf(selected))
            rows.append(row);
    }
    return rows;
}

void TaskTreeWidget::followWork(TaskTreeWidgetItem *started)
{
    TaskTreeWidgetItem *catalogRow = rowOf(started->parent());
    if (catalogRow && !catalogRow->openedForWork) {
        catalogRow->openedForWork = true;
        catalogRow->setExpanded(true);
    }
    if (isVisible())
        m_follower->follow(indexFromItem(started));
}
