#pragma once
// Draws the task list's cells: addresses are shortened in the middle (the
// start and the id at the end both tell), other texts at the end; a cell
// whose text does not fit shows the whole text as its tool tip.

#include <QStyledItemDelegate>

class TaskItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TaskItemDelegate(QObject *parent = nullptr);

    // The column whose texts are shortened in the middle.
    void setMiddleElidedColumn(int column) { m_middleColumn = column; }

    // Whether the cell's text is cut when drawn with the option's rectangle.
    bool isTextCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int m_middleColumn = -1;
};
