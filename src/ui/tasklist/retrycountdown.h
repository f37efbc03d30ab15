#pragma once
// Tells on the failed rows of a task tree what comes of their failure: a row
// the scheduler will restart shows the failure's number and the seconds
// until its earliest restart ("下载失败（第 1 次），约 8 秒后重试"; the restart
// comes then or, when every task slot is taken, as soon as one is free),
// and a row whose restarts are used up says how many it had ("下载失败，已重试
// 3 次"). The rows are walked again after every start, end and change of
// the list (at most once per pass of the event loop) and, while a row waits
// for its restart, once a second for the countdown; otherwise not at all.

#include <QObject>
#include <QTimer>

class TaskTreeWidget;
class TaskTreeWidgetItem;

class RetryCountdown : public QObject
{
    Q_OBJECT

public:
    explicit RetryCountdown(TaskTreeWidget *tree);

    // The countdown's step.
    static constexpr int TickMs = 1000;

    // Walks the rows now and writes their notes.
    void refresh();
    // A walk is due soon (coalesced with other news).
    void changed();
    // Rows waiting for a restart at the last walk.
    int rowsAwaitingRestart() const { return m_awaiting; }
    // The countdown runs (there are such rows).
    bool isTicking() const { return m_tick.isActive(); }

    // The note of a failed row (see TaskTreeWidgetItem::showFailureNote):
    // msLeft -1 when it will not be restarted.
    static QString noteText(bool catalog, int failures, qint64 msLeft, int restartsDone, int maxRetries);

private:
    void walk(TaskTreeWidgetItem *row);

    TaskTreeWidget *m_tree;
    QTimer m_soon; // news: a walk from the event loop
    QTimer m_tick; // the countdown
    int m_awaiting = 0;
};
