#pragma once

#include <QJsonObject>

class BaseTask;

// A stored task back from its JSON form: "TaskType" 1 gives a song task, 2 a
// catalog task, both without parent (the caller owns it), loaded from the
// object; returns load's result (0). Any other type gives none and -1.
int createTask(const QJsonObject &object, BaseTask **task);
