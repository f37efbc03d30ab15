/*
 * Keeps a task's run state and last result and signals when a run begins or ends. start() clears
 * the result of the run before, the take functions copy a view's result into the task, and stop()
 * ends the run; a repeated stop() emits nothing. Through save and load a task comes back as either
 * Ended or Waiting.
 */
#include "basetask.h"

#include "jsonnumbers.h"
#include "taskview.h"

BaseTask::BaseTask(QObject *parent)
    : QObject(parent)
{
    // The signals may be queued and watched.
    static const int registered = qRegisterMetaType<TaskTreeWidgetItem *>("TaskTreeWidgetItem*");
    Q_UNUSED(registered)
}

BaseTask::~BaseTask() = default;

int BaseTask::start()
{
    ++RunLoop;
    resultCode = 0;
    resultMessage.clear();
    // A start() while Running still counts a loop and clears the result, but sends no second
    // taskStart.
    if (TaskState != Running) {
        TaskState = Running;
        emit taskStart(item);
    }
    return 0;
}

int BaseTask::stop()
{
    if (TaskState != Ended) {
        TaskState = Ended;
        emit taskEnd(item);
    }
    return 0;
}

void BaseTask::save(QJsonObject &object) const
{
    object.insert(QStringLiteral("TaskType"), TaskType);
    // A failed task is stored as Waiting even when it had ended, while its code and message are
    // kept.
    object.insert(QStringLiteral("TaskState"), resultCode < 0 ? int(Waiting) : TaskState);
    object.insert(QStringLiteral("TaskId"), TaskId);
    object.insert(QStringLiteral("TaskInfo"), TaskInfo);
    object.insert(QStringLiteral("RunLoop"), RunLoop);
    // The last result, for the row after a restart.
    object.insert(QStringLiteral("resultCode"), resultCode);
    object.insert(QStringLiteral("resultMessage"), resultMessage);
}

int BaseTask::load(const QJsonObject &object)
{
    TaskType = jsonInt32(object.value(QStringLiteral("TaskType")));
    TaskState = jsonInt32(object.value(QStringLiteral("TaskState")));
    TaskId = object.value(QStringLiteral("TaskId")).toString();
    TaskInfo = object.value(QStringLiteral("TaskInfo")).toString();
    RunLoop = jsonInt32(object.value(QStringLiteral("RunLoop")));
    resultCode = jsonInt32(object.value(QStringLiteral("resultCode")));
    resultMessage = object.value(QStringLiteral("resultMessage")).toString();
    if (TaskState != Ended)
        TaskState = Waiting;
    return 0;
}

void BaseTask::takeResult(const TaskView *view)
{
    resultCode = view->resultCode;
    resultMessage = view->resultMessage;
}

void BaseTask::takeResultEndOnFailure(const TaskView *view)
{
    takeResult(view);
    // stop() is virtual: ArticleTask's drops its views here, so callers must not use `view`
    // afterwards.
    if (resultCode < 0)
        stop();
}

void BaseTask::discardView(QObject *task, TaskView *view)
{
    if (!view)
        return;
    QObject::disconnect(view, nullptr, task, nullptr);
    view->close();
    view->deleteLater();
}
