#pragma once
// A row of the command line's task list: a plain node that keeps its child
// rows in order. Deleting a row deletes its children and takes it out of
// its parent or its list.

#include "taskrow.h"

#include <QList>

class BatchRowList;

class BatchRow : public TaskRow
{
public:
    explicit BatchRow(BatchRowList *list) : m_list(list) {}
    ~BatchRow() override;

    TaskRow *parentRow() const override { return m_parent; }
    int childRowCount() const override { return m_children.size(); }
    TaskRow *childRow(int index) const override;

    // Takes the row as its last child.
    void appendChild(BatchRow *child);

private:
    friend class BatchRowList;

    BatchRowList *m_list;
    BatchRow *m_parent = nullptr;
    QList<BatchRow *> m_children;
};
