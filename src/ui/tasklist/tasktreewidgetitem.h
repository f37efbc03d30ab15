#pragma once
// One row of the task list window: a task row of the scheduler (it owns the
// task it shows: a catalog task on the top level, a song task below it) that
// writes the task's state into its six columns.

#include "taskrow.h"

#include <QElapsedTimer>
#include <QString>
#include <QTreeWidgetItem>

class BaseTask;

class TaskTreeWidgetItem : public QTreeWidgetItem, public TaskRow
{
public:
    enum Column { SerialColumn, UrlColumn, CatalogColumn, FileColumn, StateColumn, RemarkColumn, ColumnCount };

    TaskTreeWidgetItem();
    ~TaskTreeWidgetItem() override;

    // A catalog row: it was opened when its first song started (it is not
    // opened again if the user closes it).
    bool openedForWork = false;

    // Takes the task and links it back to this row.
    void setTask(BaseTask *newTask) override;

    TaskRow *parentRow() const override;
    int childRowCount() const override;
    TaskRow *childRow(int index) const override;

    void showTaskStarted() override;
    void showTaskEnded() override;
    void showStateText() override;
    // All columns of a task restored from the task cache.
    void showTaskColumns(int serial) override;
    // The columns known when a row is made: position and address of a new
    // catalog row; number, address, catalog and title of a new song row.
    void showNewCatalogColumns(int serial, const QString &url) override;
    void showNewSongColumns() override;

    // A running download: a bar in the state column (busy when the total is
    // unknown), bytes and speed in the remark.
    void showDownloadProgress(qint64 received, qint64 total) override;
    // A catalog row's count of its song rows that are done and failed.
    void showSongCounts(int done, int failed, int total) override;

    // A failed row: what comes of its failure, put before its message in
    // the remark ("下载失败（第 2 次），约 15 秒后重试"); empty for none.
    // awaitingRestart: the state column says "等待重试" instead of the
    // failure. Cleared when the row starts or waits again.
    void showFailureNote(const QString &note, bool awaitingRestart);
    QString failureNote() const { return m_failureNote; }

    // "007", "012", "1234".
    static QString serialText(int serial);

private:
    void removeProgressBar();
    QString remarkWithCounts() const;
    // The remark of an ended row: its message (with a catalog's counts),
    // after the failure note if any.
    QString endedRemark() const;
    QString failedStateText() const;

    QElapsedTimer m_speedClock;
    qint64 m_speedBytes = 0;      // received bytes at the start of the speed window
    qint64 m_bytesPerSecond = -1; // last measured speed; -1 before the first measure
    QString m_songCounts;         // catalog rows: the counts shown after the result
    QString m_failureNote;        // see showFailureNote
};
