#pragma once
// The scheduler of the download tasks of one task list, whatever shows the
// list: it starts catalog tasks as they come, turns an ended catalog into one
// song row per song, keeps the running tasks under the MaxTask setting,
// restarts failed tasks a bounded number of times, can power the computer
// off when nothing is left, deletes rows on request and keeps the whole list
// in a task cache file.
//
// The cache (see TaskCacheJournal) is a whole file written now and then and
// a journal of the changes since, appended to once a cache path is set: at
// most a second after a change of the list (rows added, tasks started or
// ended, the user's commands on rows, rows deleted, the sequence flag) the
// rows it touched are appended, in one write, so a crash loses at most that
// second. saveTaskCache writes the whole list as a new cache; so does a
// worker thread, from the files, whenever the journal has grown past the
// size of the last whole cache (and at least a megabyte).
//
// No task is started from inside the end of a task: an end only books a
// start, and the bookings are served from the event loop. So a song that
// fails is never restarted while its own views are still on the stack, and
// a long run of songs that end at once (skipped) does not nest.
//
// A failed task is restarted at most maxRetries() times, each time not
// before retryDelayMs() has passed since its failure (the delay doubles with
// every restart); then it stays failed until the user starts it again, also
// after a restart of the program (the cache keeps the restarts given).
//
// A song is downloaded by one row at a time: a waiting row whose song (its
// id, else its address) another row is downloading waits until that row has
// ended, and then finds the file the other saved.
//
// The list is at rest when the sequence runs and no task runs (catalog
// tasks included), no row waits and no failed row waits for a restart.
// listCameToRest is told once for every rest that follows a start, and
// only then may the computer be powered off.

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "taskcachejournal.h"

class ArticleInfo;
class ArticleTask;
class BaseTask;
class CatalogInfo;
class CatalogTask;
class QJsonObject;
class SchedulerClock;
class TaskRow;
class TaskRowTree;

class TaskScheduler : public QObject
{
    Q_OBJECT

public:
    // Starts a program detached with its arguments; true when it started.
    using CommandRunner = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit TaskScheduler(TaskRowTree *rows, QObject *parent = nullptr);
    ~TaskScheduler() override;

    int runningCount = 0;
    int retryLevel = 0;
    bool sequenceStopped = false;

    // Sets the sequence-stopped flag; the cache keeps it.
    void setSequenceStopped(bool stopped);

    // Creates, shows and starts a catalog task (whatever MaxTask says); the
    // result of its start.
    int addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog);
    // A waiting song task under the parent row (on the top level when it is
    // null, as a single song given on its own); 0.
    int addSongTask(const ArticleInfo &song, TaskRow *parent);
    // Appends a row (top level when parent is null) and connects the
    // signals of its task and of its descendants' tasks.
    void adoptRow(TaskRow *row, TaskRow *parent = nullptr);

    // What startNextTask answers besides a start's result.
    enum StartAnswer { TasksFull = 1, NothingToStart = 2, RetryLater = 3 };
    // 1: MaxTask tasks run; 2: nothing to start; 3: nothing to start now, a
    // failed task waits for its restart time; otherwise the start's result.
    int startNextTask(TaskRow *row = nullptr);
    // The user's commands on a selection of rows.
    int startSelectedTasks(const QList<TaskRow *> &selection);
    int stopSelectedTasks(const QList<TaskRow *> &selection);
    void deleteSelectedTasks(const QList<TaskRow *> &selection);
    int deleteFinishedTasks();
    void deleteAllTasks();
    // Sets every failed row that has ended to wait again, and starts as many
    // as MaxTask allows; the restarts the scheduler gives a failed task are
    // not touched. The number of rows set to wait.
    int retryFailedTasks();

    // Reads the cache and replays its journal; a following setCachePath of
    // the same path carries on with that journal.
    void loadTaskCache(const QString &path);
    // Writes the whole list as a new cache (waiting for a compaction under
    // way first): 0, or -1 when the file could not be written (the old one
    // stays, and so does its journal).
    int saveTaskCache(const QString &path);
    // Where changes of the list are written (coalesced); empty: nowhere.
    void setCachePath(const QString &path);
    QString cachePath() const { return m_cachePath; }
    // Appends the changes not written yet now (a whole cache when the
    // journal cannot be carried on); 0, or -1 when the write failed.
    int flushTaskCache();
    // The list as the cache holds it: "items" (rows with "CacheId" and
    // "child") and "SequenceStopped".
    QJsonObject cacheDocument() const;
    // The journal size past which a compaction starts: the size of the
    // last whole cache and at least 1 MB unless set.
    void setJournalLimit(qint64 bytes) { m_journalLimit = bytes; }
    // A compaction runs on a worker thread; waits for it and takes its end.
    bool isCompacting() const { return m_compacting; }
    void waitForCompaction();

    // The failed and ended row to restart next, raising the retry level as
    // far as needed; null when no row has failed, has restarts left and has
    // waited long enough.
    TaskRow *findRetryTask();

    // Starts are booked and wait for the event loop.
    bool hasBookedStarts() const { return m_startsQueued; }

    // Whether the list is at rest (see above), walking it when nothing runs.
    bool isAtRest() const;
    // A failed row the scheduler will restart by itself.
    bool willRestart(const TaskRow *row) const;
    // Milliseconds until the earliest restart of a failed row: 0 when it is
    // due (it starts when a task slot is free), -1 when the scheduler will
    // not restart it (no restarts left, or the sequence is stopped).
    qint64 msUntilRestart(const TaskRow *row) const;
    // The song rows that failed and wait for a restart (msUntilRestart not
    // -1). Walks the list.
    int songsAwaitingRestart() const;

    // An end books as many starts as MaxTask leaves room for, instead of
    // one successor per ended task (the command line keeps MaxTask songs
    // running; the window adds one more running task per start command).
    void setKeepsFull(bool full) { m_keepsFull = full; }

    // The clock that times restarts (the machine's unless set; not owned,
    // it must outlive the scheduler or be set back to null).
    void setClock(SchedulerClock *clock);
    SchedulerClock *clock() const { return m_clock; }

    // What makes the tasks of new rows (plain catalog and song tasks unless
    // set; tests script them).
    using CatalogTaskMaker = std::function<CatalogTask *()>;
    using SongTaskMaker = std::function<ArticleTask *()>;
    void setTaskMakers(const CatalogTaskMaker &catalogMaker, const SongTaskMaker &songMaker);

    // Tasks that may run at once (the MaxTask setting).
    static int maxTasks();
    // Restarts the scheduler gives a failed task (the MaxRetry setting).
    static int maxRetries();
    // The wait before the first restart of a failed task; each further one
    // waits twice as long as the one before. The RetryDelay setting unless
    // set here.
    void setRetryDelay(int firstMs);
    int retryDelayMs(int restartsDone) const;

    // Whether the computer is powered off when the list comes to rest (the
    // FinishedPowerOff setting unless set here).
    void setPowerOffAllowed(bool allowed) { m_powerOffAllowed = allowed ? 1 : 0; }
    // The command that powers the computer off five minutes later, and what
    // runs it (a detached process by default; tests put a recorder there).
    static QString powerOffProgram();
    static QStringList powerOffArguments();
    void setCommandRunner(const CommandRunner &runner);

    // The song rows by state: all of them, done (downloaded, or there
    // already), failed, barred (the site does not let them be had), running,
    // and waiting (the rest: not started, or failed and set to wait again).
    struct SongTally
    {
        int total = 0;
        int done = 0;
        int failed = 0;
        int running = 0;
        int waiting = 0;
        int barred = 0;
    };
    SongTally songTally() const;

signals:
    // Every start, end and progress report of a task in the list, after the
    // scheduler has taken it into account.
    void taskStarted(TaskRow *row);
    void taskEnded(TaskRow *row);
    void taskProgressed(TaskRow *row, qint64 received, qint64 total);
    // Rows were added or deleted.
    void rowsChanged();
    // Every song of the catalog row has ended, and none waits for a restart.
    void catalogCameToRest(TaskRow *catalogRow);
    // The whole list has come to rest (see above); once per rest.
    void listCameToRest();

private:
    void connectTask(BaseTask *task);
    void onTaskStart(TaskRow *row);
    void onTaskEnd(TaskRow *row);
    void onTaskProgress(TaskRow *row, qint64 received, qint64 total);
    TaskRow *restoreRow(const QVector<TaskCacheJournal::Row> &rows, int *index, int serial);
    // What changed, for the cache's journal.
    void rowAdded(TaskRow *row);
    void rowChanged(TaskRow *row);
    void rowDeleting(TaskRow *row);
    // The journal's lines for what changed since the last append.
    QByteArray pendingLines() const;
    void clearPending();
    QVector<TaskCacheJournal::Row> snapshotRows() const;
    void startCompaction();
    void finishCompaction();
    void addSongsOf(TaskRow *catalogRow);
    // Counts the song rows of a catalog row anew.
    void updateSongCounts(TaskRow *catalogRow);
    // Moves a song row's share in its catalog row's counts to its state now.
    void recountSong(TaskRow *song);
    void updateAllSongCounts();
    void deleteRow(TaskRow *row);
    void removeAllRows(TaskRow *parent);
    // Rows deleted by one pass over the children of parent (the top level
    // when it is null).
    int deleteFinishedPass(TaskRow *parent);
    void powerOff();
    // Arms the coalescing timer of the cache.
    void listChanged();
    // Tells, once, when the song's end has brought its catalog to rest.
    void checkCatalogRest(TaskRow *song);
    // Books one start for the event loop (see above).
    void bookStart();
    void serveBookedStarts();
    // Arms the retry timer for the earliest restart time the last retry
    // search saw; false when no failed task waits for one.
    bool armRetryTimer();
    // Tells the rest once, when the list is at rest and a task has started
    // since the last rest told; powers off then when allowed.
    void checkRest();
    void tellRest();
    // The wait left before a failed row's next restart (0 or less: due).
    qint64 restartWaitLeftMs(const TaskRow *row) const;
    // The song a song row downloads ("" for other rows), and whether another
    // row downloads it now.
    static QString songKeyOf(const TaskRow *row);
    bool isSongBusy(const TaskRow *row) const;

    TaskRowTree *m_rows;
    QString m_cachePath;
    QTimer m_saveTimer;
    // The cache's journal and what is not in it yet: rows deleted (their
    // descendants go with them), and the rows to write by id (never a row
    // deleted since).
    TaskCacheJournal m_journal;
    QVector<quint32> m_pendingDeletes;
    QMap<quint32, TaskRow *> m_pendingRows;
    bool m_journaledStopped = false; // the sequence flag as the files hold it
    bool m_compactDue = false;       // the next write is a whole cache
    quint32 m_nextCacheId = 1;
    bool m_loading = false;
    // The files last loaded, while the list is as they hold it.
    QString m_loadedPath;
    TaskCacheJournal::Contents m_loaded;
    qint64 m_cacheSize = 0; // of the last whole cache
    qint64 m_journalLimit = -1; // -1: as said above
    QFutureWatcher<qint64> m_compaction;
    bool m_compacting = false;
    quint32 m_compactingGeneration = 0;
    qint64 m_compactingEnd = 0;
    CommandRunner m_runner;
    int m_bookedStarts = 0;
    bool m_startsQueued = false;
    int m_runningSongs = 0;
    int m_powerOffAllowed = -1; // -1: as the settings say
    SchedulerClock *m_ownClock;
    SchedulerClock *m_clock;
    CatalogTaskMaker m_catalogMaker;
    SongTaskMaker m_songMaker;
    int m_retryDelayMs = -1; // -1: as the settings say
    bool m_keepsFull = false;
    // A task has started since the last rest told.
    bool m_restDue = false;
    // Songs being downloaded, by songKeyOf, with their running rows.
    QHash<QString, int> m_runningSongKeys;
    qint64 m_nextRetryInMs = -1; // of the last retry search; -1: none waits
};
