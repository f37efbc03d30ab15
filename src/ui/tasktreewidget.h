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

#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

class ArticleInfo;
class QJsonObject;
class BaseTask;
class CatalogInfo;
class TaskTreeWidgetItem;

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

    // Creates, shows and starts a catalog task (whatever MaxTask says); the
    // result of its start.
    int addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog);
    // A waiting song task under the parent row; 0.
    int addSongTask(const ArticleInfo &song, TaskTreeWidgetItem *parent);
    // Appends a row (top level when parent is null) and connects the
    // signals of its task and of its descendants' tasks to the tree.
    void adoptRow(TaskTreeWidgetItem *row, TaskTreeWidgetItem *parent = nullptr);
    // 1: MaxTask tasks run; 2: nothing to start; otherwise the start's result.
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
    // far as needed; null when no row has failed.
    TaskTreeWidgetItem *findRetryTask();

    // The command that powers the computer off five minutes later, and what
    // runs it (a detached process by default; tests put a recorder there).
    static QString powerOffProgram();
    static QStringList powerOffArguments();
    void setCommandRunner(const CommandRunner &runner);

    static TaskTreeWidgetItem *rowOf(QTreeWidgetItem *item);

public slots:
    void onTaskStart(TaskTreeWidgetItem *item);
    void onTaskEnd(TaskTreeWidgetItem *item);
    void onTaskProgress(TaskTreeWidgetItem *item, qint64 received, qint64 total);

private:
    void connectTask(BaseTask *task);
    TaskTreeWidgetItem *restoreRow(const QJsonObject &object, int serial);
    void addSongsOf(TaskTreeWidgetItem *catalogRow);
    void updateSongCounts(TaskTreeWidgetItem *catalogRow);
    void updateAllSongCounts();
    void deleteRow(TaskTreeWidgetItem *row);
    void removeAllRows(QTreeWidgetItem *parent);
    // Rows deleted by one pass.
    int deleteFinishedPass(QTreeWidgetItem *parent);
    void powerOff();
    void treeChanged();

    QString m_cachePath;
    QTimer m_saveTimer;
    CommandRunner m_runner;
};
