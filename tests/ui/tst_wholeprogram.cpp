// The whole program on the fixture site with real browsers: rank lists
// chosen on the rank-list page are downloaded song by song and come back
// finished after a restart; a program killed while it downloads leaves a
// task cache that holds every task that had ended.
#include "browsertest.h"
#include "fixturesite.h"
#include "mainwnd.h"
#include "rankwnd.h"
#include "screenshot.h"
#include "taskcachejournal.h"
#include "taskdlg.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "uitestsetup.h"
#include "webtabwidget.h"
#include "webwnd.h"
#include "articletask.h"
#include "catalogtask.h"
#include "downloadarchive.h"
#include "downview.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

// As first argument this turns the same executable into the child program that the crash test
// starts and kills; main() checks for it.
constexpr char kCrashChild[] = "--crash-child";

// Answers the first modal dialog of type T once it shows; polls, because
// it opens only after the page's HTML was read.
template <class T>
void answerWhenShown(QObject *context, std::function<void(T *)> answer)
{
    // A child of the context, so if no such dialog ever shows, the polling ends with the context
    // at the latest. A modal window of another type is passed over and the polling goes on.
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the answer is given, since the answer may run events itself and would
            // otherwise be called again for the same dialog. The timer owns the function that is
            // running here, so it is deleted later and not at once.
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start(50);
}

// Visits the whole tree from top to bottom, catalogs as well as their songs, whether expanded or
// not. Two catalogs with 33 songs together give 35 rows.
QList<TaskTreeWidgetItem *> allRows(QTreeWidget *tree)
{
    QList<TaskTreeWidgetItem *> rows;
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it)
        rows << TaskTreeWidget::rowOf(*it);
    return rows;
}

// Every file under the folder but the catalogs' playlists.
QStringList audioFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QLatin1String(".m3u8")))
            files << file;
    }
    // The order in which a folder is listed isn't fixed, so the result is sorted to be comparable
    // with another sorted list.
    files.sort();
    return files;
}

// Counts the commands the task list would run; runs none.
struct Recorder
{
    int commands = 0;
    TaskTreeWidget::CommandRunner runner()
    {
        // The returned function keeps a pointer to this Recorder, which must therefore exist for
        // as long as the list may run a command. It returns true, so the list takes the command as
        // started.
        return [this](const QString &, const QStringList &) {
            ++commands;
            return true;
        };
    }
};

// Starts from default settings, so nothing an earlier test changed carries over. The Cfg object
// must exist already, and windows are to be made only after this call, as they read settings while
// they are constructed.
void useSite(const FixtureSite &site, const QString &savePath, int maxTask)
{
    CfgMain &settings = Cfg::instance()->main;
    settings = CfgMain();
    settings.SiteHost = site.host();
    settings.SavePath = savePath;
    settings.MaxTask = maxTask;
    settings.ShowDownTips = 0;
    settings.ShowDownTask = 1;
    settings.Frameless = 0;
}

// The crash child: downloads a playlist with the task list of a program and
// prints "ended <id>" for each song task as it ends, until it is killed.
int runCrashChild(int argc, char **argv)
{
    // Needs the marker, the cache path, the host and the save folder after the program's name;
    // with fewer arguments it ends with code 2, which the parent sees as a child that stopped
    // early.
    if (argc < 5)
        return 2;
    const QString cachePath = QString::fromLocal8Bit(argv[2]);
    const QString host = QString::fromLocal8Bit(argv[3]);
    const QString savePath = QString::fromLocal8Bit(argv[4]);
    // Only the program's name is passed on, so the child's own arguments are not taken for
    // options.
    int childArgc = 1;
    return runWithBrowser(childArgc, argv, [&] {
        Cfg cfg;
        CfgMain &settings = cfg.main;
        settings.SiteHost = host;
        settings.SavePath = savePath;
        // With one song at a time, the 45 songs of the playlist keep the child busy well beyond
        // the four that the parent waits for.
        settings.MaxTask = 1;
        TaskDlg dlg(nullptr, cachePath);
        // A finished row is met again on every poll, 20 ms apart; the set makes sure that its id
        // is printed once.
        QSet<QString> reported;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (TaskTreeWidgetItem *row : allRows(dlg.taskTree())) {
                if (row->isSongRow() && row->isFinished() && !reported.contains(row->taskId())) {
                    reported.insert(row->taskId());
                    std::printf("ended %s\n", qPrintable(row->taskId()));
                    // Output to a pipe is buffered in blocks. Without the flush the parent would
                    // get the lines late, and those still in the buffer would be lost with the
                    // kill.
                    std::fflush(stdout);
                }
            }
        });
        poll.start(20);
        dlg.addCatalogTask(QStringLiteral("http://%1/playlist_detail/45").arg(host), 2, nullptr);
        return QApplication::exec();
    });
}

} // namespace

class TestWholeProgram : public QObject
{
    Q_OBJECT

private:
    // Started once and shared by all tests. Its record of requests keeps growing, so a test that
    // wants to know what was fetched in one phase has to compare counts from before and after.
    FixtureSite site;
    QTemporaryDir saveDir;
    QTemporaryDir m_store; // the window geometry of the test's own

private slots:
    void initTestCase();
    void rankListsDownloadAndComeBackAfterRestart();
    void killedWhileDownloadingKeepsEndedTasks();
    void failingSongsComeToRest_data();
    void failingSongsComeToRest();
    void sameNameSongsArriveAsTwoFilesAndAreSkippedNextTime();
};

void TestWholeProgram::initTestCase()
{
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(saveDir.isValid());
    QVERIFY(prepareUiTest(m_store));
}

void TestWholeProgram::rankListsDownloadAndComeBackAfterRestart()
{
    const QString savePath = saveDir.filePath(QStringLiteral("ranks"));
    useSite(site, savePath, 3);
    // The main window's task list uses the default cache. Rows left there by an earlier run would
    // come back and upset the counts below.
    QFile::remove(TaskDlg::defaultCachePath());
    const QString start = site.httpUrl(QStringLiteral("/rankList"));

    auto window = std::make_unique<MainWnd>(start);
    window->show();
    TaskDlg *tasks = TaskDlg::instance();
    QVERIFY(tasks);
    QVERIFY(!tasks->isVisible());
    auto *page = qobject_cast<WebWnd *>(window->tabWidget()->widget(0));
    QVERIFY(waitFor([&] {
        // The tab's widget is fetched again on each try, because it may not be there yet or may
        // have been replaced. Afterwards page is the one that really shows the start address.
        page = qobject_cast<WebWnd *>(window->tabWidget()->widget(0));
        return page && page->currentUrl() == start;
    }));

    // "下载排行榜": choose two rank lists of 17 and 16 songs.
    QStringList offered;
    // Set up before the button's slot is called below, since that slot may not return until the
    // chooser is answered.
    answerWhenShown<RankWnd>(this, [&offered](RankWnd *chooser) {
        auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("twRankList"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = list->topLevelItem(i);
            const QString id = row->data(0, RankWnd::SourceIdRole).toString();
            offered << id;
            // Sets the state of every row and not only of the two wanted, so a selection the
            // dialog came with can't add a third list.
            row->setSelected(id == QLatin1String("17") || id == QLatin1String("16"));
        }
        chooser->onAddRankTask();
    });
    // The user presses the button on the page as shown: loaded.
    QVERIFY(waitFor([&] { return window->tabWidget()->tabText(0) == QStringLiteral("排行榜") && page->isIdle(); }));
    page->onAddRankTask();
    TaskTreeWidget *tree = tasks->taskTree();
    QVERIFY(waitFor([&] { return tree->topLevelItemCount() == 2; }));
    QVERIFY(offered.contains(QStringLiteral("17")));
    QVERIFY(!offered.contains(QStringLiteral("104"))); // not a listed group
    QVERIFY(tasks->isVisible()); // ShowDownTask

    QVERIFY(waitFor(
        [&] {
            const QList<TaskTreeWidgetItem *> rows = allRows(tree);
            // The number of rows is checked first: songs are added only once the page of their
            // list has been read, and before that all_of could be true for the few rows there are,
            // or for none. Complete means 2 lists with 17 + 16 = 33 songs.
            return rows.size() == 2 + 33 && std::all_of(rows.begin(), rows.end(), [](TaskTreeWidgetItem *row) {
                       return row->isFinished();
                   });
        },
        900000));
    QCOMPARE(tree->runningCount, 0);
    for (TaskTreeWidgetItem *row : allRows(tree)) {
        QCOMPARE(row->task->resultCode, 0);
        // A list's remark must count all its children as complete, for instance "歌曲 17/17 完成" for
        // the list of 17 songs.
        if (row->isCatalogRow())
            QVERIFY(row->text(TaskTreeWidgetItem::RemarkColumn).endsWith(
                QStringLiteral("歌曲 %1/%1 完成").arg(row->childCount())));
        else
            QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成下载"));
    }
    QStringList expected;
    for (TaskTreeWidgetItem *row : allRows(tree)) {
        // The cast gives null for the catalog rows, which have no audio file, so just the 33 songs
        // are collected.
        if (auto *song = qobject_cast<ArticleTask *>(row->task))
            expected << QDir::cleanPath(song->article.audioFilePath(savePath));
    }
    expected.sort();
    QStringList arrived;
    for (const QString &file : audioFiles(savePath)) {
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        arrived << QDir::cleanPath(file);
    }
    // Both lists are sorted and their paths cleaned, so equality means that each song has its file
    // and that nothing else, such as a partial file, is left in the folder.
    QCOMPARE(arrived, expected);
    // Each rank list has its playlist beside the singer folders, every song in it.
    const QStringList playlists = QDir(savePath).entryList({QStringLiteral("*.m3u8")}, QDir::Files);
    QCOMPARE(playlists.size(), 2);
    int listed = 0;
    for (const QString &name : playlists) {
        QFile playlist(QDir(savePath).filePath(name));
        QVERIFY(playlist.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = playlist.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("#EXTM3U"));
        // Each "#EXTINF:" line stands for one song, so the two playlists together must have 17 +
        // 16 = 33 of them.
        for (const QByteArray &line : lines)
            listed += line.startsWith("#EXTINF:");
    }
    QCOMPARE(listed, 33);
    // The totals come to the same end (the line is redrawn a moment after the
    // last report), and the title no longer shows a percentage.
    auto *totals = tasks->findChild<QLabel *>(QStringLiteral("lbTotals"));
    QVERIFY(totals);
    QVERIFY2(waitFor([&] { return totals->text().contains(QStringLiteral("歌曲 33 首：完成 33，失败 0，等待 0，下载中 0")); },
                     60000),
             qPrintable(totals->text()));
    QCOMPARE(tasks->windowTitle(), QStringLiteral("任务列表"));
    tasks->taskTree()->expandAll();
    QVERIFY(saveScreenshot(tasks, QStringLiteral("taskdlg-finished")));

    // Quit, and start again: every row comes back finished.
    window->close();
    // Closing the main window is a real quit: the task list is gone as well, not just hidden as
    // when its own frame is closed.
    QVERIFY(!TaskDlg::instance());
    window.reset();
    QVERIFY(liveBrowsersGone());

    // The new window runs in the same process, but the old task list was destroyed, so its rows
    // can only come from the cache file.
    window = std::make_unique<MainWnd>(start);
    tasks = TaskDlg::instance();
    QVERIFY(tasks);
    tree = tasks->taskTree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    const QList<TaskTreeWidgetItem *> restored = allRows(tree);
    QCOMPARE(restored.size(), 2 + 33);
    for (TaskTreeWidgetItem *row : restored) {
        QVERIFY(row->isFinished());
        // Restored rows read "完成", not the "完成下载" of the run that fetched them, which shows that
        // they were loaded and not downloaded again.
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成"));
    }
    QCOMPARE(tree->topLevelItem(0)->text(TaskTreeWidgetItem::SerialColumn), QStringLiteral("001"));
    QCOMPARE(tree->topLevelItem(1)->text(TaskTreeWidgetItem::SerialColumn), QStringLiteral("002"));
    // Nothing is left to do.
    QCOMPARE(tree->startNextTask(), 2);
    window->close();
    window.reset();
    QVERIFY(liveBrowsersGone());
}

void TestWholeProgram::killedWhileDownloadingKeepsEndedTasks()
{
    const QString cachePath = saveDir.filePath(QStringLiteral("crash/profile/taskcache.cfg"));
    QProcess child;
    // The child is this test program itself; the marker among the arguments sends it to
    // runCrashChild().
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(kCrashChild), cachePath, site.host(),
                        saveDir.filePath(QStringLiteral("crash/music"))});
    // The child's error output goes straight to that of the test, while its standard output stays
    // readable here for the "ended" lines.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList ended;
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        // Output may arrive cut in the middle of a line. Only complete lines are taken, and the
        // rest waits for the next signal.
        while (child.canReadLine()) {
            const QString line = QString::fromLocal8Bit(child.readLine()).trimmed();
            if (line.startsWith(QLatin1String("ended ")))
                ended << line.mid(6);
        }
    });
    child.start();
    QVERIFY(child.waitForStarted());
    // Also stops waiting when the child has ended, so a child that fails at the start doesn't cost
    // the full ten minutes. The next check then tells the two cases apart.
    QVERIFY(waitFor([&] { return ended.size() >= 4 || child.state() == QProcess::NotRunning; }, 600000));
    QCOMPARE(child.state(), QProcess::Running);
    // A copy, because the child goes on and ended keeps growing during the waits below. The
    // promise is tested for the songs known at this moment.
    const QStringList before = ended;

    // Without any close, the cache comes to hold them while the program goes
    // on (the cache and the journal of its changes, as the next start reads
    // them).
    auto endedInCache = [&cachePath] {
        QSet<QString> ids;
        const QJsonObject document = TaskCacheJournal::readDocument(cachePath);
        for (const QJsonValue &catalog : document.value(QStringLiteral("items")).toArray()) {
            for (const QJsonValue &song : catalog.toObject().value(QStringLiteral("child")).toArray()) {
                // State 3 is an ended task. The songs are found one level down, as children of the
                // catalog.
                if (song.toObject().value(QStringLiteral("TaskState")).toInt() == 3)
                    ids.insert(song.toObject().value(QStringLiteral("TaskId")).toString());
            }
        }
        return ids;
    };
    QVERIFY(waitFor([&] {
        const QSet<QString> ids = endedInCache();
        return std::all_of(before.begin(), before.end(), [&ids](const QString &id) { return ids.contains(id); });
    }, 120000));

    child.kill(); // SIGKILL: no close, no clean-up
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Read once more after the kill: the last writes of the child, cut off at whatever point, must
    // not have cost any song that was already stored. More ended songs than those in before are
    // fine.
    const QSet<QString> ids = endedInCache();
    for (const QString &id : before)
        QVERIFY2(ids.contains(id), qPrintable(id));
    const QJsonArray items = TaskCacheJournal::readDocument(cachePath).value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 1);
    // All 45 songs are in the cache, also those that had not begun, so the next start can go on
    // with them.
    QCOMPARE(items[0].toObject().value(QStringLiteral("child")).toArray().size(), 45);
}

// The task list of a program on the fixture site; with quick failures, its
// limits let failing songs fail soon (whichever limit they reach first),
// otherwise they are generous, as a loaded machine needs.
struct TaskListOnSite
{
    // Declared before dlg and so destroyed after it: the cache and the music folder are still
    // there while the window closes.
    QTemporaryDir dir;
    std::unique_ptr<TaskDlg> dlg;

    TaskListOnSite(const FixtureSite &site, int maxTask, int maxRetry, bool quickFailures)
    {
        // Comes first because it resets all settings; the limits set below would be lost if it ran
        // after them.
        useSite(site, dir.filePath(QStringLiteral("music")), maxTask);
        CfgMain &settings = Cfg::instance()->main;
        settings.SimulateClickInterval = 1;
        settings.SimulateClickMax = quickFailures ? 2 : 30;
        settings.ActionInterval = quickFailures ? 3 : 120;
        settings.MaxRetry = maxRetry;
        // The archive is one object for the whole process. With a file in this list's own folder,
        // downloads recorded by other tests don't count here.
        DownloadArchive::instance()->setFilePath(dir.filePath(QStringLiteral("profile/downloads.jsonl")));
        dlg = std::make_unique<TaskDlg>(nullptr, dir.filePath(QStringLiteral("profile/taskcache.cfg")));
        // Restarts come soon, but never from inside an end.
        dlg->taskTree()->setRetryDelay(100);
    }
    ~TaskListOnSite()
    {
        // Quits properly before the window is deleted, so that running tasks are ended and the
        // cache is written while the folder exists.
        dlg->closeForQuit();
        dlg.reset();
    }
    TaskTreeWidget *tree() const { return dlg->taskTree(); }
    // Nothing runs, nothing is booked and nothing would start.
    bool atRest() const
    {
        // The order matters, because startNextTask() really starts a task if one can run. It is
        // asked last, once nothing is running or booked. The two row counts rule out a list that
        // only looks idle because its catalog hasn't been added or its page hasn't been read yet.
        return tree()->runningCount == 0 && !tree()->hasBookedStarts() && tree()->topLevelItemCount() > 0
            && tree()->topLevelItem(0)->childCount() > 0
            && tree()->startNextTask() == TaskTreeWidget::NothingToStart;
    }
};

void TestWholeProgram::failingSongsComeToRest_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<int>("maxTask");
    QTest::addColumn<int>("maxRetry");
    // With three restarts the one song must run 1 + 3 = 4 times in all; the rows below allow one
    // restart and so two runs.
    QTest::newRow("one unplayable song alone") << "1_mode2" << 1 << 3;
    QTest::newRow("every way to fail, one at a time") << "7_failmix" << 1 << 1;
    QTest::newRow("every way to fail, three at a time") << "1007_failmix" << 3 << 1;
}

void TestWholeProgram::failingSongsComeToRest()
{
    QFETCH(QString, catalog);
    QFETCH(int, maxTask);
    QFETCH(int, maxRetry);
    TaskListOnSite list(site, maxTask, maxRetry, true);
    Recorder powerOffs;
    // Set after the list was made, since making it resets the settings.
    Cfg::instance()->main.FinishedPowerOff = 1;
    // Must be in place before any task is added: the power-off command would otherwise go to the
    // list's own runner once the songs are done.
    list.tree()->setCommandRunner(powerOffs.runner());
    list.dlg->addCatalogTask(site.httpUrl(QStringLiteral("/album_detail/") + catalog), 0, nullptr);
    QVERIFY(waitFor([&] { return list.atRest(); }, 600000));

    TaskTreeWidgetItem *catalogRow = TaskTreeWidget::rowOf(list.tree()->topLevelItem(0));
    const int songs = catalogRow->childCount();
    // "1_mode2" has a single song. "1007_failmix" doesn't begin with "1_" and has seven, like
    // "7_failmix".
    QCOMPARE(songs, catalog.startsWith(QLatin1String("1_")) ? 1 : 7);
    for (int i = 0; i < songs; ++i) {
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(catalogRow->child(i));
        auto *song = qobject_cast<ArticleTask *>(row->task);
        QVERIFY(row->isFinished() && row->isFailed());
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("下载失败"));
        // Bounded: the first run and its restarts, each a page load.
        QCOMPARE(song->RunLoop, 1 + maxRetry);
        const QJsonArray loads = site.requests(QStringLiteral("/play_detail/") + song->article.Id);
        // The number of runs is exact, but the page loads have only bounds: at least one, and no
        // more than one for each run. With one restart that is 1 or 2.
        QVERIFY2(loads.size() >= 1 && loads.size() <= 1 + maxRetry, qPrintable(QString::number(loads.size())));
        QVERIFY(!QFileInfo::exists(song->article.audioFilePath(Cfg::instance()->main.SavePath)));
    }
    // The catalog's remark sums up its songs, for instance "歌曲 0/7 完成，7 失败" when all seven have
    // failed.
    QVERIFY2(catalogRow->text(TaskTreeWidgetItem::RemarkColumn).endsWith(QStringLiteral("歌曲 0/%1 完成，%1 失败").arg(songs)),
             qPrintable(catalogRow->text(TaskTreeWidgetItem::RemarkColumn)));
    // At rest the power-off came, once.
    QCOMPARE(powerOffs.commands, 1);
    Cfg::instance()->main.FinishedPowerOff = 0;
}

void TestWholeProgram::sameNameSongsArriveAsTwoFilesAndAreSkippedNextTime()
{
    TaskListOnSite list(site, 3, 3, false);
    const QString address = site.httpUrl(QStringLiteral("/album_detail/2_samename"));
    list.dlg->addCatalogTask(address, 0, nullptr);
    QVERIFY(waitFor([&] { return list.atRest(); }, 600000));
    const QString savePath = Cfg::instance()->main.SavePath;
    TaskTreeWidgetItem *catalogRow = TaskTreeWidget::rowOf(list.tree()->topLevelItem(0));
    QCOMPARE(catalogRow->childCount(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(catalogRow->child(i)->text(TaskTreeWidgetItem::StateColumn) == QStringLiteral("完成下载"),
                 qPrintable(catalogRow->child(i)->text(TaskTreeWidgetItem::RemarkColumn)));
    QStringList names;
    for (const QString &file : audioFiles(savePath))
        names << QFileInfo(file).fileName();
    // Both songs have the same title, so sharing one file name would leave a single file here.
    QCOMPARE(names.filter(QStringLiteral(".mp3")).size(), 2);
    QSet<QByteArray> contents;
    for (int i = 0; i < 2; ++i) {
        auto *song = qobject_cast<ArticleTask *>(TaskTreeWidget::rowOf(catalogRow->child(i))->task);
        QCOMPARE(song->resultCode, 0);
        QCOMPARE(song->article.Title, QStringLiteral("Twin"));
        const QString file = song->localFilePath();
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QByteArray bytes = read.readAll();
        // Compared with the audio the site serves for this very id, so two files with swapped
        // contents would be noticed.
        QVERIFY(bytes == FixtureSite::audioFile(song->article.Id.toUInt()));
        contents.insert(bytes);
    }
    // The set drops duplicates, so 2 means that the two files really differ.
    QCOMPARE(contents.size(), 2);

    // The list deleted and added again: both are skipped, nothing is fetched.
    list.tree()->deleteAllTasks();
    // The count so far includes the first download and earlier tests, so only the difference tells
    // whether something was fetched again.
    const int audioBefore = site.requests(QStringLiteral("/audio/")).size();
    list.dlg->addCatalogTask(address, 0, nullptr);
    // After the deletion the tree is empty and atRest() is false, so this waits for the new
    // catalog and its songs and can't succeed on the old state.
    QVERIFY(waitFor([&] { return list.atRest(); }, 600000));
    catalogRow = TaskTreeWidget::rowOf(list.tree()->topLevelItem(0));
    for (int i = 0; i < 2; ++i) {
        TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(catalogRow->child(i));
        // Result 2 marks a song that was skipped because its file exists; the row still counts as
        // done and not as failed.
        QCOMPARE(row->task->resultCode, 2);
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成下载"));
        QCOMPARE(row->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("跳过。文件已经存在。"));
    }
    QCOMPARE(site.requests(QStringLiteral("/audio/")).size(), audioBefore);
    QCOMPARE(audioFiles(savePath).filter(QStringLiteral(".mp3")).size(), 2);
}

int main(int argc, char **argv)
{
    // Checked before the test framework sees the arguments, as the marker is none of its options.
    if (argc > 1 && qstrcmp(argv[1], kCrashChild) == 0)
        return runCrashChild(argc, argv);
    return runBrowserTest<TestWholeProgram>(argc, argv);
}

#include "tst_wholeprogram.moc"
