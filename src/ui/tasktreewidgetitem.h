#pragma once
// One row of the task list: owns the task it shows (a catalog task on the
// top level, a song task below it) and writes the task's state into its six
// columns. Every predicate and command answers false, 0, an empty string or
// -1 for a row without a task (one restored from an unknown stored type).

#include <QElapsedTimer>
#include <QString>
#include <QTreeWidgetItem>

class BaseTask;

class TaskTreeWidgetItem : public QTreeWidgetItem
{
public:
    enum Column { SerialColumn, UrlColumn, CatalogColumn, FileColumn, StateColumn, RemarkColumn, ColumnCount };

    TaskTreeWidgetItem();
    ~TaskTreeWidgetItem() override;

    BaseTask *task = nullptr; // owned

    // The scheduler's bookkeeping of a failed task: restarts it gave the task
    // since the user last started it, and the time since its last failure.
    int restartsDone = 0;
    QElapsedTimer sinceFailure;
    // The scheduler's bookkeeping of the search for waiting rows: the child
    // rows before this index neither wait nor have children.
    int waitingScanFrom = 0;
    // A song row's share in its catalog row's counts, and a catalog row's
    // counts of its song rows that are done and failed.
    enum Counted { NotCounted, CountedDone, CountedFailed };
    Counted counted = NotCounted;
    int songsDone = 0;
    int songsFailed = 0;
    // A catalog row: its songs' rest has been told (until one starts again).
    bool restTold = false;
    // A catalog row: it was opened when its first song started (it is not
    // opened again if the user closes it).
    bool openedForWork = false;

    // Takes the task and links it back to this row.
    void setTask(BaseTask *newTask);
    bool isCatalogRow() const;
    bool isSongRow() const;

    bool isWaiting() const;
    bool isRunning() const;
    bool isFinished() const;
    bool isFailed() const;
    int runLoop() const;
    QString taskId() const;
    // The row's entry in the task id register: a song's TaskId, a catalog's
    // address.
    QString registerId() const;
    int startTask();
    int stopTask();
    // Writes the state without any signal (a waiting row is searched for
    // again).
    void setTaskState(int state);

    void showTaskStarted();
    void showTaskEnded();
    void showStateText();
    // All columns of a task restored from the task cache.
    void showTaskColumns(int serial);
    // The columns known when a row is made: position and address of a new
    // catalog row; number, address, catalog and title of a new song row.
    void showNewCatalogColumns(int serial, const QString &url);
    void showNewSongColumns();

    // A running download: a bar in the state column (busy when the total is
    // unknown), bytes and speed in the remark.
    void showDownloadProgress(qint64 received, qint64 total);
    // A catalog row's count of its song rows that are done and failed.
    void showSongCounts(int done, int failed, int total);

    // "007", "012", "1234".
    static QString serialText(int serial);
    // "512 B", "1.5 KB", "3.2 MB" ...
    static QString byteText(qint64 bytes);

private:
    void removeProgressBar();
    QString remarkWithCounts() const;

    QElapsedTimer m_speedClock;
    qint64 m_speedBytes = 0;      // received bytes at the start of the speed window
    qint64 m_bytesPerSecond = -1; // last measured speed; -1 before the first measure
    QString m_songCounts;         // catalog rows: the counts shown after the result
};
