/*
 * Ties a task to its row in the list and answers questions about it. The row owns the task and
 * deletes it, while the task points back through its row field. The state queries are false
 * without a task, and starting or stopping then gives -1.
 */
#include "taskrow.h"

#include "articletask.h"
#include "catalogtask.h"

TaskRow::~TaskRow()
{
    if (task) {
        // The task's views may still report while they go; nothing of that
        // may reach a list that is taking this row out.
        QObject::disconnect(task, nullptr, nullptr, nullptr);
        task->item = nullptr;
        task->row = nullptr;
        delete task;
    }
}

void TaskRow::setTask(BaseTask *newTask)
{
    task = newTask;
    if (task)
        task->row = this;
}

bool TaskRow::isCatalogRow() const
{
    return qobject_cast<CatalogTask *>(task) != nullptr;
}

bool TaskRow::isSongRow() const
{
    return qobject_cast<ArticleTask *>(task) != nullptr;
}

bool TaskRow::isWaiting() const
{
    return task && task->TaskState == BaseTask::Waiting;
}

bool TaskRow::isRunning() const
{
    // State 2 counts as running as well, although the State enum has no name for it.
    return task && (task->TaskState == 1 || task->TaskState == 2);
}

bool TaskRow::isFinished() const
{
    return task && task->TaskState == BaseTask::Ended;
}

bool TaskRow::isFailed() const
{
    // Only negative codes are failures: a catalog task given an unsuitable address ends with 3 and
    // is not failed.
    return task && task->resultCode < 0;
}

bool TaskRow::isBarred() const
{
    const auto *song = qobject_cast<const ArticleTask *>(task);
    return song && song->resultCode > 0 && song->article.NotListen;
}

int TaskRow::runLoop() const
{
    return task ? task->RunLoop : 0;
}

QString TaskRow::taskId() const
{
    return task ? task->TaskId : QString();
}

QString TaskRow::registerId() const
{
    // A catalog is known by its address, any other task by its TaskId.
    if (auto *catalogTask = qobject_cast<CatalogTask *>(task))
        return catalogTask->Url;
    return taskId();
}

int TaskRow::startTask()
{
    return task ? task->start() : -1;
}

int TaskRow::stopTask()
{
    return task ? task->stop() : -1;
}

void TaskRow::setTaskState(int state)
{
    if (!task)
        return;
    task->TaskState = state;
    // A row that waits again may lie before the parent's mark, so the mark goes back to 0.
    if (state == BaseTask::Waiting) {
        if (TaskRow *parent = parentRow())
            parent->waitingScanFrom = 0;
    }
}

void TaskRow::showDownloadProgress(qint64, qint64) {}

void TaskRow::showSongCounts(int, int, int) {}

void TaskRow::showNewCatalogColumns(int, const QString &) {}

void TaskRow::showTaskColumns(int) {}
