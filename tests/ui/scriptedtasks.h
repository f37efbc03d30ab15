#pragma once
// The scripted tasks (see scriptedtaskkinds.h) in the task tree, for its
// scheduling rules.

#include "scriptedtaskkinds.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"

#include <QCoreApplication>
#include <QEvent>

// Serves the starts that ended tasks booked, as the event loop would, until
// none is left (tasks that end at once book further ones).
inline void settle(TaskTreeWidget &tree)
{
    while (tree.hasBookedStarts())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Appends a row with the task to the tree (under parent, if given).
template <class Task>
Task *addScripted(TaskTreeWidget &tree, Task *task, TaskTreeWidgetItem *parent = nullptr)
{
    auto *row = new TaskTreeWidgetItem;
    row->setTask(task);
    tree.adoptRow(row, parent);
    return task;
}
