#pragma once
// The line under the task tree that sums the list up: songs done, failed,
// waiting and running, bytes received, the current speed and, when the
// sizes tell, the time still needed. It is redrawn a few times a second
// while anything changes, never once per progress report.

#include "transfertotals.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <functional>

class TaskTreeWidget;
class TaskTreeWidgetItem;

class TaskStatusLine : public QLabel
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    explicit TaskStatusLine(TaskTreeWidget *tree, QWidget *parent = nullptr);

    // How often the line is redrawn at most while something changes.
    static constexpr int RefreshMs = 400;

    // Tests drive the speed with a clock of their own.
    void setClock(const Clock &clock) { m_clock = clock; }
    // Redraws the line now.
    void refresh();
    // A redraw is due.
    bool isRefreshPending() const { return m_timer.isActive(); }

    // Ended songs in percent of all songs while tasks run; -1 when idle.
    int runningPercent() const { return m_percent; }

    // "45 秒", "2 分 05 秒", "1 小时 02 分".
    static QString durationText(qint64 seconds);

signals:
    // The line was redrawn; percent as runningPercent().
    void refreshed(int percent);

private:
    void changed();
    void onStarted(TaskTreeWidgetItem *row);
    void onEnded(TaskTreeWidgetItem *row);
    void onProgress(TaskTreeWidgetItem *row, qint64 received, qint64 total);

    TaskTreeWidget *m_tree;
    TransferTotals m_totals;
    QTimer m_timer;
    QElapsedTimer m_steady;
    Clock m_clock;
    int m_percent = -1;
};
