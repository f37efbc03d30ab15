// The task list window: its form, the messages of its commands, closing
// (hide and keep running, or quit), the show-window check box, the one
// window of the process, and a picture of it with running and ended rows.
#include "taskdlg.h"

#include "appconst.h"
#include "cfg.h"
#include "modalanswer.h"
#include "screenshot.h"
#include "scriptedtasks.h"
#include "uitestsetup.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Reads the cache file from disk again on each call, so a test sees what is stored at that moment.
// A file that can't be opened, isn't valid JSON or has no "items" array gives an empty array. A
// missing cache therefore shows up as a wrong size, not as an error of its own.
QJsonArray cachedItems(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("items")).toArray();
}

// Runs the slot and returns the text of the message box it showed (empty
// when none).
QString messageOf(const std::function<void()> &slot)
{
    QString text;
    // The answer is set up before the slot runs: a modal box keeps the slot from returning until
    // something closes it, and accept() below does that. A modal window that is no QMessageBox is
    // left as it is.
    answerModal([&text](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Title and text are joined with '|', so one expected string such as "提示|任务数满" checks
            // both.
            text = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    slot();
    // Gives events that are already posted their turn while text still exists, since the callback
    // holds a reference to it.
    QCoreApplication::processEvents();
    return text;
}

} // namespace

// Each test gets a new main widget and a new task list window from init(), with the settings at
// their defaults and no cache file. A test that replaces the window must put the new pointer into
// m_dlg and give it m_main as parent, so that cleanup() deletes it along with the rest.
class TestTaskDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void contextMenu();
    void startMessages_data();
    void startMessages();
    void frameCloseHidesAndWritesTheCache();
    void quitWritesTheCacheThenEmptiesTheTree();
    void showDownTaskCheckBox();
    void oneWindowPerProcess();
    void screenshot();
    void waitingTasksContinueAfterAStart_data();
    void waitingTasksContinueAfterAStart();

private:
    // The "profile" folder is not made by the test itself; form() checks that creating the window
    // is enough to bring it into being.
    QString cachePath() const { return m_dir.filePath(QStringLiteral("profile/taskcache.cfg")); }

    QTemporaryDir m_store;
    QTemporaryDir m_dir;
    // One object serves all tests, so a test's changes to its settings last until init() puts the
    // defaults back. Declared before m_main, it is also destroyed after it, and a window that is
    // still there never outlives the settings.
    std::unique_ptr<Cfg> m_cfg;
    std::unique_ptr<QWidget> m_main;
    // Not owned: the window is a child of m_main and is deleted with it. Deleting it directly is
    // allowed too, as a QObject takes itself off its parent's list of children.
    TaskDlg *m_dlg = nullptr;
};

void TestTaskDlg::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
    QVERIFY(m_dir.isValid());
    m_cfg = std::make_unique<Cfg>();
}

void TestTaskDlg::init()
{
    // The defaults must be back before the window is made, because the window takes over settings
    // such as ShowDownTask while it is constructed.
    m_cfg->main = CfgMain();
    // Without this, the rows that an earlier test left in the cache would come back in the new
    // window and spoil the row counts and the fixed row numbers the tests use.
    QFile::remove(cachePath());
    m_main = std::make_unique<QWidget>();
    m_dlg = new TaskDlg(m_main.get(), cachePath());
}

void TestTaskDlg::cleanup()
{
    m_dlg = nullptr;
    m_main.reset(); // deletes the window
}

void TestTaskDlg::form()
{
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->parentWidget(), m_main.get());
    // Despite its parent, the task list is a window of its own and not a widget embedded in the
    // main window.
    QVERIFY(m_dlg->windowFlags() & Qt::Window);
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表"));
    QCOMPARE(m_dlg->size(), QSize(848, 301));
    QCOMPARE(m_dlg->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(m_dlg->font().pointSize(), 10);

    TaskTreeWidget *tree = m_dlg->taskTree();
    QCOMPARE(tree->objectName(), QStringLiteral("twTask"));
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    const QStringList headers{"序号", "地址", "目录", "文件", "状态", "说明"};
    const int widths[] = {80, 200, 200, 200, 80, 200};
    QCOMPARE(tree->columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(tree->headerItem()->text(column), headers[column]);
        QCOMPARE(tree->columnWidth(column), widths[column]);
    }
    QVERIFY(!tree->header()->sectionsClickable());
    QVERIFY(!tree->header()->sectionsMovable());

    const QList<QPair<QString, QString>> buttons{
        {"btStart", "启动顺序下载"}, {"btStop", "停止顺序下载"}, {"btHide", "隐藏"}};
    // The buttons are looked up by object name, so renaming one fails here even if its text is
    // unchanged. The check for null comes before text() is called on the pointer.
    for (const auto &[name, text] : buttons) {
        auto *button = m_dlg->findChild<QPushButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), text);
    }
    QVERIFY(m_dlg->findChild<QPushButton *>(QStringLiteral("btHide"))->isDefault());
    QCOMPARE(m_dlg->findChild<QCheckBox *>(QStringLiteral("cbShowDownTask"))->text(),
             QStringLiteral("点击下载后显示本窗口"));
    // The profile folder exists after the (empty) cache was read.
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("profile"))).isDir());
}

void TestTaskDlg::contextMenu()
{
    QStringList entries;
    // Each entry becomes "name=text" and each separator "-", so the single comparison below covers
    // order, grouping, object names and labels at once.
    for (QAction *action : m_dlg->contextMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName() + QLatin1Char('=') + action->text());
    QCOMPARE(entries, QStringList({"atStart=启动顺序下载", "atStop=停止顺序下载", "-", "atStartSelTask=启动选择的任务",
                                   "atStopSelTask=停止选择的任务", "-", "atDelSelTask=删除选择的任务",
                                   "atDelEndTask=删除完成的任务", "atDelAllTask=删除所有的任务", "-",
                                   "atOpenSavePath=打开存储目录"}));
    QCOMPARE(m_dlg->findChild<QAction *>(QStringLiteral("atDelEndTask"))->toolTip(), QStringLiteral("删除完成的任务"));
    QCOMPARE(m_dlg->findChild<QAction *>(QStringLiteral("atOpenSavePath"))->toolTip(), QStringLiteral("打开存储目录"));

    // Asked for from the keyboard (a point far from the cursor), the menu
    // still opens at the cursor.
    QCursor::setPos(QPoint(300, 200));
    QPoint shownAt(-1, -1);
    // The timer fires while onTaskTreeRightMenu() below is still waiting for the menu, so the
    // position is read with the menu open, and closing it lets that call return. The timer has to
    // be started first. If shownAt stays (-1,-1), the call came back before the timer ran; (-2,-2)
    // means the timer ran but the menu wasn't visible.
    QTimer::singleShot(0, this, [&] {
        QMenu *menu = m_dlg->contextMenu();
        shownAt = menu->isVisible() ? menu->pos() : QPoint(-2, -2);
        menu->close();
    });
    m_dlg->onTaskTreeRightMenu(QPoint(5, 5));
    // Compared with the cursor's real position and not with the point set above, so the check also
    // holds where the platform doesn't move the cursor.
    QCOMPARE(shownAt, QCursor::pos());
}

// Each row names the command, the state the two songs are put into and the expected "title|text".
// An empty message means that no box may appear.
void TestTaskDlg::startMessages_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("message");
    QTest::newRow("start, nothing left") << "start" << "ended" << "提示|任务全部结束";
    QTest::newRow("start, full") << "start" << "running" << "提示|任务数满";
    QTest::newRow("start, one starts") << "start" << "waiting" << "";
    // Failed rows whose restarts are used up leave the list at rest; one
    // that waits for its restart does not.
    QTest::newRow("start, only failures without restarts") << "start" << "failed-exhausted" << "提示|任务全部结束";
    QTest::newRow("start, a failure waits for its restart") << "start" << "failed-waiting" << "提示|失败的任务将稍后重试";
    QTest::newRow("start selected, nothing left") << "selected" << "ended-unselected" << "提示|任务正在运行";
    QTest::newRow("start selected, full") << "selected" << "running" << "提示|任务数满，等待顺序执行";
    // Unlike the plain start, starting a selection runs an ended row again, so the same ended
    // songs that give a message above start without one here.
    QTest::newRow("start selected, one starts") << "selected" << "ended" << "";
    QTest::newRow("stop selected") << "stop" << "waiting" << "";
}

void TestTaskDlg::startMessages()
{
    QFETCH(QString, command);
    QFETCH(QString, tree);
    QFETCH(QString, message);
    TaskTreeWidget *tasks = m_dlg->taskTree();
    auto *a = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/a")));
    auto *b = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/b")));
    if (tree.startsWith(QLatin1String("ended"))) {
        a->TaskState = BaseTask::Ended;
        b->TaskState = BaseTask::Ended;
    } else if (tree == QLatin1String("running")) {
        // One start is enough: with the default settings a single running song already fills the
        // list, which is what the two "full" rows rely on.
        QCOMPARE(tasks->startNextTask(), 0);
    } else if (tree.startsWith(QLatin1String("failed"))) {
        for (ScriptedSong *song : {a, b}) {
            song->TaskState = BaseTask::Ended;
            song->resultCode = -1;
            // Song a was added first and so is row 0, song b is row 1.
            auto *row = TaskTreeWidget::rowOf(tasks->topLevelItem(song == a ? 0 : 1));
            row->sinceFailure.start();
            // "failed-exhausted" sets the counter to the limit, so no restart is left;
            // "failed-waiting" sets it to 0, so the row still has its restarts ahead. In both
            // cases sinceFailure has just begun, so the waiting time isn't over yet.
            row->restartsDone = tree.endsWith(QLatin1String("exhausted")) ? TaskTreeWidget::maxRetries() : 0;
        }
    }
    // Song b's row is the selected one, so it is b that the commands for selected tasks act on and
    // b whose state is checked after a stop. "ended-unselected" leaves the selection empty.
    if (tree != QLatin1String("ended-unselected"))
        tasks->topLevelItem(1)->setSelected(true);

    std::function<void()> slot;
    if (command == QLatin1String("start"))
        slot = [this] { m_dlg->onStart(); };
    else if (command == QLatin1String("selected"))
        slot = [this] { m_dlg->onStartSelTask(); };
    else
        slot = [this] { m_dlg->onStopSelTask(); };
    // The command runs only inside messageOf(), after the states and the selection are in place.
    QCOMPARE(messageOf(slot), message);
    if (command == QLatin1String("stop"))
        QCOMPARE(b->TaskState, int(BaseTask::Ended));
    tasks->sequenceStopped = true; // the test's own tasks end without successors
    tasks->deleteAllTasks();
}

void TestTaskDlg::frameCloseHidesAndWritesTheCache()
{
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg));
    TaskTreeWidget *tasks = m_dlg->taskTree();
    auto *a = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/a")));
    addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/b")));
    QCOMPARE(tasks->startNextTask(), 0);
    // Removed just before closing, so that a file found afterwards can only come from the close
    // itself.
    QFile::remove(cachePath());

    // close() returns false because the window refuses the close event and hides instead; the
    // process and its tasks are not affected.
    QVERIFY(!m_dlg->close()); // the frame's close button
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(cachedItems(cachePath()).size(), 2);
    QCOMPARE(a->TaskState, int(BaseTask::Running)); // tasks go on
    // With a finished, its place is free and b moves up: the count is 1 again, but now for b.
    a->finish(0);
    settle(*tasks);
    QCOMPARE(tasks->runningCount, 1); // and the next one started

    // Hiding writes nothing.
    QFile::remove(cachePath());
    m_dlg->show();
    m_dlg->onHide();
    QVERIFY(!m_dlg->isVisible());
    QVERIFY(!QFile::exists(cachePath()));
    tasks->sequenceStopped = true;
    tasks->deleteAllTasks();
}

void TestTaskDlg::quitWritesTheCacheThenEmptiesTheTree()
{
    TaskTreeWidget *tasks = m_dlg->taskTree();
    auto *a = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/a")));
    addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/b")));
    QCOMPARE(tasks->startNextTask(), 0);
    // Song a is running at the quit and must report its end exactly once; b never ran and isn't
    // watched.
    QSignalSpy ends(a, &BaseTask::taskEnd);
    // The QPointer turns null if the window is deleted during the quit, and the delete below then
    // does nothing.
    QPointer<TaskDlg> dlg = m_dlg;
    // The cache has to be written before the tree is emptied. In the other order the file would
    // hold no items, and the check for two items below would fail.
    m_dlg->closeForQuit();
    QCOMPARE(ends.count(), 1);
    QCOMPARE(tasks->topLevelItemCount(), 0);
    // From here on m_dlg points to a deleted window until the new one is assigned further down;
    // nothing in between may use it.
    delete dlg.data();
    QVERIFY(!TaskDlg::instance());
    // The tasks as they were at the quit are what the file holds, also after
    // every timer of the window had its chance.
    QTest::qWait(1500);
    const QJsonArray items = cachedItems(cachePath());
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value(QStringLiteral("TaskId")).toString(), QStringLiteral("https://site.test/a"));

    // The next window brings them back, waiting.
    m_dlg = new TaskDlg(m_main.get(), cachePath());
    // Both rows return, and song a, which was running at the quit, is waiting like b: a running
    // state doesn't survive a restart.
    QCOMPARE(m_dlg->taskTree()->topLevelItemCount(), 2);
    QVERIFY(TaskTreeWidget::rowOf(m_dlg->taskTree()->topLevelItem(0))->isWaiting());
}

void TestTaskDlg::showDownTaskCheckBox()
{
    auto *box = m_dlg->findChild<QCheckBox *>(QStringLiteral("cbShowDownTask"));
    QVERIFY(box->isChecked()); // the default setting is 1
    // Clicking the box changes the setting at once; no other step is needed to apply it.
    box->setChecked(false);
    QCOMPARE(m_cfg->main.ShowDownTask, 0);
    box->setChecked(true);
    QCOMPARE(m_cfg->main.ShowDownTask, 1);

    m_cfg->main.ShowDownTask = 0;
    // The setting was changed behind the window's back, so a new window is needed to see it in the
    // box. The old one goes first because a second window beside it wouldn't become the instance.
    m_main.reset();
    m_main = std::make_unique<QWidget>();
    m_dlg = new TaskDlg(m_main.get(), cachePath());
    QVERIFY(!m_dlg->findChild<QCheckBox *>(QStringLiteral("cbShowDownTask"))->isChecked());
}

void TestTaskDlg::oneWindowPerProcess()
{
    QCOMPARE(TaskDlg::instance(), m_dlg);
    auto *second = new TaskDlg(m_main.get(), m_dir.filePath(QStringLiteral("other.cfg")));
    QCOMPARE(TaskDlg::instance(), m_dlg);
    // Deleting the extra window must leave the registered one in place: only the window that is
    // the instance may clear it.
    delete second;
    QCOMPARE(TaskDlg::instance(), m_dlg);
    QCOMPARE(TaskDlg::defaultCachePath(), appFilePath(QStringLiteral("profile/taskcache.cfg")));
}

void TestTaskDlg::screenshot()
{
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget *tasks = m_dlg->taskTree();
    auto *catalog = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/playlist_detail/1")));
    auto *catalogRow = TaskTreeWidget::rowOf(tasks->topLevelItem(0));
    catalogRow->showNewCatalogColumns(1, catalog->Url);
    // Keeps the list from starting another task when one ends, so the rows stay in the states set
    // up here and the picture comes out the same each time.
    tasks->sequenceStopped = true;
    QCOMPARE(catalog->start(), 0);
    catalog->finish(0);
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 5; ++i) {
        auto *song = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/song/%1").arg(i)),
                                 catalogRow);
        song->article.Index = i;
        song->article.CatalogTitle = catalog->catalog.Title;
        song->article.Title = QStringLiteral("歌手-歌曲%1").arg(i);
        // Songs are added in the order of i, so child(i) is the row of the song just added.
        TaskTreeWidget::rowOf(catalogRow->child(i))->showNewSongColumns();
        songs << song;
    }
    // Four of the five songs start directly, not through the list. The first then succeeds, the
    // second fails, the next two stay in progress and the fifth is left waiting, so the picture
    // holds each of these states.
    for (ScriptedSong *song : songs.mid(0, 4))
        QCOMPARE(song->start(), 0);
    songs[0]->finish(0);
    songs[1]->finish(-1);
    // 3 of 5 MB, a row with a known total and 60 percent done.
    emit songs[2]->taskProgress(songs[2]->item, 3 * 1024 * 1024, 5 * 1024 * 1024);
    // A total of 0 gives no percentage, so this row shows progress without one.
    emit songs[3]->taskProgress(songs[3]->item, 700 * 1024, 0);
    m_dlg->show();
    m_dlg->taskTree()->expandAll();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg));
    QVERIFY(saveScreenshot(m_dlg, QStringLiteral("taskdlg")));
    tasks->deleteAllTasks();
}

// A cache without the key must act like one that says the sequence was running: the expected
// results depend on stoppedBeforeQuit alone.
void TestTaskDlg::waitingTasksContinueAfterAStart_data()
{
    QTest::addColumn<bool>("stoppedBeforeQuit");
    QTest::addColumn<bool>("keyPresent");
    QTest::newRow("cache of an older version") << false << false;
    QTest::newRow("sequence running at quit") << false << true;
    QTest::newRow("sequence stopped at quit") << true << true;
}

void TestTaskDlg::waitingTasksContinueAfterAStart()
{
    QFETCH(bool, stoppedBeforeQuit);
    QFETCH(bool, keyPresent);
    // Three waiting songs (that end at once: not playable on a PC) and one
    // that ended, with its last result.
    QJsonArray songs;
    for (int i = 0; i < 4; ++i) {
        QJsonObject song{{"TaskType", 1},
                         {"TaskState", i == 3 ? 3 : 0},
                         {"TaskId", QStringLiteral("https://site.test/continue/%1").arg(i)},
                         {"Url", QStringLiteral("https://site.test/continue/%1").arg(i)},
                         {"Title", QStringLiteral("s%1").arg(i)},
                         {"NotListen", true},
                         {"child", QJsonArray()}};
        if (i == 3) {
            song.insert(QStringLiteral("resultCode"), 2);
            song.insert(QStringLiteral("resultMessage"), QStringLiteral("跳过。文件已经存在。"));
        }
        songs.append(song);
    }
    QJsonObject document{{"items", songs}};
    if (keyPresent)
        document.insert(QStringLiteral("SequenceStopped"), stoppedBeforeQuit);
    // Destroys the window from init() before the file is written, so the content below is read by
    // a fresh window. That first window also made the profile folder in which the file is opened.
    m_main.reset();
    {
        // The inner block closes the file, and so flushes it, before the new window reads it.
        QFile file(cachePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(document).toJson());
    }
    m_cfg->main.MaxTask = 2;
    m_main = std::make_unique<QWidget>();
    m_dlg = new TaskDlg(m_main.get(), cachePath());
    TaskTreeWidget *tree = m_dlg->taskTree();
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(tree->topLevelItem(0)->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("等待"));
    QCOMPARE(tree->topLevelItem(3)->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成"));
    QCOMPARE(tree->topLevelItem(3)->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("跳过。文件已经存在。"));

    // Of three waiting songs two start at once, as MaxTask is 2; the third follows when a place is
    // free, which settle() below gives time for. After a stopped sequence nothing starts and 0
    // comes back.
    QCOMPARE(m_dlg->continueTasks(), stoppedBeforeQuit ? 0 : 2);
    settle(*tree);
    for (int i = 0; i < 3; ++i) {
        auto *row = TaskTreeWidget::rowOf(tree->topLevelItem(i));
        QCOMPARE(row->isFinished(), !stoppedBeforeQuit);
        // A song that ended in this run reads "完成下载", while the one restored as ended reads "完成"
        // above.
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn),
                 stoppedBeforeQuit ? QStringLiteral("等待") : QStringLiteral("完成下载"));
    }
}

QTEST_MAIN(TestTaskDlg)
#include "tst_taskdlg.moc"
