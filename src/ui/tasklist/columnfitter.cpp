/*
 * Turns events that may change the wanted width into one deferred fit. The viewport's resize, the
 * tree's expanding and collapsing and the model's signals all call schedule(), which starts a
 * zero-interval timer; its timeout runs fit(), which applies fittedWidth().
 */
#include "columnfitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

// The view needs its model and the column its starting width before this runs: the model's signals
// are connected here, and the present width becomes the lower limit.
ColumnFitter::ColumnFitter(QTreeView *view, int column, int lastKeep)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_column(column)
    , m_base(view->columnWidth(column))
    , m_lastKeep(lastKeep)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ColumnFitter::fit);
    m_viewport->installEventFilter(this);
    connect(view, &QTreeView::expanded, this, &ColumnFitter::schedule);
    connect(view, &QTreeView::collapsed, this, &ColumnFitter::schedule);
    // The tree's model lives as long as the tree.
    QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                // Only a changed range that covers the column counts: for column 1, a change of
                // columns 0 to 3 does, one of 2 to 3 does not.
                if (from.column() <= m_column && m_column <= to.column())
                    schedule();
            });
}

int ColumnFitter::fittedWidth() const
{
    const QHeaderView *header = m_view->header();
    const int last = header->logicalIndex(header->count() - 1);
    int others = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (column != m_column && column != last && !header->isSectionHidden(column))
            others += header->sectionSize(column);
    }
    const int room = m_view->viewport()->width() - others - m_lastKeep;
    // QTreeView keeps its override protected; the base's is public.
    const int wanted = static_cast<const QAbstractItemView *>(m_view)->sizeHintForColumn(m_column);
    // With a base of 200 and texts needing 350, room for 300 gives 300, and room for only 150
    // gives 200: the base wins over the room.
    return qMax(m_base, qMin(wanted, room));
}

void ColumnFitter::fit()
{
    // A direct call also settles a pending fit, so it does not run twice.
    m_timer.stop();
    const int width = fittedWidth();
    if (m_view->columnWidth(m_column) != width)
        m_view->setColumnWidth(m_column, width);
}

void ColumnFitter::schedule()
{
    // A running timer is left alone, so a burst of changes ends in one fit.
    if (!m_timer.isActive())
        m_timer.start();
}

bool ColumnFitter::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport as it was made: while the tree is taken down, its
    // viewport still has events, but the tree is no scroll area any more.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        schedule();
    // The event is passed on, so the viewport still handles its own resize.
    return QObject::eventFilter(watched, event);
}
