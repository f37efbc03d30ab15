#pragma once
// The ids (page addresses) of every task in the task list, used to spot
// duplicate tasks. Ids are compared without regard to letter case. Main
// thread only.

#include <QString>

void registerTaskId(const QString &id);
void unregisterTaskId(const QString &id);
bool isTaskIdRegistered(const QString &id);
