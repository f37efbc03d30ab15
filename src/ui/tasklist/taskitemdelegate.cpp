/*
 * Shortens cell texts that do not fit and supplies the full text as a tool tip. initStyleOption()
 * picks the place of the cut, and isTextCut() runs the same preparation to measure the text
 * against the room the style leaves. helpEvent() asks isTextCut() only when the cell has no tool
 * tip of its own.
 */
#include "taskitemdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

TaskItemDelegate::TaskItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void TaskItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The middle column starts as -1, which no valid index matches, so every text is cut at the
    // end until one is set.
    option->textElideMode = index.column() == m_middleColumn ? Qt::ElideMiddle : Qt::ElideRight;
}

bool TaskItemDelegate::isTextCut(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A copy, since the option passed in is const and need not hold the cell's text yet.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return false;
    const QWidget *widget = cell.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    // The style keeps a margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With a focus margin of 2 the margin is 3, so a text rectangle 100 wide leaves 94.
    const int room = textRect.width() - 2 * margin;
    const QStringList lines = cell.text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // One line too wide is enough; the height is not looked at.
        if (cell.fontMetrics.horizontalAdvance(line) > room)
            return true;
    }
    return false;
}

bool TaskItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A tool tip of the cell's own comes first; otherwise the whole text of a
    // cut cell, and nothing for a cell that shows all of it.
    const QString own = index.data(Qt::ToolTipRole).toString();
    const QString text = !own.isEmpty() ? own
                         : isTextCut(option, index) ? index.data(Qt::DisplayRole).toString()
                                                    : QString();
    if (text.isEmpty()) {
        // Otherwise the previous cell's tip could stay up over this one.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Given the cell's rectangle, Qt takes the tip down when the mouse leaves the cell.
    QToolTip::showText(event->globalPos(), text, view->viewport(), view->visualRect(index));
    return true;
}
