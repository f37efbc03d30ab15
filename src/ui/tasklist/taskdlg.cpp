/*
 * Wires the task tree to the buttons, menu, status line, retry countdown and desktop notices
 * around it, and turns the user's commands into calls on the tree. The tree does the work and
 * keeps the tasks; the slots here pass a command on and, where it can come to nothing, explain the
 * outcome in a message box. News flows the other way through signals: rests of a catalog or of the
 * list become notices, and each redraw of the status line sets the window title. Construction ends
 * by loading the task cache. An ordinary close hides the window, whereas closeForQuit() writes the
 * cache, empties the tree and lets the close go through.
 */
#include "taskdlg.h"

#include "ui_taskdlg.h"

#include "appconst.h"
#include "cfg.h"
#include "geometry.h"
#include "articletask.h"
#include "catalogtask.h"
#include "columnfitter.h"
#include "desktopnotifier.h"
#include "fileopener.h"
#include "retrycountdown.h"
#include "taskitemdelegate.h"
#include "taskstatusline.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "utils.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

#include <functional>

namespace {

// Set by the first dialog constructed and cleared by that same dialog's destructor; a further
// dialog built meanwhile does not replace it.
TaskDlg *g_taskDlg = nullptr;

} // namespace

// A dialog window of the main window, not modal: the window manager keeps it
// above the main window and takes it along (desktop, minimising). Its frame
// keeps the buttons of a main window.
TaskDlg::TaskDlg(QWidget *parent, const QString &cachePath)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint)
    , ui(new Ui::TaskDlg)
    , m_cachePath(cachePath.isEmpty() ? defaultCachePath() : cachePath)
{
    // Has to come first: the code below reaches the tree, the buttons and the actions through ui.
    ui->setupUi(this);
    hide();

    // Indexed by column number, so a column added to TaskTreeWidgetItem needs an entry here too;
    // the loop below would otherwise read past the end.
    static const int widths[] = {80, 200, 200, 200, 80, 200};
    for (int column = 0; column < TaskTreeWidgetItem::ColumnCount; ++column)
        ui->twTask->setColumnWidth(column, widths[column]);
    ui->twTask->header()->setSectionsClickable(false);
    ui->twTask->header()->setSectionsMovable(false);
    // The remark (progress, counts, errors) takes what is left of the width.
    ui->twTask->header()->setStretchLastSection(true);
    // A view does not take ownership of its delegate; the tree as its parent is what deletes it.
    auto *delegate = new TaskItemDelegate(ui->twTask);
    delegate->setMiddleElidedColumn(TaskTreeWidgetItem::UrlColumn);
    ui->twTask->setItemDelegate(delegate);
    // Addresses show whole when the window is wide enough, the remark
    // keeping its width.
    new ColumnFitter(ui->twTask, TaskTreeWidgetItem::UrlColumn, widths[TaskTreeWidgetItem::RemarkColumn]);

    // The status line's constructor already draws once, before refreshed() is connected here, so
    // the title first follows with the next redraw.
    m_statusLine = new TaskStatusLine(ui->twTask, this);
    ui->verticalLayout->insertWidget(1, m_statusLine);
    connect(m_statusLine, &TaskStatusLine::refreshed, this, &TaskDlg::showProgressInTitle);
    m_countdown = new RetryCountdown(ui->twTask);

    m_notifier = new DesktopNotifier(this);
    connect(ui->twTask, &TaskTreeWidget::catalogCameToRest, this, &TaskDlg::noticeCatalogRest);
    connect(ui->twTask, &TaskTreeWidget::listCameToRest, this, &TaskDlg::noticeListRest);

    connect(ui->twTask, &QWidget::customContextMenuRequested, this, &TaskDlg::onTaskTreeRightMenu);
    connect(ui->cbShowDownTask, &QCheckBox::stateChanged, this, &TaskDlg::onShowDownTask);
    // The menu's action and the button share one slot, so both ways of giving a command behave
    // alike.
    connect(ui->atStart, &QAction::triggered, this, &TaskDlg::onStart);
    connect(ui->btStart, &QPushButton::clicked, this, &TaskDlg::onStart);
    connect(ui->atStop, &QAction::triggered, this, &TaskDlg::onStop);
    connect(ui->btStop, &QPushButton::clicked, this, &TaskDlg::onStop);
    connect(ui->atStartSelTask, &QAction::triggered, this, &TaskDlg::onStartSelTask);
    connect(ui->atStopSelTask, &QAction::triggered, this, &TaskDlg::onStopSelTask);
    connect(ui->atDelSelTask, &QAction::triggered, this, &TaskDlg::onDelSelTask);
    connect(ui->atDelEndTask, &QAction::triggered, this, &TaskDlg::onDelEndTask);
    connect(ui->atDelAllTask, &QAction::triggered, this, &TaskDlg::onDelAllTask);
    connect(ui->atOpenSavePath, &QAction::triggered, this, &TaskDlg::onOpenSavePath);
    connect(ui->btHide, &QPushButton::clicked, this, &TaskDlg::onHide);
    connect(ui->atRetryFailedTask, &QAction::triggered, this, &TaskDlg::onRetryFailedTask);
    connect(ui->atOpenFile, &QAction::triggered, this, &TaskDlg::onOpenFile);
    connect(ui->atOpenFileFolder, &QAction::triggered, this, &TaskDlg::onOpenFileFolder);
    // A finished song opens with a double click, as in a file manager.
    connect(ui->twTask, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // openSongFile() works on the current row, not on the item passed in; the press of the
        // double click has already made them the same. The test keeps catalog rows and unfinished
        // or failed songs from reacting.
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(item);
        if (row && row->isSongRow() && row->isFinished() && !row->isFailed())
            openSongFile(FileOpener::OpenFile);
    });

    m_menu = new QMenu(this);
    m_menu->addAction(ui->atStart);
    m_menu->addAction(ui->atStop);
    m_menu->addSeparator();
    m_menu->addAction(ui->atStartSelTask);
    m_menu->addAction(ui->atStopSelTask);
    m_menu->addAction(ui->atRetryFailedTask);
    m_menu->addSeparator();
    m_menu->addAction(ui->atDelSelTask);
    m_menu->addAction(ui->atDelEndTask);
    m_menu->addAction(ui->atDelAllTask);
    m_menu->addSeparator();
    m_menu->addAction(ui->atOpenFile);
    m_menu->addAction(ui->atOpenFileFolder);
    m_menu->addAction(ui->atOpenSavePath);
    connect(m_menu, &QMenu::aboutToShow, this, &TaskDlg::updateMenuEntries);

    // defaultSize() adds up the column widths, so they must have been set by now.
    restoreOrCentre(this, defaultSize());

    // The box's signal is already connected: when this ticks the box, onShowDownTask() writes the
    // setting back as 1, so a stored 5 would become 1.
    const Cfg *cfg = Cfg::instance();
    ui->cbShowDownTask->setChecked(cfg && cfg->main.ShowDownTask > 0);

    // The tree learns where to write only after it has read the file, so that loading is not
    // answered by writing a half-read list over its own source.
    ui->twTask->loadTaskCache(m_cachePath);
    ui->twTask->setCachePath(m_cachePath);
    // Rows that failed in an earlier run get their notes at once instead of after the first news.
    m_countdown->refresh();

    if (!g_taskDlg)
        g_taskDlg = this;
}

TaskDlg::~TaskDlg()
{
    if (g_taskDlg == this)
        g_taskDlg = nullptr;
    // No write may follow the window's end (the quit path has written the
    // cache before it emptied the tree).
    ui->twTask->setCachePath(QString());
    // Frees only the struct of pointers. The widgets are children of this window and go later, in
    // QWidget's destructor, which is why the tree is still alive at this point and had to lose its
    // path first.
    delete ui;
}

// Null before the first dialog is built and again after it is destroyed, so callers have to test
// it.
TaskDlg *TaskDlg::instance()
{
    return g_taskDlg;
}

QString TaskDlg::defaultCachePath()
{
    return appFilePath(QStringLiteral("profile/taskcache.cfg"));
}

TaskTreeWidget *TaskDlg::taskTree() const
{
    return ui->twTask;
}

QSize TaskDlg::defaultSize() const
{
    const TaskTreeWidget *tree = ui->twTask;
    // The widths set in the constructor add up to 80 + 200 + 200 + 200 + 80 + 200 = 960; the
    // extras below come on top.
    int columns = 0;
    for (int column = 0; column < TaskTreeWidgetItem::ColumnCount; ++column)
        columns += tree->columnWidth(column);
    const QMargins margins = ui->verticalLayout->contentsMargins();
    // Room for the vertical scroll bar is included from the start, so that its appearance in a
    // long list does not cover part of the last column.
    const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    const int width = columns + 2 * tree->frameWidth() + scrollBar + margins.left() + margins.right();
    return QSize(width, DefaultHeight);
}

int TaskDlg::addCatalogTask(const QString &url, int pageType, const CatalogInfo *catalog)
{
    // Adding a task also lifts an earlier stop of the sequential download, not just for the new
    // task but for the whole list.
    ui->twTask->setSequenceStopped(false);
    return ui->twTask->addCatalogTask(url, pageType, catalog);
}

int TaskDlg::continueTasks()
{
    TaskTreeWidget *tree = ui->twTask;
    // A stop is respected here, unlike in onStart() and addCatalogTask(), which lift it.
    if (tree->sequenceStopped)
        return 0;
    const int maxTask = TaskTreeWidget::maxTasks();
    int started = 0;
    // Each result of 0 is one task started, and the first other result ends the loop. With a limit
    // of 3 and two tasks waiting, the third call finds nothing and 2 is returned.
    while (started < maxTask && tree->startNextTask(nullptr) == 0)
        ++started;
    return started;
}

void TaskDlg::closeForQuit()
{
    // The flag has to be set before close(), which calls closeEvent() before it returns. Qt sends
    // that event to a hidden window too, so quitting works while the list is not on screen.
    m_quit = true;
    close();
}

void TaskDlg::closeEvent(QCloseEvent *event)
{
    // Done before the branch, so both hiding and quitting remember the window's place.
    saveWindowGeometry(this);
    if (m_quit) {
        // The order is fixed: write the full list, take the path away, then empty the tree.
        ui->twTask->saveTaskCache(m_cachePath);
        // What was just written is the program's last word on its tasks:
        // emptying the tree must not overwrite it.
        ui->twTask->setCachePath(QString());
        ui->twTask->deleteAllTasks();
        event->accept();
        return;
    }
    // The tasks go on: what changed is appended to the cache's journal now
    // (a whole cache is the quit's to write).
    ui->twTask->flushTaskCache();
    // An ignored close event leaves the window as it is, so it has to be hidden by hand.
    hide();
    event->ignore();
}

void TaskDlg::showInfo(const QString &text)
{
    // Blocks until the user answers, but events are still handled meanwhile, so tasks can end and
    // rows can go. Row pointers fetched before this call should not be used after it.
    QMessageBox::information(this, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void TaskDlg::showStartResult(int result, const QString &nothingToStart, const QString &full)
{
    // A result of 0 means a task was started and shows no message, as does any positive code not
    // listed here.
    if (result == 2)
        showInfo(nothingToStart);
    else if (result == 1)
        showInfo(full);
    else if (result == TaskTreeWidget::RetryLater)
        showInfo(QStringLiteral("失败的任务将稍后重试"));
    else if (result < 0)
        showInfo(QStringLiteral("执行任务失败"));
}

void TaskDlg::onTaskTreeRightMenu(const QPoint &)
{
    m_menu->exec(QCursor::pos());
}

void TaskDlg::onStart()
{
    // The tree must no longer count as stopped when the next task is asked for below.
    ui->twTask->setSequenceStopped(false);
    // Failures wait for their restarts again.
    m_countdown->changed();
    showStartResult(ui->twTask->startNextTask(nullptr), QStringLiteral("任务全部结束"), QStringLiteral("任务数满"));
}

void TaskDlg::onStop()
{
    // The flag comes before the refresh, because the notes are to be rewritten with restarts
    // already off. The refresh is immediate, so no countdown lingers on a row.
    ui->twTask->setSequenceStopped(true);
    // No failure is restarted now.
    m_countdown->refresh();
}

void TaskDlg::updateMenuEntries()
{
    TaskTreeWidget *tree = ui->twTask;
    const TaskScheduler *scheduler = tree->scheduler();
    bool waiting = false, running = false, failed = false, restarting = false, finishedLeaf = false;
    // A std::function because the lambda calls itself for the children. The flags only ever turn
    // from false to true, so the order of the walk does not matter.
    std::function<void(QTreeWidgetItem *)> look = [&](QTreeWidgetItem *item) {
        if (TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(item); row && row->task) {
            waiting = waiting || row->isWaiting();
            running = running || row->isRunning();
            failed = failed || (row->isFinished() && row->isFailed());
            restarting = restarting || scheduler->willRestart(row);
            // A finished catalog that still has songs does not count itself; its finished songs do
            // when the walk reaches them.
            finishedLeaf = finishedLeaf || (row->isFinished() && row->childCount() == 0);
        }
        // Outside the test above, so the children of a row without a task are looked at as well.
        for (int i = 0; i < item->childCount(); ++i)
            look(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        look(tree->topLevelItem(i));

    // The selection: rows that can start again, wait, or go (a row stays
    // while it or a row below it runs).
    std::function<bool(QTreeWidgetItem *)> runsBelow = [&](QTreeWidgetItem *item) {
        // Searches the whole depth below the item but not the item itself; the caller tests that
        // separately.
        for (int i = 0; i < item->childCount(); ++i) {
            TaskTreeWidgetItem *child = TaskTreeWidget::rowOf(item->child(i));
            if (child && (child->isRunning() || runsBelow(child)))
                return true;
        }
        return false;
    };
    bool startable = false, stoppable = false, deletable = false;
    for (QTreeWidgetItem *item : tree->selectedItems()) {
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(item);
        if (!row || !row->task)
            continue;
        // Finished covers failed and successful rows alike; of the rows with a task, one that is
        // neither finished nor waiting does not count.
        startable = startable || row->isFinished() || row->isWaiting();
        stoppable = stoppable || row->isWaiting();
        // A finished catalog with one song still running is not deletable, though its other songs
        // are.
        deletable = deletable || (!row->isRunning() && !runsBelow(row));
    }

    // The current song's file.
    TaskTreeWidgetItem *current = commandRow();
    // The cast gives null for a catalog's task, which leaves both file entries disabled.
    auto *song = current ? qobject_cast<ArticleTask *>(current->task) : nullptr;
    const bool hasFile = song && !song->localFilePath().isEmpty();

    // A list with nothing waiting can still be started when a failed row is due for a restart.
    ui->atStart->setEnabled(waiting || restarting);
    ui->atStop->setEnabled(!tree->sequenceStopped && (waiting || running || restarting));
    ui->atStartSelTask->setEnabled(startable);
    ui->atStopSelTask->setEnabled(stoppable);
    // Failed rows that already wait for a restart count too, so the user need not sit out the
    // countdown.
    ui->atRetryFailedTask->setEnabled(failed);
    ui->atDelSelTask->setEnabled(deletable);
    ui->atDelEndTask->setEnabled(finishedLeaf);
    ui->atDelAllTask->setEnabled(tree->topLevelItemCount() > 0);
    ui->atOpenFile->setEnabled(hasFile);
    ui->atOpenFileFolder->setEnabled(hasFile);
}

void TaskDlg::onStartSelTask()
{
    // A full list gets its own text here: the selected tasks are told to wait for their turn.
    showStartResult(ui->twTask->startSelectedTasks(), QStringLiteral("任务正在运行"),
                    QStringLiteral("任务数满，等待顺序执行"));
}

void TaskDlg::onStopSelTask()
{
    ui->twTask->stopSelectedTasks();
}

void TaskDlg::onDelSelTask()
{
    ui->twTask->deleteSelectedTasks();
}

void TaskDlg::onDelEndTask()
{
    ui->twTask->deleteFinishedTasks();
}

void TaskDlg::onDelAllTask()
{
    TaskTreeWidget *tree = ui->twTask;
    // Nothing to delete, so no question is asked.
    if (tree->topLevelItemCount() == 0)
        return;
    // The numbers are those at the moment of asking. Tasks go on while the question is open, and a
    // Yes deletes whatever the tree holds by then.
    const TaskTreeWidget::SongTally tally = tree->songTally();
    const QString question = QStringLiteral("确定要删除所有的任务吗？共 %1 个列表、%2 首歌曲。\n"
                                            "只删除任务，已经下载到磁盘上的文件会保留。")
                                 .arg(tree->topLevelItemCount())
                                 .arg(tally.total);
    // No is the default button, so pressing Enter by reflex deletes nothing.
    const auto answer = QMessageBox::question(this, QStringLiteral("提示"), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        tree->deleteAllTasks();
}

void TaskDlg::onRetryFailedTask()
{
    if (ui->twTask->retryFailedTasks() == 0)
        showInfo(QStringLiteral("没有失败的任务"));
}

// The current row, not the selection: with several rows selected, the file commands still act on
// one. Null when there is no such row.
TaskTreeWidgetItem *TaskDlg::commandRow() const
{
    return TaskTreeWidget::rowOf(ui->twTask->currentItem());
}

void TaskDlg::onOpenFile()
{
    openSongFile(FileOpener::OpenFile);
}

void TaskDlg::onOpenFileFolder()
{
    openSongFile(FileOpener::ShowInFolder);
}

// kind carries a FileOpener::Kind as an int, which keeps that type out of the header; it is cast
// back before use.
void TaskDlg::openSongFile(int kind)
{
    TaskTreeWidgetItem *row = commandRow();
    auto *song = row ? qobject_cast<ArticleTask *>(row->task) : nullptr;
    if (!song) {
        showInfo(QStringLiteral("请先选择一首歌曲。"));
        return;
    }
    const QString path = song->localFilePath();
    // Stays empty on success. The missing path is tested first, so the opener is not called
    // without a file to open.
    QString problem;
    if (path.isEmpty())
        problem = QStringLiteral("这首歌曲还没有下载到存储目录：%1").arg(song->article.Title);
    else if (!FileOpener::open(FileOpener::Kind(kind), path))
        problem = kind == FileOpener::OpenFile
                      ? QStringLiteral("无法打开文件（没有可以打开它的程序）：%1").arg(path)
                      : QStringLiteral("无法打开所在目录（没有可用的文件管理器）：%1").arg(path);
    if (problem.isEmpty())
        return;
    qWarning().noquote() << problem;
    showInfo(problem);
}

void TaskDlg::noticeCatalogRest(TaskTreeWidgetItem *catalogRow)
{
    // Null if the row's task is of another type; the text of the address column then serves as
    // title, as it does for a catalog without one.
    auto *catalog = qobject_cast<CatalogTask *>(catalogRow->task);
    const QString title = catalog && !catalog->catalog.Title.isEmpty() ? catalog->catalog.Title
                                                                       : catalogRow->text(TaskTreeWidgetItem::UrlColumn);
    const int songs = catalogRow->childCount();
    // Failed and barred songs are mentioned only when there are some: 10 songs with 8 done, 1
    // failed and 1 barred give "10 首歌曲：完成 8 首，失败 1 首，不能下载 1 首".
    QString body = QStringLiteral("%1 首歌曲：完成 %2 首").arg(songs).arg(catalogRow->songsDone);
    if (catalogRow->songsFailed > 0)
        body += QStringLiteral("，失败 %1 首").arg(catalogRow->songsFailed);
    if (catalogRow->songsBarred > 0)
        body += QStringLiteral("，不能下载 %1 首").arg(catalogRow->songsBarred);
    m_notifier->notify(QStringLiteral("“%1”下载结束").arg(title), body);
}

void TaskDlg::noticeListRest()
{
    const TaskTreeWidget::SongTally tally = ui->twTask->songTally();
    QString body = QStringLiteral("%1 首歌曲：完成 %2 首").arg(tally.total).arg(tally.done);
    if (tally.failed > 0)
        body += QStringLiteral("，失败 %1 首").arg(tally.failed);
    if (tally.barred > 0)
        body += QStringLiteral("，不能下载 %1 首").arg(tally.barred);
    m_notifier->notify(QStringLiteral("所有任务已经结束"), body);
    // The line under the list says it too, whatever became of the notice
    // (the desktop may have no notification service).
    QString end = QStringLiteral("全部结束：完成 %1，失败 %2").arg(tally.done).arg(tally.failed);
    if (tally.barred > 0)
        end += QStringLiteral("，不能下载 %1").arg(tally.barred);
    // showRest() redraws at once, and that redraw also updates the title through refreshed().
    m_statusLine->showRest(end);
}

void TaskDlg::showProgressInTitle(int percent)
{
    const QString title = QStringLiteral("任务列表");
    // A negative percent means there is no share to show and leaves the plain title; 42 gives
    // "任务列表 - 42%".
    setWindowTitle(percent < 0 ? title : QStringLiteral("%1 - %2%").arg(title).arg(percent));
}

void TaskDlg::onOpenSavePath()
{
    const Cfg *cfg = Cfg::instance();
    const QString folder = cfg ? cfg->main.effectiveSavePath() : CfgMain::defaultSavePath();
    QString problem;
    // Tested before opening, so that a missing folder is not reported as a missing file manager.
    if (!QFileInfo(folder).isDir())
        problem = QStringLiteral("存储目录不存在：%1").arg(folder);
    else if (!showInExplorer(folder))
        problem = QStringLiteral("无法打开存储目录（没有可用的文件管理器）：%1").arg(folder);
    if (problem.isEmpty())
        return;
    qWarning().noquote() << problem;
    showInfo(problem);
}

void TaskDlg::onHide()
{
    // hide() sends no close event, so closeEvent() and its saving of the window's place do not run
    // for this button.
    hide();
}

void TaskDlg::onShowDownTask(int state)
{
    // Stored as 1 or 0 to match the constructor, which takes any value above 0 as ticked. Without
    // settings the click changes only the box.
    if (Cfg *cfg = Cfg::instance())
        cfg->main.ShowDownTask = state == Qt::Checked ? 1 : 0;
}
