#pragma once
// The task tree of the task list window, and the scheduler of every
// download task: it starts catalog tasks as they come, turns an ended
// catalog into one song row per song, keeps the running tasks under the
// MaxTask setting, restarts failed tasks level by level, can power the
// computer off when nothing is left, deletes rows on request and keeps the
// whole tree in the task cache file.
//
// The cache is written atomically: by saveTaskCache, and, once a cache path
// is set, at most a second after every change of the tree (rows added,
// tasks started or ended, rows deleted), so a crash loses at most that
// second.
//
// No task is started from inside the end of a task: an end only books a
// start, and the bookings are served from the event loop. So a song that
// fails is never restarted while its own views are still on the stack, and
// a long run of songs that end at once (skipped) does not nest.
//
// A failed task is restarted by the scheduler at most maxRetries() times,
// each time not before retryDelayMs() has passed since its failure (the
// delay doubles with every restart); then it stays failed until the user
// starts it again. A list whose only unfinished rows are such failures is at
// rest.

#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

class ArticleInfo;
class QJsonObject;
class BaseTask;
class CatalogInfo;
class TaskTreeWidgetItem;
class WorkFollower;

class TaskTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    // Starts a program detached with its arguments; true when it started.
    using CommandRunner = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit TaskTreeWidget(QWidget *parent = nullptr);
    ~TaskTreeWidget() override;

    int runningCount = 0;
    int retryLevel = 0;
    bool sequenceStopped = false;

    // Sets the sequence-stopped flag; the cache keeps it.
    void setSequenceStopped(bool stopped);

    // Creates, shows and starts a catalog task (whatever MaxTask says); the
    // result of its start.
    int addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog);
    // A waiting song task under the parent row; 0.
    int addSongTask(const ArticleInfo &song, TaskTreeWidgetItem *parent);
    // Appends a row (top level when parent is null) and connects the
    // signals of its task and of its descendants' tasks to the tree.
    void adoptRow(TaskTreeWidgetItem *row, TaskTreeWidgetItem *parent = nullptr);
    // What startNextTask answers besides a start's result.
    enum StartAnswer { TasksFull = 1, NothingToStart = 2, RetryLater = 3 };

    // 1: MaxTask tasks run; 2: nothing to start; 3: nothing to start now, a
    // failed task waits for its restart time; otherwise the start's result.
    int startNextTask(TaskTreeWidgetItem *item = nullptr);
    int startSelectedTasks();
    int stopSelectedTasks();
    void deleteSelectedTasks();
    int deleteFinishedTasks();
    void deleteAllTasks();

    void loadTaskCache(const QString &path);
    // 0, or -1 when the file could not be written (the old one stays).
    int saveTaskCache(const QString &path);
    // Where changes of the tree are written (coalesced); empty: nowhere.
    void setCachePath(const QString &path);
    QString cachePath() const { return m_cachePath; }

    // The failed and ended row to restart next, raising the retry level as
    // far as needed; null when no row has failed, has restarts left and has
    // waited long enough.
    TaskTreeWidgetItem *findRetryTask();

    // Starts are booked and wait for the event loop.
    bool hasBookedStarts() const { return m_startsQueued; }

    // Tasks that may run at once (the MaxTask setting).
    static int maxTasks();
    // Restarts the scheduler gives a failed task (the MaxRetry setting).
    static int maxRetries();
    // The wait before the first restart of a failed task; each further one
    // waits twice as long as the one before. 10 s unless changed.
    void setRetryDelay(int firstMs);
    int retryDelayMs(int restartsDone) const;

    // The command that powers the computer off five minutes later, and what
    // runs it (a detached process by default; tests put a recorder there).
    static QString powerOffProgram();
    static QStringList powerOffArguments();
    void setCommandRunner(const CommandRunner &runner);

    static TaskTreeWidgetItem *rowOf(QTreeWidgetItem *item);

    // Keeps the rows that start in sight (see WorkFollower); a catalog row
    // opens when its first song starts.
    WorkFollower *workFollower() const { return m_follower; }

    // The song rows by state: all of them, done (downloaded or skipped),
    // failed, running, and waiting (the rest: not started, or failed and
    // set to wait again).
    struct SongTally
    {
        int total = 0;
        int done = 0;
        int failed = 0;
        int running = 0;
        int waiting = 0;
    };
    SongTally songTally() const;

    // Sets every failed row that has ended to wait again, and starts as many
    // as MaxTask allows; the restarts the scheduler gives a failed task are
    // not touched. The number of rows set to wait.
    int retryFailedTasks();

signals:
    // Every start, end and progress report of a task in the tree.
    void taskStarted(TaskTreeWidgetItem *row);
    void taskEnded(TaskTreeWidgetItem *row);
    void taskProgressed(TaskTreeWidgetItem *row, qint64 received, qint64 total);
    // Rows were added or deleted.
    void rowsChanged();
    // Every song of the catalog row has ended, and none waits for a restart.
    void catalogCameToRest(TaskTreeWidgetItem *catalogRow);
    // The scheduler found nothing left to start or to restart after a task
    // ended: the whole list is at rest.
    void listCameToRest();

public slots:
    void onTaskStart(TaskTreeWidgetItem *item);
    void onTaskEnd(TaskTreeWidgetItem *item);
    void onTaskProgress(TaskTreeWidgetItem *item, qint64 received, qint64 total);

private:
    void connectTask(BaseTask *task);
    TaskTreeWidgetItem *restoreRow(const QJsonObject &object, int serial);
    void addSongsOf(TaskTreeWidgetItem *catalogRow);
    // Counts the song rows of a catalog row anew.
    void updateSongCounts(TaskTreeWidgetItem *catalogRow);
    // Moves a song row's share in its catalog row's counts to its state now.
    void recountSong(TaskTreeWidgetItem *song);
    void updateAllSongCounts();
    void deleteRow(TaskTreeWidgetItem *row);
    void removeAllRows(QTreeWidgetItem *parent);
    // Rows deleted by one pass.
    int deleteFinishedPass(QTreeWidgetItem *parent);
    void powerOff();
    void treeChanged();
    // Tells, once, when the song's end has brought its catalog to rest.
    void checkCatalogRest(TaskTreeWidgetItem *song);
    void followWork(TaskTreeWidgetItem *started);
    // Books one start for the event loop (see above).
    void bookStart();
    void serveBookedStarts();
    // Arms the retry timer for the earliest restart time the last retry
    // search saw; false when no failed task waits for one.
    bool armRetryTimer();

    QString m_cachePath;
    QTimer m_saveTimer;
    CommandRunner m_runner;
    WorkFollower *m_follower = nullptr;
    int m_bookedStarts = 0;
    int m_runningSongs = 0;
    bool m_startsQueued = false;
    QTimer m_retryTimer;
    int m_retryDelayMs = 10000;
    qint64 m_nextRetryInMs = -1; // of the last retry search; -1: none waits
};
