/*
 * Keeps the failure notes on task rows current. The tree's signals are gathered by m_soon into one
 * refresh(), which walks the rows, writes their notes and counts those awaiting a restart; m_tick
 * repeats it while that count is above zero.
 */
#include "retrycountdown.h"

#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"

RetryCountdown::RetryCountdown(TaskTreeWidget *tree)
    : QObject(tree)
    , m_tree(tree)
{
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    m_tick.setSingleShot(true);
    connect(&m_soon, &QTimer::timeout, this, &RetryCountdown::refresh);
    connect(&m_tick, &QTimer::timeout, this, &RetryCountdown::refresh);
    connect(tree, &TaskTreeWidget::taskStarted, this, &RetryCountdown::changed);
    connect(tree, &TaskTreeWidget::taskEnded, this, &RetryCountdown::changed);
    connect(tree, &TaskTreeWidget::rowsChanged, this, &RetryCountdown::changed);
}

void RetryCountdown::changed()
{
    if (!m_soon.isActive())
        m_soon.start();
}

QString RetryCountdown::noteText(bool catalog, int failures, qint64 msLeft, int restartsDone, int maxRetries)
{
    const QString failed = catalog ? QStringLiteral("解析失败") : QStringLiteral("下载失败");
    // Rounded up, so 1500 ms reads as 2 seconds and the last millisecond still as 1, not 0.
    if (msLeft > 0)
        return QStringLiteral("%1（第 %2 次），约 %3 秒后重试").arg(failed).arg(failures).arg((msLeft + 999) / 1000);
    if (msLeft == 0)
        return QStringLiteral("%1（第 %2 次），等有空闲的任务位时重试").arg(failed).arg(failures);
    // A negative msLeft means no restart is due. With 3 restarts done of 3 allowed the note gives
    // the total; otherwise it is empty.
    if (restartsDone > 0 && restartsDone >= maxRetries)
        return QStringLiteral("%1，已重试 %2 次").arg(failed).arg(restartsDone);
    return QString();
}

void RetryCountdown::refresh()
{
    // This pass covers whatever either timer was going to do.
    m_soon.stop();
    m_tick.stop();
    m_awaiting = 0;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        walk(TaskTreeWidget::rowOf(m_tree->topLevelItem(i)));
    if (m_awaiting > 0)
        m_tick.start(TickMs);
}

void RetryCountdown::walk(TaskTreeWidgetItem *row)
{
    if (!row)
        return;
    if (row->task && row->isFinished() && row->isFailed()) {
        const qint64 msLeft = m_tree->scheduler()->msUntilRestart(row);
        // Adds 1 for a waiting row; 0 counts too, as that row only lacks a free slot.
        m_awaiting += msLeft >= 0;
        // The first run failed as well, so 2 restarts done make this the third failure.
        row->showFailureNote(noteText(row->isCatalogRow(), row->restartsDone + 1, msLeft, row->restartsDone,
                                      TaskTreeWidget::maxRetries()),
                             msLeft >= 0);
    }
    for (int i = 0; i < row->childCount(); ++i)
        walk(TaskTreeWidget::rowOf(row->child(i)));
}
