// The task list window: its form, the messages of its commands, closing
// (hide and keep running, or quit), the show-window check box, the one
// window of the process, failed rows that say when they come back, the
// menu entries that can do something, the list's end on the status line,
// Qt's own texts in Chinese, and pictures of it with running, ended and
// failed rows.
#include "taskdlg.h"

#include "appconst.h"
#include "cfg.h"
#include "columnfitter.h"
#include "desktopnotifier.h"
#include "downloadarchive.h"
#include "fileopener.h"
#include "geometry.h"
#include "taskitemdelegate.h"
#include "taskstatusline.h"
#include "modalanswer.h"
#include "programlanguage.h"
#include "retrycountdown.h"
#include "screenshot.h"
#include "taskcachejournal.h"
#include "schedulerclock.h"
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
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QToolTip>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Reads the cache file alone, without its journal; a missing or unreadable file gives an empty
// array.
QJsonArray cachedItems(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("items")).toArray();
}

// A missing file and an empty one both give an empty result, so a caller that compares two
// readings first checks that there is something in them.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the slot and returns the text of the message box it showed (empty
// when none).
QString messageOf(const std::function<void()> &slot)
{
    // The answer is arranged before the slot runs, because a modal box holds the slot until it is
    // closed. The result reads "title|text". Events are processed once more at the end, while the
    // text that the answer writes to still exists.
    QString text;
    answerModal([&text](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            text = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    slot();
    QCoreApplication::processEvents();
    return text;
}

// A clock the test moves by hand; the restart it is asked for is made when
// the test says.
class VirtualClock : public SchedulerClock
{
public:
    qint64 now = 0;
    std::function<void()> callback;

    qint64 nowMs() const override { return now; }
    // The delay is not kept: fire() makes the call whatever now says, so a test that wants the
    // time to fit moves now itself.
    void callAfter(qint64, const std::function<void()> &call) override { callback = call; }
    void cancel() override { callback = nullptr; }
    // Tells whether a restart is asked for; the tests use it to show that none is planned any
    // more.
    bool hasCall() const override { return bool(callback); }
    // Makes the restart that was asked for, as the time for it has come.
    bool fire()
    {
        // False when nothing was asked for, so checking the result also shows that the scheduler
        // had planned a restart.
        if (!callback)
            return false;
        // Copied and cleared before the call, since the restart may ask for the next one, which
        // must not be wiped afterwards.
        const std::function<void()> call = callback;
        callback = nullptr;
        call();
        return true;
    }
};

// A button's text without its keyboard mnemonic: "是(&Y)" -> "是".
QString plainText(const QAbstractButton *button)
{
    // Chinese texts carry the mnemonic in brackets, which go whole; a plain "&" inside a word is
    // taken out after that. Without a button the text is "(none)", so a comparison fails readably.
    QString text = button ? button->text() : QStringLiteral("(none)");
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.remove(QLatin1Char('&'));
}

// A catalog of five songs as a run leaves it once listed: the catalog has
// ended, its song rows wait, the sequence is stopped. The song at barred
// (if any) is one the site does not let be had.
QList<ScriptedSong *> addListedCatalog(TaskTreeWidget *tasks, const QString &url, int barred = -1)
{
    // Stopped before the catalog ends, so that its end and the new rows start nothing by
    // themselves.
    tasks->sequenceStopped = true;
    auto *catalog = addScripted(*tasks, new ScriptedCatalog(url));
    // The row just added is the last one at the top level, also when the tree already holds other
    // catalogs.
    auto *catalogRow = TaskTreeWidget::rowOf(tasks->topLevelItem(tasks->topLevelItemCount() - 1));
    catalogRow->showNewCatalogColumns(tasks->topLevelItemCount(), catalog->Url);
    // The catalog goes through a real start and end, so its row and the counts pass through the
    // same steps as in a run.
    catalog->start();
    catalog->finish(0);
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 5; ++i) {
        // Songs are added under the catalog's row one after another, so child i is song i; the
        // display columns are filled after the article is complete, as they are made from it.
        auto *song = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/song/%1").arg(i)),
                                 catalogRow);
        song->article.Index = i;
        song->article.CatalogTitle = catalog->catalog.Title;
        song->article.Title = QStringLiteral("歌手-歌曲%1").arg(i);
        // With the default of -1 no index matches and every song can be had.
        song->article.NotListen = i == barred;
        TaskTreeWidget::rowOf(catalogRow->child(i))->showNewSongColumns();
        songs << song;
    }
    return songs;
}

} // namespace

// Each test and each data row gets a fresh window from init(), and cleanup() deletes it, so no
// test depends on the rows or settings that another one left.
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
    void firstOpenShowsEveryColumnWhole();
    void cutCellsShowTheirWholeText_data();
    void cutCellsShowTheirWholeText();
    void addressColumnUsesTheRoom_data();
    void addressColumnUsesTheRoom();
    void statusLineSumsUpTheWork();
    void deleteAllAsksFirst_data();
    void deleteAllAsksFirst();
    void openSongFile_data();
    void openSongFile();
    void retryFailedTasks();
    void noticesWhenCatalogsAndTheListComeToRest_data();
    void noticesWhenCatalogsAndTheListComeToRest();
    void failureNotes_data();
    void failureNotes();
    void failedRowsSayWhenTheyComeBack();
    void titleAndTotalsDoNotMislead();
    void menuEntriesThatCanDoNothingAreDisabled_data();
    void menuEntriesThatCanDoNothingAreDisabled();
    void listEndStaysOnTheStatusLine_data();
    void listEndStaysOnTheStatusLine();
    void qtTextsInChinese_data();
    void qtTextsInChinese();
    void screenshotAtRestWithFailures();

private:
    // Lies in a folder that does not exist at first; form() checks that the window creates it.
    QString cachePath() const { return m_dir.filePath(QStringLiteral("profile/taskcache.cfg")); }

    QTemporaryDir m_store;
    QTemporaryDir m_dir;
    std::unique_ptr<Cfg> m_cfg;
    std::unique_ptr<QWidget> m_main;
    // Not owned here: m_main is its parent and deletes it. It has to be set anew whenever m_main
    // is replaced.
    TaskDlg *m_dlg = nullptr;
    // A member, not a local of the tests, so that it is still there when cleanup() deletes a
    // window whose scheduler was given it.
    VirtualClock m_clock;
};

void TestTaskDlg::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
    // As the program does at its start.
    QVERIFY(ProgramLanguage::install());
    QVERIFY(m_dir.isValid());
    m_cfg = std::make_unique<Cfg>();
}

void TestTaskDlg::init()
{
    // Settings and cache file are put back before the window is made, because its constructor
    // reads both; done afterwards, the window would show the previous test's state.
    m_cfg->main = CfgMain();
    QFile::remove(cachePath());
    m_main = std::make_unique<QWidget>();
    m_dlg = new TaskDlg(m_main.get(), cachePath());
}

void TestTaskDlg::cleanup()
{
    // Some recorders write to locals of the test that has just ended, so the recorder is dropped
    // before the window is deleted and could report once more.
    DesktopNotifier::setRecorder({});
    m_dlg = nullptr;
    m_main.reset(); // deletes the window
    // After the window is gone nothing asks for a restart any more; a call left here would belong
    // to the deleted scheduler and must not be fired by the next test.
    m_clock.callback = nullptr;
    m_clock.now = 0;
}

void TestTaskDlg::form()
{
    // Making the window does not show it; the callers do that.
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->parentWidget(), m_main.get());
    // It has a parent, which owns it, and is a window of its own all the same.
    QVERIFY(m_dlg->windowFlags() & Qt::Window);
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表"));
    QCOMPARE(m_dlg->size(), m_dlg->defaultSize());
    QCOMPARE(m_dlg->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(m_dlg->font().pointSize(), 10);

    TaskTreeWidget *tree = m_dlg->taskTree();
    QCOMPARE(tree->objectName(), QStringLiteral("twTask"));
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    const QStringList headers{"序号", "地址", "目录", "文件", "状态", "说明"};
    // The widths the columns start with, 960 pixels together. Later tests use them as the least a
    // column may have.
    const int widths[] = {80, 200, 200, 200, 80, 200};
    QCOMPARE(tree->columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(tree->headerItem()->text(column), headers[column]);
        QCOMPARE(tree->columnWidth(column), widths[column]);
    }
    // The rows stand in the order in which the tasks are taken, so the header offers neither
    // sorting nor moving of columns.
    QVERIFY(!tree->header()->sectionsClickable());
    QVERIFY(!tree->header()->sectionsMovable());

    const QList<QPair<QString, QString>> buttons{
        {"btStart", "启动顺序下载"}, {"btStop", "停止顺序下载"}, {"btHide", "隐藏"}};
    // The buttons are looked up by object name, so a renamed button fails here with its name in
    // the message.
    for (const auto &[name, text] : buttons) {
        auto *button = m_dlg->findChild<QPushButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), text);
    }
    // Return in the window hides it rather than starting or stopping anything.
    QVERIFY(m_dlg->findChild<QPushButton *>(QStringLiteral("btHide"))->isDefault());
    QCOMPARE(m_dlg->findChild<QCheckBox *>(QStringLiteral("cbShowDownTask"))->text(),
             QStringLiteral("点击下载后显示本窗口"));
    // The profile folder exists after the (empty) cache was read.
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("profile"))).isDir());
}

void TestTaskDlg::contextMenu()
{
    // Separators are written as "-", so one comparison covers the entries, their order and their
    // grouping.
    QStringList entries;
    for (QAction *action : m_dlg->contextMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName() + QLatin1Char('=') + action->text());
    QCOMPARE(entries, QStringList({"atStart=启动顺序下载", "atStop=停止顺序下载", "-", "atStartSelTask=启动选择的任务",
                                   "atStopSelTask=停止选择的任务", "atRetryFailedTask=重试失败的任务", "-",
                                   "atDelSelTask=删除选择的任务", "atDelEndTask=删除完成的任务",
                                   "atDelAllTask=删除所有的任务", "-", "atOpenFile=打开文件",
                                   "atOpenFileFolder=打开所在目录", "atOpenSavePath=打开存储目录"}));
    QCOMPARE(m_dlg->findChild<QAction *>(QStringLiteral("atDelEndTask"))->toolTip(), QStringLiteral("删除完成的任务"));
    QCOMPARE(m_dlg->findChild<QAction *>(QStringLiteral("atOpenSavePath"))->toolTip(), QStringLiteral("打开存储目录"));

    // Asked for from the keyboard (a point far from the cursor), the menu
    // still opens at the cursor.
    QCursor::setPos(QPoint(300, 200));
    // Two impossible points tell the failures apart: (-1, -1) means the check never ran, (-2, -2)
    // that it ran while no menu was visible.
    QPoint shownAt(-1, -1);
    // Queued beforehand because opening the menu blocks: the check runs inside the menu's own
    // event loop and closes it, which lets the call below return.
    QTimer::singleShot(0, this, [&] {
        QMenu *menu = m_dlg->contextMenu();
        shownAt = menu->isVisible() ? menu->pos() : QPoint(-2, -2);
        menu->close();
    });
    m_dlg->onTaskTreeRightMenu(QPoint(5, 5));
    QCOMPARE(shownAt, QCursor::pos());
}

void TestTaskDlg::startMessages_data()
{
    // The command, the state the two songs are put in and the box expected, as "title|text"; an
    // empty message means that no box may appear. The state "ended-unselected" differs from
    // "ended" only in that no row is selected.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("message");
    // Nothing waits and nothing runs, so the start has no task to take and says that all is over.
    QTest::newRow("start, nothing left") << "start" << "ended" << "提示|任务全部结束";
    QTest::newRow("start, full") << "start" << "running" << "提示|任务数满";
    QTest::newRow("start, one starts") << "start" << "waiting" << "";
    // Failed rows whose restarts are used up leave the list at rest; one
    // that waits for its restart does not.
    QTest::newRow("start, only failures without restarts") << "start" << "failed-exhausted" << "提示|任务全部结束";
    QTest::newRow("start, a failure waits for its restart") << "start" << "failed-waiting" << "提示|失败的任务将稍后重试";
    // Nothing is selected here, so the command has no row to start although both songs could run
    // again.
    QTest::newRow("start selected, nothing left") << "selected" << "ended-unselected" << "提示|任务正在运行";
    QTest::newRow("start selected, full") << "selected" << "running" << "提示|任务数满，等待顺序执行";
    // An ended song may be started again when the user selects it, which is why this case is
    // silent while the plain start of the same list reports the end.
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
    // Matches both "ended" and "ended-unselected".
    if (tree.startsWith(QLatin1String("ended"))) {
        a->TaskState = BaseTask::Ended;
        b->TaskState = BaseTask::Ended;
    } else if (tree == QLatin1String("running")) {
        // One start fills the default MaxTask, so b stays waiting and the next command finds no
        // free slot.
        QCOMPARE(tasks->startNextTask(), 0);
    } else if (tree.startsWith(QLatin1String("failed"))) {
        // The rows are put into the failed state by hand, without a run. With the failure dated
        // now a restart lies ahead; with restartsDone at the limit none is left.
        for (ScriptedSong *song : {a, b}) {
            song->TaskState = BaseTask::Ended;
            song->resultCode = -1;
            auto *row = TaskTreeWidget::rowOf(tasks->topLevelItem(song == a ? 0 : 1));
            row->failedAtMs = tasks->scheduler()->clock()->nowMs();
            row->restartsDone = tree.endsWith(QLatin1String("exhausted")) ? TaskTreeWidget::maxRetries() : 0;
        }
    }
    // The second row, b, is the selected one: in the "running" case that is the waiting song, and
    // it is the one that "stop" is checked on.
    if (tree != QLatin1String("ended-unselected"))
        tasks->topLevelItem(1)->setSelected(true);

    std::function<void()> slot;
    if (command == QLatin1String("start"))
        slot = [this] { m_dlg->onStart(); };
    else if (command == QLatin1String("selected"))
        slot = [this] { m_dlg->onStartSelTask(); };
    else
        slot = [this] { m_dlg->onStopSelTask(); };
    // The slot runs inside messageOf(), which answers the box; a slot that shows none gives the
    // empty text expected for the silent cases.
    QCOMPARE(messageOf(slot), message);
    // Stopping a task that only waits ends it, so that the sequence passes it over.
    if (command == QLatin1String("stop"))
        QCOMPARE(b->TaskState, int(BaseTask::Ended));
    tasks->sequenceStopped = true; // the test's own tasks end without successors
    tasks->deleteAllTasks();
}

void TestTaskDlg::frameCloseHidesAndWritesTheCache()
{
    m_dlg->show();
    // The window must really be on screen first, or its closing below would prove nothing about
    // hiding.
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg, 60000));
    TaskTreeWidget *tasks = m_dlg->taskTree();
    auto *a = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/a")));
    addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/b")));
    // A list without a cache yet is first written whole.
    QCOMPARE(tasks->flushTaskCache(), 0);
    // Taken as the reference for the rest of the test: neither closing nor hiding may change this
    // file again.
    const QByteArray wholeCache = fileText(cachePath());
    QVERIFY(!wholeCache.isEmpty());
    QCOMPARE(tasks->startNextTask(), 0);

    // close() returns false because the window refuses the close event and hides instead.
    QVERIFY(!m_dlg->close()); // the frame's close button
    QVERIFY(!m_dlg->isVisible());
    // What changed is on disk at once, in the cache's journal: the whole
    // cache is not written again.
    const QJsonArray items = TaskCacheJournal::readDocument(cachePath()).value(QStringLiteral("items")).toArray();
    // Read through the journal, the document has both songs, with a running; the cache file by
    // itself, compared below, still has the older state.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value(QStringLiteral("TaskState")).toInt(), int(BaseTask::Running));
    QCOMPARE(fileText(cachePath()), wholeCache);
    QCOMPARE(a->TaskState, int(BaseTask::Running)); // tasks go on
    a->finish(0);
    settle(*tasks);
    QCOMPARE(tasks->runningCount, 1); // and the next one started

    // Hiding writes nothing.
    QCOMPARE(tasks->flushTaskCache(), 0);
    const QByteArray journal = fileText(TaskCacheJournal::journalPath(cachePath()));
    // The journal must hold something, or the comparison after hiding would compare two empty
    // texts.
    QVERIFY(!journal.isEmpty());
    m_dlg->show();
    // The hide button, unlike the frame's close button above, leaves both files byte for byte as
    // they were.
    m_dlg->onHide();
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(fileText(cachePath()), wholeCache);
    QCOMPARE(fileText(TaskCacheJournal::journalPath(cachePath())), journal);
    // Stopped first, so that deleting the running song does not let another one start in its
    // place.
    tasks->sequenceStopped = true;
    tasks->deleteAllTasks();
}

void TestTaskDlg::quitWritesTheCacheThenEmptiesTheTree()
{
    TaskTreeWidget *tasks = m_dlg->taskTree();
    auto *a = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/a")));
    addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/b")));
    QCOMPARE(tasks->startNextTask(), 0);
    // Watches the running song, since the quit has to end it and not merely drop its row.
    QSignalSpy ends(a, &BaseTask::taskEnd);
    // Becomes null if the window is deleted meanwhile; deleting a null pointer below does nothing,
    // so the test holds in both cases.
    QPointer<TaskDlg> dlg = m_dlg;
    m_dlg->closeForQuit();
    // Ended once by the quit. The cache was written before that, so the end does not show in it,
    // as the rest of the test checks.
    QCOMPARE(ends.count(), 1);
    QCOMPARE(tasks->topLevelItemCount(), 0);
    delete dlg.data();
    QVERIFY(!TaskDlg::instance());
    // The tasks as they were at the quit are what the file holds, also after
    // every timer of the window had its chance.
    QTest::qWait(1500);
    // Read without the journal: at a quit the cache file alone must hold both songs. Were it
    // written after the tree was emptied, it would have no items.
    const QJsonArray items = cachedItems(cachePath());
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value(QStringLiteral("TaskId")).toString(), QStringLiteral("https://site.test/a"));

    // The next window brings them back, waiting.
    m_dlg = new TaskDlg(m_main.get(), cachePath());
    QCOMPARE(m_dlg->taskTree()->topLevelItemCount(), 2);
    // The song was running at the quit; nothing runs in a new window, so it comes back as waiting.
    QVERIFY(TaskTreeWidget::rowOf(m_dlg->taskTree()->topLevelItem(0))->isWaiting());
}

void TestTaskDlg::showDownTaskCheckBox()
{
    auto *box = m_dlg->findChild<QCheckBox *>(QStringLiteral("cbShowDownTask"));
    QVERIFY(box->isChecked()); // the default setting is 1
    // The setting follows the box at once, without any further step by the user.
    box->setChecked(false);
    QCOMPARE(m_cfg->main.ShowDownTask, 0);
    box->setChecked(true);
    QCOMPARE(m_cfg->main.ShowDownTask, 1);

    // The box is set from the setting only while the window is made, so a new window is needed to
    // see the 0. The old one goes first, together with its parent.
    m_cfg->main.ShowDownTask = 0;
    m_main.reset();
    m_main = std::make_unique<QWidget>();
    m_dlg = new TaskDlg(m_main.get(), cachePath());
    QVERIFY(!m_dlg->findChild<QCheckBox *>(QStringLiteral("cbShowDownTask"))->isChecked());
}

void TestTaskDlg::oneWindowPerProcess()
{
    QCOMPARE(TaskDlg::instance(), m_dlg);
    // A second window with a cache of its own, so that the two do not share a file. The first one
    // made stays the instance.
    auto *second = new TaskDlg(m_main.get(), m_dir.filePath(QStringLiteral("other.cfg")));
    QCOMPARE(TaskDlg::instance(), m_dlg);
    // Deleting the second must not clear the instance, which still points to the first.
    delete second;
    QCOMPARE(TaskDlg::instance(), m_dlg);
    QCOMPARE(TaskDlg::defaultCachePath(), appFilePath(QStringLiteral("profile/taskcache.cfg")));
}

void TestTaskDlg::screenshot()
{
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget *tasks = m_dlg->taskTree();
    // Listed with the sequence stopped, so the songs run exactly as the test starts them.
    const QList<ScriptedSong *> songs =
        addListedCatalog(tasks, QStringLiteral("https://site.test/playlist_detail/1"));
    // start() on a song itself does not ask the scheduler for a slot: four start here although
    // MaxTask is 3. The fifth stays waiting, so the picture has every state.
    for (ScriptedSong *song : songs.mid(0, 4))
        QCOMPARE(song->start(), 0);
    songs[0]->finish(0);
    songs[1]->finish(-1);
    // One row reports 3 of 5 MB, the other 700 KB with a total of 0, so the picture shows progress
    // with and without a size to compare with.
    emit songs[2]->taskProgress(songs[2]->item, 3 * 1024 * 1024, 5 * 1024 * 1024);
    emit songs[3]->taskProgress(songs[3]->item, 700 * 1024, 0);
    m_dlg->show();
    m_dlg->taskTree()->expandAll();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg, 60000));
    // Reports reach the status line with a delay; asked to refresh now, it shows them in the
    // picture.
    m_dlg->statusLine()->refresh();
    QVERIFY(saveScreenshot(m_dlg, QStringLiteral("taskdlg")));
    tasks->deleteAllTasks();
}

void TestTaskDlg::waitingTasksContinueAfterAStart_data()
{
    // keyPresent says whether the cache has the "SequenceStopped" entry at all. Without it the
    // sequence counts as running, so the waiting songs continue.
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
        // Three songs have state 0 and come back waiting, the last one has state 3 and comes back
        // ended. NotListen makes the waiting ones end as soon as they start, without any download.
        QJsonObject song{{"TaskType", 1},
                         {"TaskState", i == 3 ? 3 : 0},
                         {"TaskId", QStringLiteral("https://site.test/continue/%1").arg(i)},
                         {"Url", QStringLiteral("https://site.test/continue/%1").arg(i)},
                         {"Title", QStringLiteral("s%1").arg(i)},
                         {"NotListen", true},
                         {"child", QJsonArray()}};
        if (i == 3) {
            // Result and message are read back as well, so the row shows again how it ended.
            song.insert(QStringLiteral("resultCode"), 2);
            song.insert(QStringLiteral("resultMessage"), QStringLiteral("跳过。文件已经存在。"));
        }
        songs.append(song);
    }
    QJsonObject document{{"items", songs}};
    if (keyPresent)
        document.insert(QStringLiteral("SequenceStopped"), stoppedBeforeQuit);
    // The window of init() has the same cache path, so it must be gone before the file is written,
    // and the new one is made only after that.
    m_main.reset();
    {
        // The block closes the file, so its whole content is on disk when the window reads it.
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
    // An ended row that was read from the cache says "完成", whereas one that ends in this window
    // says "完成下载"; the loop below relies on the difference.
    QCOMPARE(tree->topLevelItem(3)->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成"));
    QCOMPARE(tree->topLevelItem(3)->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("跳过。文件已经存在。"));

    // Returns how many tasks it started: two, as many as MaxTask allows, though three wait. After
    // a stop at the quit it starts none.
    QCOMPARE(m_dlg->continueTasks(), stoppedBeforeQuit ? 0 : 2);
    // The third song gets its turn when one of the first two ends, through a booked start that
    // settle() serves.
    settle(*tree);
    for (int i = 0; i < 3; ++i) {
        auto *row = TaskTreeWidget::rowOf(tree->topLevelItem(i));
        QCOMPARE(row->isFinished(), !stoppedBeforeQuit);
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn),
                 stoppedBeforeQuit ? QStringLiteral("等待") : QStringLiteral("完成下载"));
    }
}

// With no stored geometry the window opens centred, wide enough for every
// column; the remark column takes the width that is left.
void TestTaskDlg::firstOpenShowsEveryColumnWhole()
{
    // Removed before the window is made, since the stored geometry would be used instead of the
    // default one.
    QSettings(QLatin1String(AppConst::OrganizationName), QLatin1String(AppConst::ApplicationName))
        .remove(QStringLiteral("TaskDlg/Geometry"));
    m_main = std::make_unique<QWidget>();
    m_dlg = new TaskDlg(m_main.get(), cachePath());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Compared before the window is shown, while the window system has not yet had a chance to
    // move or resize it.
    QCOMPARE(m_dlg->geometry(), centredIn(available, m_dlg->defaultSize()));
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg, 60000));
    TaskTreeWidget *tree = m_dlg->taskTree();
    QHeaderView *header = tree->header();
    const int widths[] = {80, 200, 200, 200, 80, 200};
    // No column is narrower than its starting width, and the right edge of each lies inside the
    // viewport, so nothing has to be scrolled.
    for (int column = 0; column < TaskTreeWidgetItem::ColumnCount; ++column) {
        QVERIFY2(header->sectionSize(column) >= widths[column], qPrintable(QString::number(column)));
        QVERIFY2(header->sectionViewportPosition(column) + header->sectionSize(column) <= tree->viewport()->width(),
                 qPrintable(QString::number(column)));
    }
    // Wider, and the remark column grows with it.
    const int remark = header->sectionSize(TaskTreeWidgetItem::RemarkColumn);
    m_dlg->resize(m_dlg->width() + 300, m_dlg->height());
    // All 300 pixels go to the last column. The layout follows the resize a little later, hence
    // the repeated check.
    QTRY_COMPARE(header->sectionSize(TaskTreeWidgetItem::RemarkColumn), remark + 300);
}

void TestTaskDlg::cutCellsShowTheirWholeText_data()
{
    // The column, the text put into it and whether it is too wide for its cell in a window of
    // default size.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short remark") << int(TaskTreeWidgetItem::RemarkColumn) << "完成" << false;
    // Thirty wide characters and two sentences around them need several times the 200 pixels that
    // the column starts with.
    QTest::newRow("long remark")
        << int(TaskTreeWidgetItem::RemarkColumn)
        << QStringLiteral("存储错误，文件无法写入：") + QString(30, QChar(0x6587)) + QStringLiteral("。请检查存储目录。")
        << true;
    QTest::newRow("long address") << int(TaskTreeWidgetItem::UrlColumn)
                                  << "https://site.test/playlist_detail/45?from=share&token=" + QString(60, 'a') + "&id=9"
                                  << true;
    QTest::newRow("short address") << int(TaskTreeWidgetItem::UrlColumn) << "https://site.test/x" << false;
    QTest::newRow("long title") << int(TaskTreeWidgetItem::FileColumn) << QString(40, QChar(0x6b4c)) << true;
}

// A cell whose text does not fit shows all of it as a tool tip; one that
// fits shows none. Addresses are shortened in the middle.
void TestTaskDlg::cutCellsShowTheirWholeText()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    TaskTreeWidget *tree = m_dlg->taskTree();
    addScripted(*tree, new ScriptedSong(QStringLiteral("https://site.test/tip")));
    QTreeWidgetItem *row = tree->topLevelItem(0);
    // Set on the item directly, so the row shows just this text whatever the task would have put
    // there.
    row->setText(column, text);
    // Whether a text is cut depends on the column's width, so the window gets its default size
    // first.
    m_dlg->resize(m_dlg->defaultSize());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg, 60000));
    // A tip left from the previous data row would satisfy the check for a visible one, or spoil
    // the check for none.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    const QRect cell = tree->visualRect(tree->model()->index(0, column));
    const QPoint at = cell.center();
    // The event that Qt sends when the mouse rests on a cell, made by hand so that the test needs
    // neither the mouse nor the waiting time.
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &help);
    // A tip may appear with a delay, so its text is waited for; for a text that fits, the answer
    // is read at once.
    if (cut)
        QTRY_COMPARE(QToolTip::text(), text);
    else
        QVERIFY(!QToolTip::isVisible());

    auto *delegate = qobject_cast<TaskItemDelegate *>(tree->itemDelegate());
    QVERIFY(delegate);
    // Built by hand with the view's font and the cell's rectangle, so that the delegate can be
    // asked directly for the decision on which the tool tip rests.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = cell;
    option.font = tree->font();
    option.fontMetrics = QFontMetrics(tree->font());
    option.widget = tree;
    QCOMPARE(delegate->isTextCut(option, tree->model()->index(0, column)), cut);
    QToolTip::hideText();
    tree->deleteAllTasks();
}

void TestTaskDlg::addressColumnUsesTheRoom_data()
{
    // How much wider than its default the window is made, the address,
    // whether the window is made narrow again after.
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("narrowedAgain");
    // Whether the address column grew, whether the remark column of a wide
    // window is left its 200 pixels only, whether the address is shortened.
    QTest::addColumn<bool>("widened");
    QTest::addColumn<bool>("remarkAtKeep");
    QTest::addColumn<bool>("cut");
    const QString shortAddress = QStringLiteral("https://site.test/p/1");
    const QString longAddress = QStringLiteral("https://site.test/playlist_detail/45?from=share&token=") + QString(30, 'a');
    // 400 more characters, far beyond what 600 extra pixels can show, so the column has to stop at
    // the remark column's share.
    const QString hugeAddress = longAddress + QString(400, 'b');
    // Narrower than its default: the columns keep their widths (a scroll
    // bar shows the rest).
    QTest::newRow("narrow, short address") << -100 << shortAddress << false << false << false << false;
    QTest::newRow("narrow, long address") << -100 << longAddress << false << false << false << true;
    QTest::newRow("wide, short address") << 600 << shortAddress << false << false << false << false;
    QTest::newRow("wide, long address that fits") << 600 << longAddress << false << true << false << false;
    QTest::newRow("wide, address longer than the room") << 600 << hugeAddress << false << true << true << true;
    // The only case that changes the width twice: the column has to give its extra width back, and
    // the address is cut again.
    QTest::newRow("widened and narrowed again") << 600 << longAddress << true << false << false << true;
}

// A wide window gives the address column what its addresses need (up to
// what the remark column leaves), and the remark column the rest; a narrow
// one keeps the columns as they always were, addresses shortened.
void TestTaskDlg::addressColumnUsesTheRoom()
{
    QFETCH(int, extraWidth);
    QFETCH(QString, address);
    QFETCH(bool, narrowedAgain);
    QFETCH(bool, widened);
    QFETCH(bool, remarkAtKeep);
    QFETCH(bool, cut);
    const int url = TaskTreeWidgetItem::UrlColumn;
    const int remark = TaskTreeWidgetItem::RemarkColumn;
    TaskTreeWidget *tree = m_dlg->taskTree();
    auto *fitter = tree->findChild<ColumnFitter *>();
    // Without the fitter the pointer could not be asked below whether a fit is still to come.
    QVERIFY(fitter);
    addScripted(*tree, new ScriptedSong(address));
    tree->topLevelItem(0)->setText(url, address);
    const QSize normal = m_dlg->defaultSize();
    m_dlg->resize(normal);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg, 60000));
    QHeaderView *header = tree->header();
    // The window's width goes to the viewport pixel for pixel.
    QTRY_COMPARE(m_dlg->width(), normal.width());
    // Measured once the window has its normal width. From here on the expected viewport is simple
    // arithmetic, for example 600 more for a window widened by 600.
    const int defaultViewport = tree->viewport()->width();
    // Three things must hold before a width is judged: the viewport has its new size, no fit is
    // pending, and the column has the width the fitter worked out. Checked earlier, the test would
    // read a width from before the resize.
    auto settledAt = [&](int viewportWidth) {
        return tree->viewport()->width() == viewportWidth && !fitter->isPending()
               && tree->columnWidth(url) == fitter->fittedWidth();
    };
    QTRY_VERIFY(settledAt(defaultViewport));
    m_dlg->resize(normal + QSize(extraWidth, 0));
    QTRY_VERIFY(settledAt(defaultViewport + extraWidth));
    if (narrowedAgain) {
        // The column must have grown first, or going back to 200 would prove nothing.
        QVERIFY(tree->columnWidth(url) > 200);
        m_dlg->resize(normal + QSize(-100, 0));
        QTRY_VERIFY(settledAt(defaultViewport - 100));
    }

    // The right edge of the last column as seen in the viewport.
    const int end = header->sectionViewportPosition(remark) + header->sectionSize(remark);
    if (widened)
        QVERIFY2(tree->columnWidth(url) > 200, qPrintable(QString::number(tree->columnWidth(url))));
    else
        QCOMPARE(tree->columnWidth(url), 200);
    if (extraWidth > 0 && !narrowedAgain) {
        // No room is left empty right of the last column, nor is any
        // missing.
        QCOMPARE(end, tree->viewport()->width());
        // An address longer than the room takes all but the remark column's 200 pixels; a shorter
        // one leaves the remark column more than that.
        if (remarkAtKeep)
            QCOMPARE(header->sectionSize(remark), 200);
        else
            QVERIFY2(header->sectionSize(remark) > 200, qPrintable(QString::number(header->sectionSize(remark))));
    } else {
        // In a narrow window the columns together are wider than the viewport, which is why a
        // scroll bar is needed.
        QVERIFY(end >= tree->viewport()->width());
    }
    // Only the address and remark columns take part in the fitting; the first and the state column
    // stay at 80 and the other two at 200.
    for (int column = 0; column < TaskTreeWidgetItem::ColumnCount; ++column) {
        if (column != url && column != remark)
            QCOMPARE(tree->columnWidth(column), column == 0 || column == 4 ? 80 : 200);
    }

    auto *delegate = qobject_cast<TaskItemDelegate *>(tree->itemDelegate());
    QVERIFY(delegate);
    // The delegate is asked with the column's final width, so that "cut" is judged by what the
    // user sees after the fitting.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualRect(tree->model()->index(0, url));
    option.font = tree->font();
    option.fontMetrics = QFontMetrics(tree->font());
    option.widget = tree;
    QCOMPARE(delegate->isTextCut(option, tree->model()->index(0, url)), cut);
    tree->deleteAllTasks();
}

// The line under the tree after a scripted set of progress reports: counts,
// bytes, speed and time left; the title carries the share of ended songs.
void TestTaskDlg::statusLineSumsUpTheWork()
{
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget *tasks = m_dlg->taskTree();
    TaskStatusLine *line = m_dlg->statusLine();
    // In milliseconds; the test sets it before each report, so the speed and the time left come
    // out exactly.
    qint64 now = 0;
    line->setClock([&now] { return now; });
    tasks->sequenceStopped = true;
    auto *catalog = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/playlist_detail/7")));
    // Set to ended by hand, as a catalog that still waits would be one more task to start.
    catalog->TaskState = BaseTask::Ended;
    auto *catalogRow = TaskTreeWidget::rowOf(tasks->topLevelItem(0));
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 5; ++i)
        songs << addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/s/%1").arg(i)), catalogRow);
    line->refresh();
    // Only songs are counted; the catalog above them is not.
    QCOMPARE(line->text(), QStringLiteral("歌曲 5 首：完成 0，失败 0，等待 5，下载中 0　已接收 0 B"));
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表"));

    // Song 0: 4 MB at 1 MB/s, done. Song 1 fails. Song 2 runs: 2 of 4 MB
    // in a second.
    const qint64 mb = 1024 * 1024;
    // Started directly; songs 3 and 4 stay waiting and make up the unknown part of the time left.
    for (ScriptedSong *song : songs.mid(0, 3))
        QCOMPARE(song->start(), 0);
    // Five reports, 0 to 4 MB at 0 to 4 s, give a steady 1 MB/s.
    for (int second = 0; second <= 4; ++second) {
        now = second * 1000;
        emit songs[0]->taskProgress(songs[0]->item, second * mb, 4 * mb);
    }
    songs[0]->finish(0);
    songs[1]->finish(-1);
    now = 5000;
    emit songs[2]->taskProgress(songs[2]->item, 0, 4 * mb);
    now = 6000;
    emit songs[2]->taskProgress(songs[2]->item, 2 * mb, 4 * mb);
    // Reports do not redraw the line each; it follows within a moment.
    QVERIFY(line->text().startsWith(QStringLiteral("歌曲 5 首：完成 0，")));
    // The line still shows the old counts, and a refresh is planned for the reports that came in
    // meanwhile.
    QVERIFY(line->isRefreshPending());
    // 5 MB came in the last five seconds (1 to 6): 1 MB/s. Left: 2 MB of
    // song 2 and two songs at the average of 4 MB: 10 s.
    const QString expected =
        QStringLiteral("歌曲 5 首：完成 1，失败 1，等待 2，下载中 1　已接收 6.0 MB　速度 1.0 MB/s　剩余约 10 秒");
    QTRY_COMPARE(line->text(), expected);
    // Ended songs count whether done or failed: one of each out of five makes 40 %.
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表 - 40%"));

    songs[2]->finish(0);
    line->refresh();
    // With nothing running there is no speed and no time left, and the title loses its share. The
    // 6.0 MB are the 4 of song 0 and the 2 of song 2.
    QCOMPARE(line->text(), QStringLiteral("歌曲 5 首：完成 2，失败 1，等待 2，下载中 0　已接收 6.0 MB"));
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表"));
    // 125 s are 2 minutes and 5 seconds. From an hour on the seconds are dropped: 3720 s are 1
    // hour and 2 minutes. The smaller unit has two digits.
    QCOMPARE(TaskStatusLine::durationText(125), QStringLiteral("2 分 05 秒"));
    QCOMPARE(TaskStatusLine::durationText(3720), QStringLiteral("1 小时 02 分"));
    tasks->deleteAllTasks();
}

void TestTaskDlg::deleteAllAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps every row") << false;
    QTest::newRow("yes deletes them") << true;
}

void TestTaskDlg::deleteAllAsksFirst()
{
    QFETCH(bool, yes);
    TaskTreeWidget *tasks = m_dlg->taskTree();
    tasks->sequenceStopped = true;
    auto *catalog = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/album/3")));
    catalog->TaskState = BaseTask::Ended;
    // The songs go below the catalog, so the question has to count lists and songs on two levels.
    for (int i = 0; i < 3; ++i)
        addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/a/%1").arg(i)),
                    TaskTreeWidget::rowOf(tasks->topLevelItem(0)));
    // Filled in while the box is open and compared after it has closed: a failed check inside the
    // lambda would leave the lambda only, not the test.
    QString question;
    answerModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        question = box->text();
        // A click on the real button, so the answer takes the same way as the user's.
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    m_dlg->onDelAllTask();
    QCOMPARE(question, QStringLiteral("确定要删除所有的任务吗？共 1 个列表、3 首歌曲。\n"
                                      "只删除任务，已经下载到磁盘上的文件会保留。"));
    // The three songs are children of the one catalog, so the tree has one row at its top level
    // when everything is kept.
    QCOMPARE(tasks->topLevelItemCount(), yes ? 0 : 1);

    // An empty list has nothing to ask about.
    tasks->deleteAllTasks();
    bool asked = false;
    // Notes whether any modal window turned up, of whatever kind; the events processed after the
    // command give it the chance to look.
    answerModal([&](QWidget *modal) { asked = modal != nullptr; });
    m_dlg->onDelAllTask();
    QCoreApplication::processEvents();
    QVERIFY(!asked);
}

void TestTaskDlg::openSongFile_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("desktopTakesIt");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("message");
    // The same rows are tried with both commands; kind tells which one is used and what the
    // desktop is expected to be asked for.
    const int file = FileOpener::OpenFile;
    const int folder = FileOpener::ShowInFolder;
    QTest::newRow("saved song, open") << "saved" << file << true << "Ann/Ann-Rain (2).mp3" << "";
    QTest::newRow("saved song, folder") << "saved" << folder << true << "Ann/Ann-Rain (2).mp3" << "";
    // The archive has no entry for this song; its file is found by the name made from singer,
    // title and extension.
    QTest::newRow("song saved before the archive") << "unrecorded" << file << true << "Bo/Bo-Sun.mp3" << "";
    QTest::newRow("song not downloaded") << "missing" << file << true << ""
                                         << "提示|这首歌曲还没有下载到存储目录：Wind";
    QTest::newRow("archive names a place outside") << "outside" << folder << true << ""
                                                   << "提示|这首歌曲还没有下载到存储目录：Away";
    QTest::newRow("catalog row") << "catalog" << file << true << "" << "提示|请先选择一首歌曲。";
    // The "%1" stays in the expected text until the test knows its temporary folder, which differs
    // in each run.
    QTest::newRow("no program for it") << "saved" << file << false << ""
                                       << "提示|无法打开文件（没有可以打开它的程序）：%1/Ann/Ann-Rain (2).mp3";
    QTest::newRow("no file manager") << "saved" << folder << false << ""
                                     << "提示|无法打开所在目录（没有可用的文件管理器）：%1/Ann/Ann-Rain (2).mp3";
}

// "打开文件" and "打开所在目录" hand the song's own file to the desktop (a
// recorder here), found through the download archive; what cannot be opened
// is said.
void TestTaskDlg::openSongFile()
{
    QFETCH(QString, row);
    QFETCH(int, kind);
    QFETCH(bool, desktopTakesIt);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    QTemporaryDir save;
    QVERIFY(save.isValid());
    m_cfg->main.SavePath = save.path();
    // The archive is one object for the whole process, so it is pointed at this row's own folder
    // before anything is added to it.
    DownloadArchive::instance()->setFilePath(save.filePath(QStringLiteral("profile/downloads.jsonl")));
    // Empty files are enough: what counts is that they exist, not what is in them.
    for (const QString &name : {QStringLiteral("Ann/Ann-Rain (2).mp3"), QStringLiteral("Bo/Bo-Sun.mp3"),
                                QStringLiteral("Ann/Ann-Rain.mp3")}) {
        QVERIFY(QDir(save.path()).mkpath(QFileInfo(name).path()));
        QFile file(save.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Ann-Rain.mp3 is another song's: this one was saved numbered.
    DownloadArchive::instance()->add({QStringLiteral("song-ann"), QString(), QStringLiteral("Ann/Ann-Rain (2).mp3"), 0, {}});
    // Leads out of the storage folder. The command must treat the song as not downloaded and ask
    // the desktop for nothing.
    DownloadArchive::instance()->add({QStringLiteral("song-away"), QString(), QStringLiteral("../away.mp3"), 0, {}});

    struct Song
    {
        QString id, singer, title;
    };
    // What the row's task is given, by the name of its state; "catalog" has no entry here because
    // it makes a catalog instead.
    const QHash<QString, Song> songs{{"saved", {"song-ann", "Ann", "Rain"}},
                                     {"unrecorded", {"song-bo", "Bo", "Sun"}},
                                     {"missing", {"song-wind", "Cy", "Wind"}},
                                     {"outside", {"song-away", "Dee", "Away"}}};
    TaskTreeWidget *tasks = m_dlg->taskTree();
    tasks->sequenceStopped = true;
    if (row == QLatin1String("catalog")) {
        addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/album/5")));
    } else {
        auto *task = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/song/1")));
        // Id leads to the archive entry; the other three fields give the file name to look for
        // when there is none.
        task->article.Id = songs[row].id;
        task->article.Singer = songs[row].singer;
        task->article.Title = songs[row].title;
        task->article.AudioExt = QStringLiteral("mp3");
    }
    // The file commands work on the current row, not on the selection.
    tasks->setCurrentItem(tasks->topLevelItem(0));

    QList<QPair<int, QString>> requests;
    // Records what the desktop would be asked and answers as the data row says, so no program is
    // started. It refers to locals and is therefore removed right after the command.
    FileOpener::setHandler([&](FileOpener::Kind asked, const QString &path) {
        requests.append({int(asked), path});
        return desktopTakesIt;
    });
    const QString shown = messageOf([&] {
        if (kind == FileOpener::OpenFile)
            m_dlg->onOpenFile();
        else
            m_dlg->onOpenFileFolder();
    });
    FileOpener::setHandler({});
    QCOMPARE(shown, QString(message).replace(QStringLiteral("%1"), save.path()));
    // Three outcomes: the file was handed over, it was handed over but refused (asked once, then a
    // message), or there was nothing to hand over and the desktop was not asked.
    if (!opened.isEmpty())
        QCOMPARE(requests, (QList<QPair<int, QString>>{{kind, save.filePath(opened)}}));
    else if (message.contains(QStringLiteral("无法打开")))
        QCOMPARE(requests.size(), 1);
    else
        QVERIFY(requests.isEmpty());
    tasks->deleteAllTasks();
}

void TestTaskDlg::retryFailedTasks()
{
    TaskTreeWidget *tasks = m_dlg->taskTree();
    // Stopped, so that a failure is not restarted by the scheduler and the second run can come
    // only from the command.
    tasks->sequenceStopped = true;
    auto *song = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/retry/1")));
    QCOMPARE(messageOf([this] { m_dlg->onRetryFailedTask(); }), QStringLiteral("提示|没有失败的任务"));
    QCOMPARE(song->start(), 0);
    song->finish(-1);
    // The failed song starts again without a message, even though the sequence is stopped.
    QCOMPARE(messageOf([this] { m_dlg->onRetryFailedTask(); }), QString());
    QCOMPARE(song->TaskState, int(BaseTask::Running));
    // RunLoop counts the runs: the first one, which failed, and the retry.
    QCOMPARE(song->RunLoop, 2);
    tasks->deleteAllTasks();
}

void TestTaskDlg::noticesWhenCatalogsAndTheListComeToRest_data()
{
    QTest::addColumn<int>("notify");
    QTest::newRow("notices on") << 1;
    QTest::newRow("notices off") << 0;
}

// Two catalogs: the first comes to rest with a failure, then the second, and
// with it the list. Each rest is told once, with its counts.
void TestTaskDlg::noticesWhenCatalogsAndTheListComeToRest()
{
    QFETCH(int, notify);
    m_cfg->main.Notify = notify;
    // Without restarts a failure is final at once, so an album can come to rest with it.
    m_cfg->main.MaxRetry = 0;
    QStringList notices;
    // Takes the notices instead of the desktop, in the order they are sent, as "summary|body".
    DesktopNotifier::setRecorder([&](const QString &summary, const QString &body) { notices << summary + "|" + body; });
    TaskTreeWidget *tasks = m_dlg->taskTree();
    // Stopped while the rows are put in, so that nothing starts before both albums are complete.
    tasks->sequenceStopped = true;
    QList<ScriptedSong *> songs;
    for (int c = 0; c < 2; ++c) {
        auto *catalog = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/album/%1").arg(c)));
        catalog->TaskState = BaseTask::Ended;
        catalog->catalog.Title = QStringLiteral("专辑%1").arg(c);
        for (int i = 0; i < 2; ++i)
            songs << addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/n/%1/%2").arg(c).arg(i)),
                                 TaskTreeWidget::rowOf(tasks->topLevelItem(c)));
    }
    tasks->sequenceStopped = false;
    // One song runs at a time with the default MaxTask; after each end settle() lets the next one
    // start, so the list below is played in order.
    QCOMPARE(tasks->startNextTask(), 0);
    songs[0]->finish(-1);
    settle(*tasks);
    // The first album still has a song to go, so its failure alone is no reason for a notice.
    QVERIFY(notices.isEmpty());
    songs[1]->finish(0); // the first album is at rest
    settle(*tasks);
    // A result of 2 is not a failure and counts as done: the second album has two songs done, the
    // whole list three of four.
    songs[2]->finish(2);
    settle(*tasks);
    songs[3]->finish(0); // the second album, and the list
    settle(*tasks);
    DesktopNotifier::setRecorder({});
    if (notify == 0) {
        QVERIFY(notices.isEmpty());
    } else {
        // The album's notice comes before the list's, although the same last song brings both to
        // rest.
        QCOMPARE(notices, QStringList({"“专辑0”下载结束|2 首歌曲：完成 1 首，失败 1 首",
                                       "“专辑1”下载结束|2 首歌曲：完成 2 首",
                                       "所有任务已经结束|4 首歌曲：完成 3 首，失败 1 首"}));
    }
    tasks->deleteAllTasks();
}

void TestTaskDlg::failureNotes_data()
{
    QTest::addColumn<bool>("catalog");
    QTest::addColumn<int>("restartsDone");
    // Milliseconds until the restart: 0 when it is due and only lacks a slot, -1 when none will
    // come.
    QTest::addColumn<qint64>("msLeft");
    QTest::addColumn<int>("maxRetries");
    QTest::addColumn<QString>("note");
    QTest::newRow("first failure, the whole delay") << false << 0 << qint64(10000) << 3
                                                    << "下载失败（第 1 次），约 10 秒后重试";
    // Rounded up to whole seconds, 7001 ms to 8, so that the row does not say 0 seconds while
    // there is still time to wait.
    QTest::newRow("part of a second counts as one") << false << 1 << qint64(7001) << 3
                                                    << "下载失败（第 2 次），约 8 秒后重试";
    QTest::newRow("last restart, one millisecond") << false << 2 << qint64(1) << 3
                                                   << "下载失败（第 3 次），约 1 秒后重试";
    QTest::newRow("due, no task slot free") << false << 0 << qint64(0) << 3
                                            << "下载失败（第 1 次），等有空闲的任务位时重试";
    QTest::newRow("restarts used up") << false << 3 << qint64(-1) << 3 << "下载失败，已重试 3 次";
    // The setting may be lowered after the restarts were made. The note tells how many there were,
    // not how many would be allowed now.
    QTest::newRow("more restarts than allowed now") << false << 5 << qint64(-1) << 2 << "下载失败，已重试 5 次";
    QTest::newRow("no restarts allowed") << false << 0 << qint64(-1) << 0 << "";
    // An empty note, because the row will not be restarted and has not used up its restarts
    // either; it keeps its plain message.
    QTest::newRow("sequence stopped, restarts left") << false << 1 << qint64(-1) << 3 << "";
    QTest::newRow("catalog read again") << true << 0 << qint64(5000) << 3 << "解析失败（第 1 次），约 5 秒后重试";
    QTest::newRow("catalog used up") << true << 1 << qint64(-1) << 1 << "解析失败，已重试 1 次";
}

void TestTaskDlg::failureNotes()
{
    QFETCH(bool, catalog);
    QFETCH(int, restartsDone);
    QFETCH(qint64, msLeft);
    QFETCH(int, maxRetries);
    QFETCH(QString, note);
    // The number of the failure is one more than the restarts done: the first failure comes before
    // any restart.
    QCOMPARE(RetryCountdown::noteText(catalog, restartsDone + 1, msLeft, restartsDone, maxRetries), note);
}

// A song that fails is restarted three times (10, 20, 40 s after each
// failure on the scheduler's clock): its row counts down to each restart,
// the status line counts it apart from the failures, and once the restarts
// are used up the row says so and the countdown stops.
void TestTaskDlg::failedRowsSayWhenTheyComeBack()
{
    DesktopNotifier::setRecorder([](const QString &, const QString &) {});
    TaskTreeWidget *tasks = m_dlg->taskTree();
    // Replaces real time before the song starts, so the delays of up to 40 s pass as fast as the
    // test moves the clock.
    tasks->scheduler()->setClock(&m_clock);
    tasks->setRetryDelay(10000);
    TaskStatusLine *line = m_dlg->statusLine();
    RetryCountdown *countdown = m_dlg->retryCountdown();
    auto *song = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/again/1")));
    auto *row = TaskTreeWidget::rowOf(tasks->topLevelItem(0));
    // State and remark in one text, so that a check can't catch one column already new and the
    // other still old.
    auto columns = [&] {
        return row->text(TaskTreeWidgetItem::StateColumn) + QLatin1Char('|')
            + row->text(TaskTreeWidgetItem::RemarkColumn);
    };
    QCOMPARE(tasks->startNextTask(), 0);

    // The delay doubles with every failure, starting from the 10 s set above.
    const qint64 delays[] = {10000, 20000, 40000};
    for (int failure = 1; failure <= 3; ++failure) {
        // Each round begins with the song running: first by the start above, later by the restart
        // that the round before it made.
        QCOMPARE(song->TaskState, int(BaseTask::Running));
        song->finish(-1);
        settle(*tasks);
        const qint64 delay = delays[failure - 1];
        // Told from the event loop, then once a second by itself.
        QTRY_COMPARE(columns(), QStringLiteral("等待重试|下载失败（第 %1 次），约 %2 秒后重试：failed")
                                    .arg(failure)
                                    .arg(delay / 1000));
        QVERIFY(countdown->isTicking());
        // The row is counted as awaiting its restart, not as failed, and the status line below has
        // to agree.
        QCOMPARE(countdown->rowsAwaitingRestart(), 1);
        line->refresh();
        QCOMPARE(line->text(), QStringLiteral("歌曲 1 首：完成 0，失败 0，等待重试 1，等待 0，下载中 0　已接收 0 B"));
        // Leaves 2500 ms, which the row rounds up to 3 seconds.
        m_clock.now += delay - 2500;
        QTRY_COMPARE(columns(), QStringLiteral("等待重试|下载失败（第 %1 次），约 3 秒后重试：failed").arg(failure));
        // Its time has come; a start comes when a slot is free.
        m_clock.now += 2500;
        QTRY_COMPARE(columns(),
                     QStringLiteral("等待重试|下载失败（第 %1 次），等有空闲的任务位时重试：failed").arg(failure));
        // Makes the restart the scheduler asked for; until then the row stays due, however far the
        // clock has moved.
        QVERIFY(m_clock.fire());
        settle(*tasks);
        // One more run than failures so far: after the first failure the song is in its second
        // run.
        QCOMPARE(song->RunLoop, failure + 1);
        // A new run starts with an empty remark, so nothing of the last failure is left beside the
        // progress.
        QCOMPARE(row->text(TaskTreeWidgetItem::RemarkColumn), QString());
    }
    // The fourth failure: the first run and three restarts are over, and no further one is
    // allowed.
    song->finish(-1);
    settle(*tasks);
    QTRY_COMPARE(columns(), QStringLiteral("下载失败|下载失败，已重试 3 次：failed"));
    QVERIFY(!countdown->isTicking());
    // Nothing is left to wait for, so the scheduler has not asked the clock for another call
    // either.
    QVERIFY(!m_clock.hasCall());
    line->refresh();
    // With no restart ahead the list is at rest, so the song has moved to the failures and the
    // line begins with how it ended.
    QCOMPARE(line->text(), QStringLiteral("全部结束：完成 0，失败 1　歌曲 1 首：完成 0，失败 1，等待 0，下载中 0　已接收 0 B"));

    // Started again by the user, the row has its restarts again; failed
    // while the sequence is stopped, it waits for no restart, and counts
    // from one again when the sequence goes on.
    tasks->topLevelItem(0)->setSelected(true);
    QCOMPARE(tasks->startSelectedTasks(), 0);
    QCOMPARE(columns(), QStringLiteral("下载...|"));
    m_dlg->onStop();
    song->finish(-1);
    settle(*tasks);
    // Both ends are checked: the row counts nothing down, and the scheduler has planned nothing on
    // its clock.
    QTRY_VERIFY(!countdown->isTicking() && !m_clock.hasCall());
    QCOMPARE(columns(), QStringLiteral("下载失败|failed"));
    // The start has no waiting task to take, but the failed one will come back, so this is not
    // reported as the end of the list.
    QCOMPARE(messageOf([this] { m_dlg->onStart(); }), QStringLiteral("提示|失败的任务将稍后重试"));
    // The numbering begins at one with the shortest delay, since the user's start gave the row all
    // of its restarts back.
    QTRY_COMPARE(columns(), QStringLiteral("等待重试|下载失败（第 1 次），约 10 秒后重试：failed"));
    QVERIFY(countdown->isTicking());
    // Stopping the sequence takes the restart away; the row shows it at once, without waiting for
    // the next tick.
    m_dlg->onStop();
    QCOMPARE(columns(), QStringLiteral("下载失败|failed"));
    QVERIFY(!countdown->isTicking());
    tasks->deleteAllTasks();
    tasks->scheduler()->setClock(nullptr);
}

// The title's share of ended songs is not shown while a catalog is being
// read (its songs are not known yet), and an emptied list starts the totals
// again.
void TestTaskDlg::titleAndTotalsDoNotMislead()
{
    DesktopNotifier::setRecorder([](const QString &, const QString &) {}); // no desktop here
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget *tasks = m_dlg->taskTree();
    TaskStatusLine *line = m_dlg->statusLine();
    tasks->sequenceStopped = true;
    auto *first = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/playlist_detail/1")));
    first->TaskState = BaseTask::Ended;
    auto *firstRow = TaskTreeWidget::rowOf(tasks->topLevelItem(0));
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 2; ++i)
        songs << addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/t/%1").arg(i)), firstRow);
    // Started directly, as the sequence is stopped and would start none.
    for (ScriptedSong *song : songs)
        QCOMPARE(song->start(), 0);
    emit songs[0]->taskProgress(songs[0]->item, 3 * 1024 * 1024, 3 * 1024 * 1024);
    songs[0]->finish(0);
    line->refresh();
    // One of the two songs known so far has ended.
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表 - 50%"));

    // Every known song ends while a second catalog is being read.
    auto *second = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/playlist_detail/2")));
    // From here on the number of songs is open, and ending song 1 would otherwise bring the title
    // to 100 %.
    QCOMPARE(second->start(), 0);
    songs[1]->finish(0);
    line->refresh();
    QCOMPARE(tasks->runningCount, 1);
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表"));
    // -1 means that there is no share to show.
    QCOMPARE(line->runningPercent(), -1);
    second->finish(0);
    auto *secondRow = TaskTreeWidget::rowOf(tasks->topLevelItem(1));
    auto *third = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/t/4")), secondRow);
    QCOMPARE(third->start(), 0);
    line->refresh();
    // Two of three songs have ended; 66.7 is cut to 66, not rounded up.
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表 - 66%"));

    QVERIFY(line->text().contains(QStringLiteral("已接收 3.0 MB")));
    tasks->deleteAllTasks();
    QTRY_COMPARE(line->text(), QStringLiteral("歌曲 0 首：完成 0，失败 0，等待 0，下载中 0　已接收 0 B"));
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("任务列表"));
}

void TestTaskDlg::menuEntriesThatCanDoNothingAreDisabled_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QStringList>("enabled");
    // The expected entries are listed in the menu's own order, which is also the order in which
    // the test collects them.
    const QString start = "atStart", stop = "atStop", startSel = "atStartSelTask", stopSel = "atStopSelTask",
                  retry = "atRetryFailedTask", delSel = "atDelSelTask", delEnd = "atDelEndTask",
                  delAll = "atDelAllTask", file = "atOpenFile", folder = "atOpenFileFolder",
                  savePath = "atOpenSavePath";
    QTest::newRow("empty list") << "empty" << false << QStringList{savePath};
    QTest::newRow("waiting song, nothing selected") << "waiting" << false << QStringList{start, stop, delAll, savePath};
    // Compared with the row before it, only the commands on the selection are added.
    QTest::newRow("waiting song selected")
        << "waiting" << true << QStringList{start, stop, startSel, stopSel, delSel, delAll, savePath};
    QTest::newRow("waiting song, sequence stopped")
        << "stopped" << true << QStringList{start, startSel, stopSel, delSel, delAll, savePath};
    QTest::newRow("running song selected") << "running" << true << QStringList{stop, delAll, savePath};
    QTest::newRow("failure waiting for its restart")
        << "failed" << true << QStringList{start, stop, startSel, retry, delSel, delEnd, delAll, savePath};
    // With no restart left the list is at rest, so starting and stopping the sequence are gone;
    // starting the row itself and retrying failures remain.
    QTest::newRow("failure with its restarts used up")
        << "usedup" << true << QStringList{startSel, retry, delSel, delEnd, delAll, savePath};
    QTest::newRow("downloaded song with its file")
        << "saved" << true << QStringList{startSel, delSel, delEnd, delAll, file, folder, savePath};
    QTest::newRow("downloaded song, file not there")
        << "nofile" << true << QStringList{startSel, delSel, delEnd, delAll, savePath};
    QTest::newRow("catalog being read, selected") << "listing" << true << QStringList{stop, delAll, savePath};
}

// The context menu, opened as the user opens it, offers only what can do
// something with the list and the selection (the current row is the
// selected one).
void TestTaskDlg::menuEntriesThatCanDoNothingAreDisabled()
{
    DesktopNotifier::setRecorder([](const QString &, const QString &) {}); // no desktop here
    QFETCH(QString, list);
    QFETCH(bool, selected);
    QFETCH(QStringList, enabled);
    QTemporaryDir save;
    QVERIFY(save.isValid());
    m_cfg->main.SavePath = save.path();
    DownloadArchive::instance()->setFilePath(save.filePath(QStringLiteral("profile/downloads.jsonl")));
    QVERIFY(QDir(save.path()).mkpath(QStringLiteral("Ann")));
    // One file is there for Ann's song "Rain". The title the task gets below decides whether its
    // file can be found.
    QFile saved(save.filePath(QStringLiteral("Ann/Ann-Rain.mp3")));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.close();

    TaskTreeWidget *tasks = m_dlg->taskTree();
    tasks->scheduler()->setClock(&m_clock);
    // Stopped while the row is put into its state, so that its end starts nothing; the value the
    // case needs is set afterwards.
    tasks->sequenceStopped = true;
    if (list == QLatin1String("listing")) {
        auto *catalog = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/album/9")));
        QCOMPARE(catalog->start(), 0);
    } else if (list != QLatin1String("empty")) {
        auto *song = addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/menu/1")));
        song->article.Singer = QStringLiteral("Ann");
        song->article.Title = list == QLatin1String("saved") ? QStringLiteral("Rain") : QStringLiteral("Snow");
        song->article.AudioExt = QStringLiteral("mp3");
        auto *row = TaskTreeWidget::rowOf(tasks->topLevelItem(0));
        // In the "waiting" and "stopped" cases the song is not run at all; every other case begins
        // with a real start.
        if (list != QLatin1String("waiting") && list != QLatin1String("stopped"))
            QCOMPARE(song->start(), 0);
        if (list == QLatin1String("failed") || list == QLatin1String("usedup")) {
            song->finish(-1);
            // Dated by the virtual clock, which stands still, so the restart does not become due
            // while the menu is open.
            row->failedAtMs = m_clock.now;
            row->restartsDone = list == QLatin1String("usedup") ? TaskTreeWidget::maxRetries() : 0;
        } else if (list == QLatin1String("saved") || list == QLatin1String("nofile")) {
            song->finish(0);
        }
    }
    tasks->sequenceStopped = list == QLatin1String("stopped");
    if (selected && tasks->topLevelItemCount() > 0) {
        // The file entries look at the current row, the task entries at the selection, so both are
        // set to the same row.
        tasks->setCurrentItem(tasks->topLevelItem(0));
        tasks->topLevelItem(0)->setSelected(true);
    }
    // Every entry enabled before: the menu decides anew when it opens.
    for (QAction *action : m_dlg->contextMenu()->actions())
        action->setEnabled(true);

    QStringList shown;
    // Runs inside the menu's event loop, since the call that opens it returns only when it is
    // closed; closing it here ends the test's wait.
    QTimer::singleShot(0, this, [&] {
        QMenu *menu = m_dlg->contextMenu();
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && action->isEnabled())
                shown << action->objectName();
        }
        menu->close();
    });
    m_dlg->onTaskTreeRightMenu(QPoint(5, 5));
    QCOMPARE(shown, enabled);
    tasks->sequenceStopped = true;
    tasks->deleteAllTasks();
    tasks->scheduler()->setClock(nullptr);
}

void TestTaskDlg::listEndStaysOnTheStatusLine_data()
{
    QTest::addColumn<int>("notify");
    QTest::addColumn<bool>("barred");
    QTest::addColumn<QString>("end");
    QTest::newRow("notices on") << 1 << false << "全部结束：完成 2，失败 1";
    QTest::newRow("notices off") << 0 << false << "全部结束：完成 2，失败 1";
    QTest::newRow("with a song that cannot be had") << 1 << true << "全部结束：完成 2，失败 1，不能下载 1";
}

// When the list comes to rest its end stays on the status line (whatever
// became of the desktop notice) until a task starts again.
void TestTaskDlg::listEndStaysOnTheStatusLine()
{
    QFETCH(int, notify);
    QFETCH(bool, barred);
    QFETCH(QString, end);
    m_cfg->main.Notify = notify;
    // Without restarts the failed song is over at once, and the list can come to rest.
    m_cfg->main.MaxRetry = 0;
    QStringList notices;
    DesktopNotifier::setRecorder([&](const QString &summary, const QString &body) { notices << summary + "|" + body; });
    TaskTreeWidget *tasks = m_dlg->taskTree();
    TaskStatusLine *line = m_dlg->statusLine();
    tasks->sequenceStopped = true;
    auto *catalog = addScripted(*tasks, new ScriptedCatalog(QStringLiteral("https://site.test/album/end")));
    catalog->TaskState = BaseTask::Ended;
    QList<ScriptedSong *> songs;
    // The barred case has one song more, so that two done and one failed stay the same in every
    // row.
    for (int i = 0; i < (barred ? 4 : 3); ++i)
        songs << addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/end/%1").arg(i)),
                             TaskTreeWidget::rowOf(tasks->topLevelItem(0)));
    tasks->sequenceStopped = false;
    QCOMPARE(tasks->startNextTask(), 0);
    songs[0]->finish(0);
    settle(*tasks);
    songs[1]->finish(-1);
    settle(*tasks);
    if (barred) {
        // Marked before it ends, so that its result of 2 is counted among the songs that cannot be
        // had and not among those done.
        songs[2]->article.NotListen = true;
        songs[2]->finish(2);
        settle(*tasks);
    }
    // One song is still to come, so the end must not be announced yet.
    QVERIFY(!line->text().contains(QStringLiteral("全部结束")));
    songs.last()->finish(0);
    settle(*tasks);
    QCOMPARE(notices.size(), notify > 0 ? 2 : 0); // the catalog's and the list's
    QCOMPARE(line->restText(), end);
    // The end stands in front of the usual counts, which stay on the line after it.
    QTRY_VERIFY2(line->text().startsWith(end + QStringLiteral("　歌曲 ")), qPrintable(line->text()));

    // Work starts again: the end is gone.
    tasks->topLevelItem(0)->child(1)->setSelected(true);
    // Song 1 is the one that failed; the user starts it again by selecting it.
    tasks->startSelectedTasks();
    QCOMPARE(songs[1]->TaskState, int(BaseTask::Running));
    QTRY_VERIFY2(!line->text().contains(QStringLiteral("全部结束")), qPrintable(line->text()));
    QCOMPARE(line->restText(), QString());
    // This time it succeeds, so the new rest has three done and no failure: the end is counted
    // anew and not kept from before.
    songs[1]->finish(0);
    settle(*tasks);
    QTRY_VERIFY(line->text().startsWith(QStringLiteral("全部结束：完成 3，失败 0")));
    // An emptied list ends it too.
    tasks->deleteAllTasks();
    QTRY_COMPARE(line->text(), QStringLiteral("歌曲 0 首：完成 0，失败 0，等待 0，下载中 0　已接收 0 B"));
}

void TestTaskDlg::qtTextsInChinese_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("yes") << int(QMessageBox::Yes) << "是";
    QTest::newRow("no") << int(QMessageBox::No) << "否";
    QTest::newRow("ok") << int(QMessageBox::Ok) << "确定";
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "取消";
}

// After the program's translation set-up, the standard buttons of message
// boxes (the delete-all question, every information box) read Chinese.
void TestTaskDlg::qtTextsInChinese()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    QCOMPARE(ProgramLanguage::localeName(), QStringLiteral("zh_CN"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("问题"),
                    QMessageBox::StandardButton(button));
    // Taken from a real message box, so the test notices when Qt's own translation is not
    // installed, not only the program's.
    QCOMPARE(plainText(box.button(QMessageBox::StandardButton(button))), text);
    // The window's own question is the same for every button, so it is tried once, with the first
    // row.
    if (button != QMessageBox::Yes)
        return;

    // The window's own question, as it is shown.
    TaskTreeWidget *tasks = m_dlg->taskTree();
    tasks->sequenceStopped = true;
    addScripted(*tasks, new ScriptedSong(QStringLiteral("https://site.test/zh/1")));
    m_dlg->show();
    QStringList buttons;
    // Set inside the lambda and checked after the box has closed, where a failed check can end the
    // test.
    bool pictured = false;
    answerModal([&](QWidget *modal) {
        auto *question = qobject_cast<QMessageBox *>(modal);
        if (!question)
            return;
        for (QAbstractButton *each : question->buttons())
            buttons << plainText(each);
        // The picture is taken while the question is open, which is only possible from within the
        // answer.
        if (QTest::qWaitForWindowExposed(question, 60000))
            pictured = saveScreenshot(question, QStringLiteral("taskdlg-deleteall-question"));
        // Answered with No, so the row must still be there at the end.
        question->button(QMessageBox::No)->click();
    });
    m_dlg->onDelAllTask();
    // The order of the buttons depends on the platform's style, so the texts are compared sorted.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
    QVERIFY(pictured);
    QCOMPARE(tasks->topLevelItemCount(), 1);
    tasks->deleteAllTasks();
}

// A picture of the list at rest after failures: songs done, failed with
// their restarts used up, and one the site does not let be had.
void TestTaskDlg::screenshotAtRestWithFailures()
{
    DesktopNotifier::setRecorder([](const QString &, const QString &) {});
    m_cfg->main.MaxRetry = 1;
    TaskTreeWidget *tasks = m_dlg->taskTree();
    // Without a delay the restarts are due as soon as a song has failed, so the rounds below need
    // no waiting.
    tasks->setRetryDelay(0);
    const QList<ScriptedSong *> songs =
        addListedCatalog(tasks, QStringLiteral("https://site.test/playlist_detail/8"), 2);
    tasks->sequenceStopped = false;
    QCOMPARE(tasks->startNextTask(), 0);
    // Songs 1 and 3 fail every run, song 2 cannot be had.
    for (int round = 0; round < 20 && tasks->runningCount > 0; ++round) {
        // Each round ends what runs at the moment; settle() then starts the next songs or
        // restarts. The limit of 20 rounds keeps a list that does not end from holding up the
        // test.
        for (int i = 0; i < songs.size(); ++i) {
            // Songs 0 and 4 are done, 1 and 3 fail in every run, and 2 ends with the result of a
            // song that cannot be had.
            if (songs[i]->TaskState == BaseTask::Running)
                songs[i]->finish(i == 1 || i == 3 ? -1 : i == 2 ? 2 : 0);
        }
        settle(*tasks);
    }
    QCOMPARE(tasks->runningCount, 0);
    // Replaces the scripted messages by texts such as users see; the rows take them over at the
    // refresh below.
    songs[1]->resultMessage = QStringLiteral("网站没有这个文件（HTTP 404）");
    songs[3]->resultMessage = QStringLiteral("下载停滞 180 秒");
    m_dlg->retryCountdown()->refresh();
    QCOMPARE(tasks->topLevelItem(0)->child(1)->text(TaskTreeWidgetItem::RemarkColumn),
             QStringLiteral("下载失败，已重试 1 次：网站没有这个文件（HTTP 404）"));
    // Five songs: 0 and 4 done, 1 and 3 failed after one restart each, 2 counted apart from both.
    QCOMPARE(m_dlg->statusLine()->restText(), QStringLiteral("全部结束：完成 2，失败 2，不能下载 1"));
    m_dlg->resize(m_dlg->defaultSize() + QSize(200, 0));
    m_dlg->show();
    tasks->expandAll();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg, 60000));
    // Brings the counts on the line up to date, so that the picture does not depend on its delayed
    // refresh.
    m_dlg->statusLine()->refresh();
    QVERIFY(saveScreenshot(m_dlg, QStringLiteral("taskdlg-failures-at-rest")));
    tasks->deleteAllTasks();
}

QTEST_MAIN(TestTaskDlg)
#include "tst_taskdlg.moc"
