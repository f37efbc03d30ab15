/*
 * Owns the top-level rows, which own their children; a row from createRow belongs to neither until
 * appendRow places it.
 */
#include "batchrowlist.h"

#include "batchrow.h"

BatchRowList::~BatchRowList()
{
    // Each row's destructor takes it out of m_rows, which ends the loop and rules out iterating
    // over the list here.
    while (!m_rows.isEmpty())
        delete m_rows.last();
}

TaskRow *BatchRowList::topRow(int index) const
{
    return m_rows.value(index);
}

TaskRow *BatchRowList::createRow()
{
    return new BatchRow(this);
}

void BatchRowList::appendRow(TaskRow *row, TaskRow *parent)
{
    // The unchecked cast relies on rows made by createRow.
    auto *batchRow = static_cast<BatchRow *>(row);
    if (parent)
        static_cast<BatchRow *>(parent)->appendChild(batchRow);
    else
        m_rows.append(batchRow);
}

QList<TaskRow *> BatchRowList::allRows() const
{
    QList<TaskRow *> rows;
    for (BatchRow *row : m_rows) {
        rows.append(row);
        for (int i = 0; i < row->childRowCount(); ++i)
            rows.append(row->childRow(i));
    }
    return rows;
}
