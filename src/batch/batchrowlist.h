#pragma once
// The command line's task list: rows in memory only, nothing shown.

#include "taskrowtree.h"

#include <QList>

class BatchRow;

class BatchRowList : public TaskRowTree
{
public:
    BatchRowList() = default;
    BatchRowList(const BatchRowList &) = delete;
    BatchRowList &operator=(const BatchRowList &) = delete;
    ~BatchRowList() override;

    int topRowCount() const override { return m_rows.size(); }
    TaskRow *topRow(int index) const override;
    TaskRow *createRow() override;
    void appendRow(TaskRow *row, TaskRow *parent) override;

    // Every row, each before its children.
    QList<TaskRow *> allRows() const;

private:
    friend class BatchRow;

    QList<BatchRow *> m_rows;
};
