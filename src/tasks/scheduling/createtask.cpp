/*
 * Rebuilds a stored task from JSON: the TaskType number picks the class, and the new object reads
 * its own fields through load.
 */
#include "createtask.h"

#include "articletask.h"
#include "catalogtask.h"
#include "jsonnumbers.h"

int createTask(const QJsonObject &object, BaseTask **task)
{
    BaseTask *created = nullptr;
    switch (jsonInt32(object.value(QStringLiteral("TaskType")))) {
    case BaseTask::SongTask:
        created = new ArticleTask;
        break;
    case BaseTask::CatalogTaskType:
        created = new CatalogTask;
        break;
    default:
        if (task)
            *task = nullptr;
        return -1;
    }
    const int result = created->load(object);
    // Ownership passes out here; a null task pointer leaves only the result.
    if (task)
        *task = created;
    else
        delete created;
    return result;
}
