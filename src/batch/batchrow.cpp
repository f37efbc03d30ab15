#include "batchrow.h"

#include "batchrowlist.h"

BatchRow::~BatchRow()
{
    // The children go first, each taking itself out of this row.
    while (!m_children.isEmpty())
        delete m_children.last();
    if (m_parent)
        m_parent->m_children.removeOne(this);
    else if (m_list)
        m_list->m_rows.removeOne(this);
}

TaskRow *BatchRow::childRow(int index) const
{
    return m_children.value(index);
}

void BatchRow::appendChild(BatchRow *child)
{
    child->m_parent = this;
    m_children.append(child);
}
