/*
 * Collects the tree's signals into transfer totals and redraws one line of text from them and from
 * the tree's own tally. Signal handlers update the totals and then call changed(), which only arms
 * a timer; refresh() does the drawing and ends with refreshed(). The single-shot timer serves two
 * purposes: a short delay that gathers news, and a one-second beat while tasks run.
 */
#include "taskstatusline.h"

#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "utils.h"

TaskStatusLine::TaskStatusLine(TaskTreeWidget *tree, QWidget *parent)
    : QLabel(parent)
    , m_tree(tree)
{
    setObjectName(QStringLiteral("lbTotals"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The clock must run before the refresh() at the end of the constructor reads it.
    m_steady.start();
    m_clock = [this] { return m_steady.elapsed(); };
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TaskStatusLine::refresh);
    connect(tree, &TaskTreeWidget::taskStarted, this, &TaskStatusLine::onStarted);
    connect(tree, &TaskTreeWidget::taskEnded, this, &TaskStatusLine::onEnded);
    connect(tree, &TaskTreeWidget::taskProgressed, this, &TaskStatusLine::onProgress);
    connect(tree, &TaskTreeWidget::rowsChanged, this, &TaskStatusLine::onRowsChanged);
    refresh();
}

// A beat with 900 ms left is brought forward to 400 ms, while one with 250 ms left is kept.
// Restarting it on each report would let a steady stream of them put the redraw off forever.
void TaskStatusLine::changed()
{
    // News is shown within RefreshMs, however many reports come meanwhile.
    if (!m_timer.isActive() || m_timer.remainingTime() > RefreshMs)
        m_timer.start(RefreshMs);
}

void TaskStatusLine::onRowsChanged()
{
    if (m_tree->topLevelItemCount() == 0) {
        m_totals.reset();
        m_rest.clear();
    }
    changed();
}

void TaskStatusLine::showRest(const QString &text)
{
    m_rest = text;
    refresh();
}

bool TaskStatusLine::catalogUnread() const
{
    const TaskScheduler *scheduler = m_tree->scheduler();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(m_tree->topLevelItem(i));
        // A finished catalog row counts as unread while its restart time is 0 or more, since
        // reading it again can bring new songs.
        if (row && row->isCatalogRow() && (!row->isFinished() || scheduler->msUntilRestart(row) >= 0))
            return true;
    }
    return false;
}

void TaskStatusLine::onStarted(TaskTreeWidgetItem *row)
{
    // Any start ends the rest, a catalog's as well as a song's; only songs enter the totals.
    m_rest.clear();
    if (row->isSongRow())
        m_totals.started(row);
    changed();
}

void TaskStatusLine::onEnded(TaskTreeWidgetItem *row)
{
    if (row->isSongRow())
        m_totals.ended(row, !row->isFailed());
    changed();
}

void TaskStatusLine::onProgress(TaskTreeWidgetItem *row, qint64 received, qint64 total)
{
    m_totals.progress(row, received, total, m_clock());
    changed();
}

QString TaskStatusLine::durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    // 125 seconds give "2 分 05 秒". From an hour on the seconds are dropped: 3725 give "1 小时 02 分".
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 小时 %2 分").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

void TaskStatusLine::refresh()
{
    // A direct call also settles any redraw still pending.
    m_timer.stop();
    const TaskTreeWidget::SongTally tally = m_tree->songTally();
    const bool working = m_tree->runningCount > 0;
    if (!working)
        m_totals.clearRunning();
    const qint64 now = m_clock();

    // Failed songs that will be restarted are counted apart.
    const int awaitingRestart =
        tally.failed > 0 ? qMin(tally.failed, m_tree->scheduler()->songsAwaitingRestart()) : 0;
    QStringList parts;
    if (!m_rest.isEmpty())
        parts << m_rest;
    QString songs = QStringLiteral("歌曲 %1 首：完成 %2，失败 %3")
                        .arg(tally.total)
                        .arg(tally.done)
                        .arg(tally.failed - awaitingRestart);
    if (awaitingRestart > 0)
        songs += QStringLiteral("，等待重试 %1").arg(awaitingRestart);
    parts << songs + QStringLiteral("，等待 %1，下载中 %2").arg(tally.waiting).arg(tally.running);
    // Songs the site does not let be had are neither done nor failed.
    if (tally.barred > 0)
        parts.last() += QStringLiteral("，不能下载 %1").arg(tally.barred);
    parts << QStringLiteral("已接收 %1").arg(byteText(m_totals.receivedBytes()));
    if (working) {
        const qint64 speed = m_totals.bytesPerSecond(now);
        // A negative speed means there is none to show; 0 is shown.
        if (speed >= 0)
            parts << QStringLiteral("速度 %1").arg(speedText(speed));
        const qint64 seconds = m_totals.secondsLeft(tally.waiting, now);
        if (seconds > 0)
            parts << QStringLiteral("剩余约 %1").arg(durationText(seconds));
    }
    setText(parts.join(QStringLiteral("　")));

    // A failure that waits for its restart is not an end; the songs of a
    // catalog still to be read are not known: no share is shown then.
    const int ended = tally.done + tally.failed - awaitingRestart + tally.barred;
    // With 20 songs, 9 done, 3 failed of which 1 awaits its restart, and 1 barred, 9 + 3 - 1 + 1 =
    // 12 have ended, which is 60 percent.
    m_percent = working && tally.total > 0 && !catalogUnread() ? ended * 100 / tally.total : -1;
    // The speed falls when reports stop coming: while tasks run, the line is
    // redrawn even without news.
    if (working)
        m_timer.start(1000);
    // Emitted last, so listeners find the text and runningPercent() already up to date.
    emit refreshed(m_percent);
}
