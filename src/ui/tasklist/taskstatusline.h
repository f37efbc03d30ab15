#pragma once
// The line under the task tree that sums the list up: songs done, failed,
// waiting for a restart, waiting and running, bytes received, the current
// speed and, when the sizes tell, the time still needed; after the list has
// come to rest, the end ("全部结束：完成 n，失败 k") until work starts again.
// It is redrawn a few times a second while anything changes, never once per
// progress report. An emptied list starts the totals again.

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

    // Ended songs in percent of all songs while tasks run; -1 when idle, and
    // while a catalog is being read or waits to be read (again): its songs
    // are not all known yet.
    int runningPercent() const { return m_percent; }

    // Shows the list's end first on the line until a task starts again or
    // the list is emptied.
    void showRest(const QString &text);
    QString restText() const { return m_rest; }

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
    void onRowsChanged();
    // A catalog row that is being read, waits to be read or will be read again.
    bool catalogUnread() const;

    TaskTreeWidget *m_tree;
    TransferTotals m_totals;
    QTimer m_timer;
    QElapsedTimer m_steady;
    Clock m_clock;
    int m_percent = -1;
    QString m_rest;
};
