#pragma once
// One row of a task list as the scheduler sees it: it owns the task it holds
// (a catalog task on the top level, a song task below it), keeps the
// scheduler's bookkeeping of that task and knows its place in the list.
// What shows the list (the task list window, the command line) derives its
// own rows from this one and draws them in the display hooks.
//
// Every predicate and command answers false, 0, an empty string or -1 for a
// row without a task (one restored from an unknown stored type).

#include <QString>

class BaseTask;

class TaskRow
{
public:
    TaskRow() = default;
    TaskRow(const TaskRow &) = delete;
    TaskRow &operator=(const TaskRow &) = delete;
    // Deletes the task (its signals reach nobody any more).
    virtual ~TaskRow();

    BaseTask *task = nullptr; // owned
    // The row's id in the task cache (see TaskCacheJournal); 0: none yet.
    quint32 cacheId = 0;

    // The scheduler's bookkeeping of a failed task: restarts it gave the task
    // since the user last started it, and the time of its last failure on
    // the scheduler's clock (-1: none known).
    int restartsDone = 0;
    qint64 failedAtMs = -1;
    // The search for waiting rows: the child rows before this index neither
    // wait nor have children.
    int waitingScanFrom = 0;
    // A song row's share in its catalog row's counts, and a catalog row's
    // counts of its song rows that are done and failed.
    // Barred: the site does not let the song be had (it ended without a
    // file, for a stated reason); neither done nor failed.
    enum Counted { NotCounted, CountedDone, CountedFailed, CountedBarred };
    Counted counted = NotCounted;
    int songsDone = 0;
    int songsFailed = 0;
    int songsBarred = 0;
    // A catalog row: its songs' rest has been told (until one starts again).
    bool restTold = false;

    // Takes the task and links it back to this row.
    virtual void setTask(BaseTask *newTask);

    // The list around the row.
    virtual TaskRow *parentRow() const = 0;
    virtual int childRowCount() const = 0;
    // Null for a child that is not a task row.
    virtual TaskRow *childRow(int index) const = 0;

    bool isCatalogRow() const;
    bool isSongRow() const;
    bool isWaiting() const;
    bool isRunning() const;
    bool isFinished() const;
    bool isFailed() const;
    // A song the site does not let a computer play: it ended without a file.
    bool isBarred() const;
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

    // Display hooks, called by the scheduler; they show nothing here.
    virtual void showTaskStarted() {}
    virtual void showTaskEnded() {}
    virtual void showStateText() {}
    virtual void showDownloadProgress(qint64 received, qint64 total);
    virtual void showSongCounts(int done, int failed, int total);
    // A new catalog row: its position and address.
    virtual void showNewCatalogColumns(int serial, const QString &url);
    // A new song row: number, address, catalog and title.
    virtual void showNewSongColumns() {}
    // A row restored from the task cache.
    virtual void showTaskColumns(int serial);
};
