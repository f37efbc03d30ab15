#pragma once
// The task tree of the task list window: it shows the rows of a task
// scheduler (see TaskScheduler: catalog tasks as they come, one song row per
// song of an ended catalog, MaxTask at once, bounded restarts of failed
// tasks, power-off at rest, the task cache) and hands the user's commands on
// its selection to it. Rows are TaskTreeWidgetItems; the scheduler decides,
// the tree shows.

#include "taskrowtree.h"
#include "taskscheduler.h"

#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>

class ArticleInfo;
class CatalogInfo;
class TaskRow;
class TaskTreeWidgetItem;
class WorkFollower;

class TaskTreeWidget : public QTreeWidget, private TaskRowTree
{
    Q_OBJECT

    // First of all members: the references below are bound to its state.
    std::unique_ptr<TaskScheduler> m_scheduler;

public:
    using CommandRunner = TaskScheduler::CommandRunner;
    using SongTally = TaskScheduler::SongTally;
    enum StartAnswer {
        TasksFull = TaskScheduler::TasksFull,
        NothingToStart = TaskScheduler::NothingToStart,
        RetryLater = TaskScheduler::RetryLater
    };

    explicit TaskTreeWidget(QWidget *parent = nullptr);
    ~TaskTreeWidget() override;

    TaskScheduler *scheduler() const { return m_scheduler.get(); }

    // The scheduler's state.
    int &runningCount;
    int &retryLevel;
    bool &sequenceStopped;

    // Sets the sequence-stopped flag; the cache keeps it.
    void setSequenceStopped(bool stopped) { m_scheduler->setSequenceStopped(stopped); }

    int addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog)
    {
        return m_scheduler->addCatalogTask(url, pageType, catalog);
    }
    int addSongTask(const ArticleInfo &song, TaskTreeWidgetItem *parent);
    void adoptRow(TaskTreeWidgetItem *row, TaskTreeWidgetItem *parent = nullptr);

    int startNextTask(TaskTreeWidgetItem *item = nullptr);
    // The commands on the selected rows.
    int startSelectedTasks() { return m_scheduler->startSelectedTasks(selectedRows()); }
    int stopSelectedTasks() { return m_scheduler->stopSelectedTasks(selectedRows()); }
    void deleteSelectedTasks() { m_scheduler->deleteSelectedTasks(selectedRows()); }
    int deleteFinishedTasks() { return m_scheduler->deleteFinishedTasks(); }
    void deleteAllTasks() { m_scheduler->deleteAllTasks(); }
    int retryFailedTasks() { return m_scheduler->retryFailedTasks(); }

    void loadTaskCache(const QString &path) { m_scheduler->loadTaskCache(path); }
    int saveTaskCache(const QString &path) { return m_scheduler->saveTaskCache(path); }
    void setCachePath(const QString &path) { m_scheduler->setCachePath(path); }
    QString cachePath() const { return m_scheduler->cachePath(); }
    int flushTaskCache() { return m_scheduler->flushTaskCache(); }

    TaskTreeWidgetItem *findRetryTask();
    bool hasBookedStarts() const { return m_scheduler->hasBookedStarts(); }

    static int maxTasks() { return TaskScheduler::maxTasks(); }
    static int maxRetries() { return TaskScheduler::maxRetries(); }
    void setRetryDelay(int firstMs) { m_scheduler->setRetryDelay(firstMs); }
    int retryDelayMs(int restartsDone) const { return m_scheduler->retryDelayMs(restartsDone); }

    static QString powerOffProgram() { return TaskScheduler::powerOffProgram(); }
    static QStringList powerOffArguments() { return TaskScheduler::powerOffArguments(); }
    void setCommandRunner(const CommandRunner &runner) { m_scheduler->setCommandRunner(runner); }

    SongTally songTally() const { return m_scheduler->songTally(); }

    static TaskTreeWidgetItem *rowOf(QTreeWidgetItem *item);
    // The tree's row of a scheduler row (null when it is none of its kind).
    static TaskTreeWidgetItem *itemOf(TaskRow *row);

    // Keeps the rows that start in sight (see WorkFollower); a catalog row
    // opens when its first song starts.
    WorkFollower *workFollower() const { return m_follower; }

signals:
    // Every start, end and progress report of a task in the tree.
    void taskStarted(TaskTreeWidgetItem *row);
    void taskEnded(TaskTreeWidgetItem *row);
    void taskProgressed(TaskTreeWidgetItem *row, qint64 received, qint64 total);
    // Rows were added or deleted.
    void rowsChanged();
    // Every song of the catalog row has ended, and none waits for a restart.
    void catalogCameToRest(TaskTreeWidgetItem *catalogRow);
    // Nothing is left to start or to restart after a task ended.
    void listCameToRest();

private:
    // TaskRowTree
    int topRowCount() const override;
    TaskRow *topRow(int index) const override;
    TaskRow *createRow() override;
    void appendRow(TaskRow *row, TaskRow *parent) override;

    QList<TaskRow *> selectedRows() const;
    void followWork(TaskTreeWidgetItem *started);

    WorkFollower *m_follower = nullptr;
};
