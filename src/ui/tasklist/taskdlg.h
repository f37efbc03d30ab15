#pragma once
// The task list window: the task tree with its commands (start and stop the
// sequential download, start, stop and delete selected tasks, delete
// finished or all tasks, open the save folder). One per process, created
// hidden by the main window; closing it by its frame only hides it, the
// tasks go on. The task cache is written on every close and, coalesced,
// after every change of the tree.

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class CatalogInfo;
class DesktopNotifier;
class QMenu;
class RetryCountdown;
class TaskStatusLine;
class TaskTreeWidget;
class TaskTreeWidgetItem;

namespace Ui {
class TaskDlg;
}

class TaskDlg : public QWidget
{
    Q_OBJECT

public:
    // cachePath: the task cache file; empty means the program's own.
    explicit TaskDlg(QWidget *parent, const QString &cachePath = QString());
    ~TaskDlg() override;

    // The window of this process, or null.
    static TaskDlg *instance();
    // "profile/taskcache.cfg" of the program.
    static QString defaultCachePath();

    TaskTreeWidget *taskTree() const;
    TaskStatusLine *statusLine() const { return m_statusLine; }
    QMenu *contextMenu() const { return m_menu; }
    // Enables the menu's entries that can do something with the list and
    // the selection as they are, and disables the others; done each time
    // the menu opens.
    void updateMenuEntries();
    RetryCountdown *retryCountdown() const { return m_countdown; }
    // The size the window opens at when none is stored: every column whole.
    QSize defaultSize() const;
    static constexpr int DefaultHeight = 420;
    QString cachePath() const { return m_cachePath; }

    int addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog);
    // After the program's start: the tasks that waited when it last ended go
    // on (up to MaxTask at once), unless the user had stopped the sequential
    // download then. The number of tasks started.
    int continueTasks();
    // Ends the window for good: the cache is written, every task stopped
    // and every row removed.
    void closeForQuit();

public slots:
    void onTaskTreeRightMenu(const QPoint &pos);
    void onStopSelTask();
    void onStartSelTask();
    void onDelSelTask();
    void onDelEndTask();
    void onDelAllTask();
    void onOpenSavePath();
    void onStart();
    void onStop();
    void onHide();
    void onShowDownTask(int state);
    void onRetryFailedTask();
    void onOpenFile();
    void onOpenFileFolder();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showInfo(const QString &text);
    // The message for a start command's result: 2 nothing to start, 1 full,
    // 3 failed tasks wait for their restart, negative failed; none otherwise.
    void showStartResult(int result, const QString &nothingToStart, const QString &full);
    // The song row the row commands act on: the current row.
    TaskTreeWidgetItem *commandRow() const;
    // Opens the current song's file, or its folder; says why when it cannot.
    void openSongFile(int kind);
    void showProgressInTitle(int percent);
    // Desktop notices of rests: a catalog's songs, the whole list.
    void noticeCatalogRest(TaskTreeWidgetItem *catalogRow);
    void noticeListRest();

    Ui::TaskDlg *ui;
    QMenu *m_menu = nullptr;
    TaskStatusLine *m_statusLine = nullptr;
    RetryCountdown *m_countdown = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    QString m_cachePath;
    bool m_quit = false;
};
