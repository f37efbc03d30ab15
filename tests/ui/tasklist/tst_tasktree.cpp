// The task tree as scheduler: MaxTask, the sequence flag, song rows of an
// ended catalog, retry levels, power-off, the deletion rules, the task id
// register and the task cache file.
#include "cfg.h"
#include "scriptedtasks.h"
#include "taskcachejournal.h"
#include "taskidregister.h"
#include "uitestsetup.h"
#include "workfollower.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// One command line as the tree handed it over. Program and arguments stay apart, so a test
// compares them without splitting or quoting; powerOff() does so with "shutdown" and its two
// arguments.
struct Command
{
    QString program;
    QStringList arguments;
};

// Records the commands the tree would run; runs none.
struct Recorder
{
    QList<Command> commands;
    // The returned callable captures this, so it may be called only while the recorder exists at
    // the same address. It answers true for whatever it is given, so the failure of a command is
    // not played through with it.
    TaskTreeWidget::CommandRunner runner()
    {
        return [this](const QString &program, const QStringList &arguments) {
            commands.append({program, arguments});
            return true;
        };
    }
};

QString url(const QString &name)
{
    return QStringLiteral("https://site.test/") + QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/')
        + name;
}

// Reads the state texts depth first: a catalog's text comes before those of its songs, and the
// songs before the next top-level row. Tests compare the whole list, so a row too many or too few
// shows as well as a wrong text.
QStringList stateColumn(TaskTreeWidget &tree)
{
    QStringList texts;
    QTreeWidgetItemIterator it(&tree);
    for (; *it; ++it)
        texts << (*it)->text(TaskTreeWidgetItem::StateColumn);
    return texts;
}

// Counts the rows at all depths, where topLevelItemCount() sees only the outermost. For the "deep"
// row of malformedCache() the two give 401 and 1.
int rowCount(QTreeWidget &tree)
{
    int count = 0;
    QTreeWidgetItemIterator it(&tree);
    for (; *it; ++it)
        ++count;
    return count;
}

// A song that fails every run the moment it starts, as a song whose page
// cannot be had may; it notes whether a start came while it was still
// inside the end of one of its runs.
class FailingSong : public ScriptedSong
{
public:
    using ScriptedSong::ScriptedSong;
    // Sticky: once a nested start has been seen it stays true through the later starts, so one
    // check at the end of a test covers all the runs.
    bool startedInsideItsEnd = false;
    QList<qint64> waitedBeforeStart; // ms since the last failure, per restart
    // Invalid until the first failure, which is why the first start notes no wait: four runs leave
    // three entries in waitedBeforeStart.
    QElapsedTimer sinceFailure;
    // Goes past ScriptedSong::start() to BaseTask::start() and then fails before returning, so
    // whoever starts the song gets its end inside the start call. The result is still 0, because
    // the start itself succeeded; the failure is told by finish(-1).
    int start() override
    {
        // Must be read before m_ending is set below. If finish(-1) led straight to a restart, the
        // nested call would arrive here with m_ending still true from the outer one.
        startedInsideItsEnd = startedInsideItsEnd || m_ending;
        if (sinceFailure.isValid())
            waitedBeforeStart << sinceFailure.elapsed();
        BaseTask::start();
        m_ending = true;
        finish(-1);
        sinceFailure.start();
        m_ending = false;
        return 0;
    }

private:
    // True only while finish() is on the stack, that is, while the listeners to the end of the run
    // are being served.
    bool m_ending = false;
};

// A file that cannot be opened, text that is not JSON and a root that is not an object all give an
// empty object, so a test then fails on a compared value. Only the named file is read; where the
// journal counts too, changesReachTheCacheWithoutClose() uses TaskCacheJournal::readDocument().
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Each test builds its own tree and plays the tasks' part by calling finish() on scripted ones. An
// end only books the next start, so a test calls settle() before it looks at successors. The
// configuration and the task id register are shared by the tests: init() resets the first, and the
// addresses of url() keep the second apart. A slot ending in _data supplies the rows for the slot
// of the same name.
class TestTaskTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void serialText_data();
    void serialText();
    void maxTaskOneRunsOneAfterAnother();
    void maxTaskThreeRunsThreeThenOnePerEnd();
    void catalogEndAddsSongRowsAndRunsThem();
    void stoppedSequenceAddsNoSongsAndStartsNothing();
    void catalogReadAgainAddsOnlyNewSongs();
    void retryLevels();
    void retrySearchWithHugeRunLoopEndsAtOnce();
    void noTaskStartsInsideAnEnd();
    void skippedSongsInARowDoNotNest();
    void failedTasksRestartABoundedNumberOfTimes_data();
    void failedTasksRestartABoundedNumberOfTimes();
    void restartsWaitAndLetOthersRunFirst();
    void failedRowsShowAndCountAsFailed();
    void catalogAddressRegisteredWhileItsRowExists();
    void powerOff_data();
    void powerOff();
    void startAndStopSelected();
    void deleteSelected_data();
    void deleteSelected();
    void deleteFinishedTakesCatalogAfterItsSongs();
    void deleteAllStopsRunningAndEmpties();
    void cacheRoundTrip();
    void usedUpFailuresStayFailedAfterARestart();
    void malformedCache_data();
    void malformedCache();
    void changesReachTheCacheWithoutClose();
    void rowWithoutTaskIsNeverStartedNorDeleted();
    void liveProgress();
    void restsAreToldOnceWhenNothingIsLeft();
    void songTallyFollowsTheStates();
    void retryFailedRestartsNowWithoutCounting();
    void followsTheWork_data();
    void followsTheWork();

private:
    // Belongs to the test object, so the directory given to prepareUiTest() stays until the last
    // test has run.
    QTemporaryDir m_store;
    // A pointer, so that the configuration can be made after prepareUiTest() has run instead of
    // together with the test object.
    std::unique_ptr<Cfg> m_cfg;
};

void TestTaskTree::initTestCase()
{
    // QVERIFY leaves the slot when it fails, before m_cfg is made. Qt Test then runs none of the
    // test functions, so none of them meets the null pointer.
    QVERIFY(prepareUiTest(m_store));
    m_cfg = std::make_unique<Cfg>();
}

void TestTaskTree::init()
{
    // Qt Test calls init() before each test function and each of its data rows. A whole new
    // CfgMain takes back whatever the test before has set, so tests change settings without
    // restoring them. One task at a time and no power-off are the base the tests start from.
    m_cfg->main = CfgMain();
    m_cfg->main.MaxTask = 1;
    m_cfg->main.FinishedPowerOff = 0;
}

void TestTaskTree::serialText_data()
{
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "001";
    QTest::newRow("7") << 7 << "007";
    QTest::newRow("12") << 12 << "012";
    QTest::newRow("999") << 999 << "999";
    // From here on the number is wider than the three padded digits and has to come through uncut.
    QTest::newRow("1000") << 1000 << "1000";
    QTest::newRow("12345") << 12345 << "12345";
}

void TestTaskTree::serialText()
{
    QFETCH(int, serial);
    QFETCH(QString, text);
    QCOMPARE(TaskTreeWidgetItem::serialText(serial), text);
}

// Shows the three answers of startNextTask() the other tests rely on: 0 when a row was started, 1
// when MaxTask rows run already, 2 when nothing is left to start.
void TestTaskTree::maxTaskOneRunsOneAfterAnother()
{
    TaskTreeWidget tree;
    auto *a = addScripted(tree, new ScriptedSong(url("a")));
    auto *b = addScripted(tree, new ScriptedSong(url("b")));
    QCOMPARE(tree.startNextTask(), 0);
    QCOMPARE(tree.runningCount, 1);
    QCOMPARE(a->TaskState, int(BaseTask::Running));
    QCOMPARE(tree.startNextTask(), 1); // full
    QCOMPARE(b->TaskState, int(BaseTask::Waiting));
    QCOMPARE(stateColumn(tree), QStringList({"下载...", ""})); // scripted rows show no columns until they start

    a->finish(0); // the end books the next start, served by the event loop
    // Looked at before the event loop runs: b still waits although the only place is free, because
    // the end of a has merely booked the start. settle() then lets it happen.
    QCOMPARE(b->TaskState, int(BaseTask::Waiting));
    settle(tree);
    QCOMPARE(b->TaskState, int(BaseTask::Running));
    QCOMPARE(tree.runningCount, 1);
    QCOMPARE(stateColumn(tree), QStringList({"完成下载", "下载..."}));
    b->finish(0);
    settle(tree);
    QCOMPARE(tree.runningCount, 0);
    // Nothing runs, so the answer cannot be 1 for a full list; both songs have ended well, so no
    // restart is due either.
    QCOMPARE(tree.startNextTask(), 2);
}

void TestTaskTree::maxTaskThreeRunsThreeThenOnePerEnd()
{
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget tree;
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 6; ++i)
        songs << addScripted(tree, new ScriptedSong(url(QString::number(i))));
    // One call starts one row at most, so three calls are needed to fill the three places; the
    // fourth finds the list full and answers 1.
    for (int press = 0; press < 3; ++press)
        QCOMPARE(tree.startNextTask(), 0);
    QCOMPARE(tree.startNextTask(), 1);
    QCOMPARE(tree.runningCount, 3);
    // Starts go in tree order: songs 0 to 2 run, songs 3 to 5 wait.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(songs[i]->TaskState, i < 3 ? int(BaseTask::Running) : int(BaseTask::Waiting));

    // The middle song ends first. Its place goes to song 3, the first that waits, and to that one
    // only: song 4 must still wait and the count stays at 3.
    songs[1]->finish(0);
    settle(tree);
    QCOMPARE(tree.runningCount, 3);
    QCOMPARE(songs[3]->TaskState, int(BaseTask::Running));
    QCOMPARE(songs[4]->TaskState, int(BaseTask::Waiting));
    songs[0]->finish(-1); // a failure also starts exactly one (the next waiting first)
    settle(tree);
    QCOMPARE(songs[4]->TaskState, int(BaseTask::Running));
    QCOMPARE(songs[5]->TaskState, int(BaseTask::Waiting));
    QCOMPARE(tree.runningCount, 3);
}

void TestTaskTree::catalogEndAddsSongRowsAndRunsThem()
{
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    QCOMPARE(tree.startNextTask(), 0);
    QCOMPARE(tree.topLevelItem(0)->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("解析目录..."));
    // The three addresses become song rows, and settle() then runs them all: each ends within its
    // own start and books the next, so one place is enough.
    catalog->finish(0, {url("s1"), url("s2"), url("s3")});
    settle(tree);

    QTreeWidgetItem *row = tree.topLevelItem(0);
    QCOMPARE(row->childCount(), 3);
    QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成解析"));
    QCOMPARE(row->text(TaskTreeWidgetItem::CatalogColumn), catalog->catalog.Title);
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem *song = row->child(i);
        // Numbers count from 0, as the place in the catalog does: the song at s1 has the number
        // 000, the one at s3 has 002.
        QCOMPARE(song->text(TaskTreeWidgetItem::SerialColumn), TaskTreeWidgetItem::serialText(i));
        QCOMPARE(song->text(TaskTreeWidgetItem::UrlColumn), url(QStringLiteral("s%1").arg(i + 1)));
        QCOMPARE(song->text(TaskTreeWidgetItem::FileColumn), QStringLiteral("s%1").arg(i + 1));
        // Songs that may not be played end at once, one after the other.
        QCOMPARE(song->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成下载"));
        QCOMPARE(song->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("音乐禁止在PC端播放。"));
        QVERIFY(isTaskIdRegistered(url(QStringLiteral("S%1").arg(i + 1)))); // ids ignore case
    }
    // A song that is skipped at its start must give its place back too, or the list would seem
    // full for good.
    QCOMPARE(tree.runningCount, 0);
    // They are no downloads: counted apart.
    QVERIFY(row->text(TaskTreeWidgetItem::RemarkColumn).endsWith(QStringLiteral("歌曲 0/3 完成，3 不能下载")));
}

void TestTaskTree::stoppedSequenceAddsNoSongsAndStartsNothing()
{
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    auto *waiting = addScripted(tree, new ScriptedSong(url("w")));
    QCOMPARE(tree.startNextTask(), 0);
    // Set while the catalog runs. The flag does not touch the running task; it changes what the
    // end sets off. The row still gets its final state and the count still goes down, but no songs
    // are added and the waiting song stays as it is.
    tree.sequenceStopped = true;
    catalog->finish(0, {url("s1")});
    QCOMPARE(tree.topLevelItem(0)->childCount(), 0);
    QCOMPARE(waiting->TaskState, int(BaseTask::Waiting));
    QCOMPARE(tree.runningCount, 0);
    QCOMPARE(tree.topLevelItem(0)->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成解析"));
}

void TestTaskTree::catalogReadAgainAddsOnlyNewSongs()
{
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    QCOMPARE(tree.startNextTask(), 0);
    catalog->finish(0, {url("s1"), url("s2")});
    // The rows are there without a settle(): finish() adds them itself, and only the starts are
    // left to the event loop.
    QCOMPARE(tree.topLevelItem(0)->childCount(), 2);

    // Started again (as the user's start of selected tasks does) and the
    // site now lists one more song, one in other letter case.
    tree.topLevelItem(0)->setSelected(true);
    // The start of the selection makes the ended catalog wait again. It comes before its songs in
    // tree order, so it is the row that runs, and RunLoop, which counts the runs, goes to 2.
    QCOMPARE(tree.startSelectedTasks(), 0);
    QCOMPARE(catalog->RunLoop, 2);
    // S1 matches s1 because ids ignore letter case, and s2 is known already. Only s3 is new, so 2
    // rows become 3 and the new one goes to the end, at index 2.
    catalog->finish(0, {url("S1"), url("s2"), url("s3")});
    QTreeWidgetItem *row = tree.topLevelItem(0);
    QCOMPARE(row->childCount(), 3);
    QCOMPARE(row->child(2)->text(TaskTreeWidgetItem::UrlColumn), url("s3"));
}

void TestTaskTree::retryLevels()
{
    // Two failed tasks A and B with RunLoop 1 at retry level 0: the level
    // goes to 1 and A restarts; when it fails again B restarts; when B fails
    // again the level goes to 2 and A restarts.
    TaskTreeWidget tree;
    // No wait before a restart, so the order of the restarts can be followed with settle() alone.
    tree.setRetryDelay(0);
    auto *a = addScripted(tree, new ScriptedSong(url("a")));
    auto *b = addScripted(tree, new ScriptedSong(url("b")));
    QCOMPARE(tree.startNextTask(), 0);
    // Both songs have to fail once before any restart. With the sequence stopped, the end of a
    // books nothing, and the explicit call below starts b, the only row still waiting.
    tree.sequenceStopped = true; // the first runs end without successors
    a->finish(-1);
    QCOMPARE(tree.startNextTask(), 0);
    b->finish(-1);
    tree.sequenceStopped = false;
    QCOMPARE(a->RunLoop, 1);
    QCOMPARE(b->RunLoop, 1);
    QCOMPARE(tree.retryLevel, 0);

    // No row waits, so the search turns to failed ones. At level 0 neither fits, as both have
    // RunLoop 1; the level goes to 1 and a, the first in tree order, restarts.
    QCOMPARE(tree.startNextTask(), 0);
    QCOMPARE(tree.retryLevel, 1);
    QCOMPARE(a->RunLoop, 2);
    QCOMPARE(a->TaskState, int(BaseTask::Running));
    a->finish(-1);
    settle(tree);
    // a now has RunLoop 2, which is above level 1, while b with RunLoop 1 still fits. So b gets
    // its turn before a comes round again.
    QCOMPARE(b->TaskState, int(BaseTask::Running));
    QCOMPARE(b->RunLoop, 2);
    QCOMPARE(tree.retryLevel, 1);
    b->finish(-1);
    settle(tree);
    // Both have RunLoop 2 now and neither fits level 1, so the level rises once more and the round
    // starts again with a.
    QCOMPARE(tree.retryLevel, 2);
    QCOMPARE(a->TaskState, int(BaseTask::Running));
    QCOMPARE(a->RunLoop, 3);

    // A task that ends well is never retried.
    a->finish(0);
    settle(tree);
    QCOMPARE(b->TaskState, int(BaseTask::Running));
    // A result above zero is no failure either: after it nothing is left to restart, and the
    // answer below is 2.
    b->finish(1);
    settle(tree);
    QCOMPARE(tree.startNextTask(), 2);
    QCOMPARE(tree.runningCount, 0);
}

void TestTaskTree::retrySearchWithHugeRunLoopEndsAtOnce()
{
    // A stored run loop may be as large as a stored int gets: the search
    // must not climb there one level at a time.
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    auto *song = addScripted(tree, new ScriptedSong(url("s")), TaskTreeWidget::rowOf(tree.topLevelItem(0)));
    // The states are written straight into the tasks, so no end is signalled and the tree books
    // nothing by itself; findRetryTask() is tried alone.
    catalog->TaskState = BaseTask::Ended;
    song->TaskState = BaseTask::Ended;
    song->resultCode = -1;
    // The largest qint32 less one, so one more run can still be counted without overflow. The row
    // is found in spite of this number, because its restarts are limited by restartsDone and not
    // by RunLoop.
    song->RunLoop = std::numeric_limits<qint32>::max() - 1;
    QCOMPARE(tree.findRetryTask(), TaskTreeWidget::rowOf(tree.topLevelItem(0)->child(0)));
    // The level has gone from 0 to the song's RunLoop in one search. Raising it by one per walk
    // through the tree would take over two thousand million walks.
    QCOMPARE(tree.retryLevel, std::numeric_limits<qint32>::max() - 1);
}

void TestTaskTree::noTaskStartsInsideAnEnd()
{
    // One failing song alone: its restart must not run inside the end of its
    // own run (its views are still on the stack there).
    TaskTreeWidget tree;
    tree.setRetryDelay(0);
    auto *song = addScripted(tree, new FailingSong(url("a")));
    QCOMPARE(tree.startNextTask(), 0);
    // The song has started and failed within startNextTask(). RunLoop 1 shows that no restart took
    // place in there; the next line shows that one is booked.
    QCOMPARE(song->RunLoop, 1);
    QVERIFY(tree.hasBookedStarts());
    settle(tree);
    // The first run and the restarts allowed: with the default of 3 that makes 4 runs.
    QCOMPARE(song->RunLoop, 1 + TaskTreeWidget::maxRetries());
    QVERIFY(!song->startedInsideItsEnd);
}

void TestTaskTree::skippedSongsInARowDoNotNest()
{
    // 20,000 songs that are skipped at start (not playable on a PC) end inside
    // their start: each successor starts from the event loop, at the same
    // depth of the stack, and the window's events go on meanwhile.
    constexpr int songs = 20000;
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    QCOMPARE(tree.startNextTask(), 0);
    QStringList urls;
    for (int i = 0; i < songs; ++i)
        urls << url(QStringLiteral("s%1").arg(i));
    // Adds the 20,000 rows in one call, so the connections below are in place before the first
    // song starts from the event loop.
    catalog->finish(0, urls);
    QTreeWidgetItem *row = tree.topLevelItem(0);
    QCOMPARE(row->childCount(), songs);
    // The two start at opposite extremes, so the first sample sets both.
    quintptr shallowest = std::numeric_limits<quintptr>::max();
    quintptr deepest = 0;
    int started = 0;
    for (int i = 0; i < songs; ++i) {
        connect(TaskTreeWidget::rowOf(row->child(i))->task, &BaseTask::taskStart, this, [&] {
            // The address of a local variable tells how deep the stack is at this start. Only the
            // distance between the two extremes is used, so the direction in which the stack grows
            // does not matter.
            volatile char here = 0;
            const auto at = reinterpret_cast<quintptr>(&here);
            shallowest = qMin(shallowest, at);
            deepest = qMax(deepest, at);
            ++started;
        });
    }
    // Counts the rounds of a timer of zero milliseconds, which fires whenever the event loop gets
    // to it. If the chain of starts kept the loop to itself, the count would stay at 0.
    int otherEvents = 0;
    QTimer other;
    connect(&other, &QTimer::timeout, this, [&] { ++otherEvents; });
    other.start(0);
    // The program's own event loop, which (unlike a test's wait) does not
    // pause between rounds; a line per song is not worth printing here.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // Debug and info lines are dropped; warnings and worse still reach stderr.
        if (type != QtInfoMsg && type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QEventLoop loop;
    QTimer check;
    // Looks every 50 ms whether the work is done. All songs started is not enough: the last end
    // books one more look for a successor, and that has to be served too.
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (started == songs && !tree.hasBookedStarts())
            loop.quit();
    });
    check.start(50);
    // A limit of ten minutes. If it ends the loop, the comparison of the started songs below fails
    // instead of the test hanging.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    // Put back before the first check, since a failed QCOMPARE leaves the function at once and
    // would leave the silent handler in place for the tests that follow.
    qInstallMessageHandler(previous);
    QCOMPARE(started, songs);
    QVERIFY(!tree.hasBookedStarts());
    // If the starts nested, even 100 bytes of stack for each of 20,000 songs would come to about 2
    // MB, far over the 64 KB allowed here.
    QVERIFY2(deepest - shallowest < 64 * 1024, qPrintable(QString::number(deepest - shallowest)));
    QVERIFY(otherEvents > 0);
    QCOMPARE(tree.runningCount, 0);
    QVERIFY(row->text(TaskTreeWidgetItem::RemarkColumn).endsWith(QStringLiteral("歌曲 0/%1 完成，%1 不能下载").arg(songs)));
}

void TestTaskTree::failedTasksRestartABoundedNumberOfTimes_data()
{
    QTest::addColumn<int>("maxRetry");
    // -1 is not a setting: it tells the test to leave MaxRetry at the value a new CfgMain has.
    QTest::newRow("default, 3") << -1;
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
}

void TestTaskTree::failedTasksRestartABoundedNumberOfTimes()
{
    QFETCH(int, maxRetry);
    if (maxRetry >= 0)
        m_cfg->main.MaxRetry = maxRetry;
    // The first run is not a restart: the three data rows give 4, 1 and 2 runs.
    const int runs = 1 + (maxRetry < 0 ? 3 : maxRetry);
    // The power-off serves as a probe here: one recorded command shows that the tree took the list
    // to be at rest exactly once.
    m_cfg->main.FinishedPowerOff = 1;
    TaskTreeWidget tree;
    tree.setRetryDelay(0);
    Recorder recorder;
    tree.setCommandRunner(recorder.runner());
    auto *a = addScripted(tree, new FailingSong(url("a")));
    auto *b = addScripted(tree, new ScriptedSong(url("b")));
    QCOMPARE(tree.startNextTask(), 0);
    settle(tree);
    // The waiting song comes before any restart.
    QCOMPARE(a->RunLoop, 1);
    QCOMPARE(b->TaskState, int(BaseTask::Running));
    b->finish(0);
    settle(tree);
    // With b done, only a is left. Each of its restarts fails at once and books the next, so a
    // single settle() goes through all of them.
    QCOMPARE(a->RunLoop, runs);
    // The list is at rest: nothing starts, and the power-off comes once.
    QCOMPARE(tree.runningCount, 0);
    QCOMPARE(tree.startNextTask(), int(TaskTreeWidget::NothingToStart));
    QCOMPARE(recorder.commands.size(), 1);
    QCOMPARE(a->RunLoop, runs);

    // The user's start of the row gives it its restarts again.
    tree.topLevelItem(0)->setSelected(true);
    QCOMPARE(tree.startSelectedTasks(), 0);
    settle(tree);
    // RunLoop goes on counting over the user's start, from 4 to 8 with the default; only the
    // allowance of restarts begins anew.
    QCOMPARE(a->RunLoop, 2 * runs);
    QVERIFY(TaskTreeWidget::rowOf(tree.topLevelItem(0))->isFailed());
}

void TestTaskTree::restartsWaitAndLetOthersRunFirst()
{
    // The wait doubles with each restart already made: 10 s, 20 s, 40 s.
    QCOMPARE(TaskTreeWidget().retryDelayMs(0), 10000);
    QCOMPARE(TaskTreeWidget().retryDelayMs(1), 20000);
    QCOMPARE(TaskTreeWidget().retryDelayMs(2), 40000);

    // Short enough to wait for in a test: the three restarts are due after 40, 80 and 160 ms.
    constexpr int delay = 40;
    TaskTreeWidget tree;
    tree.setRetryDelay(delay);
    auto *a = addScripted(tree, new FailingSong(url("a")));
    QCOMPARE(tree.startNextTask(), 0);
    settle(tree);
    // Not yet: the failed song waits for its time.
    QCOMPARE(a->RunLoop, 1);
    // RetryLater differs from NothingToStart: a restart is still to come, so the list is not at
    // rest.
    QCOMPARE(tree.startNextTask(), int(TaskTreeWidget::RetryLater));
    // A song added meanwhile runs at once.
    auto *b = addScripted(tree, new ScriptedSong(url("b")));
    QCOMPARE(tree.startNextTask(), 0);
    QCOMPARE(b->TaskState, int(BaseTask::Running));
    b->finish(0);
    // The restarts come by themselves, each after twice the wait before.
    QVERIFY(QTest::qWaitFor([&] { return a->RunLoop == 4 && !tree.hasBookedStarts(); }, 60000));
    // Four runs, but the first start follows no failure and so has no wait noted.
    QCOMPARE(a->waitedBeforeStart.size(), 3);
    // The shift gives the doubled waits, 40, 80 and 160 ms. Only the lower bound is checked, as a
    // busy machine may make a restart late but must not make it early.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(a->waitedBeforeStart[i] >= (delay << i), qPrintable(QString::number(a->waitedBeforeStart[i])));
    QCOMPARE(tree.startNextTask(), int(TaskTreeWidget::NothingToStart));
}

void TestTaskTree::failedRowsShowAndCountAsFailed()
{
    TaskTreeWidget tree;
    // Keeps the tree from starting anything by itself, so the test alone decides which task runs
    // and how it ends.
    tree.sequenceStopped = true;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    auto *catalogRow = TaskTreeWidget::rowOf(tree.topLevelItem(0));
    auto *done = addScripted(tree, new ScriptedSong(url("done")), catalogRow);
    auto *failed = addScripted(tree, new ScriptedSong(url("failed")), catalogRow);
    auto *skipped = addScripted(tree, new ScriptedSong(url("skipped")), catalogRow);
    // Started at the task itself and not through startNextTask(), so all three run together
    // although MaxTask is 1.
    for (ScriptedSong *song : {done, failed, skipped})
        QCOMPARE(song->start(), 0);
    done->finish(0);
    failed->finish(-1);
    // Any result that is not negative counts as done. This song and the first make the 2 of "2/3";
    // only the one that ended with -1 has failed.
    skipped->finish(2);
    // The first text is the catalog's, still empty because the catalog has not run yet.
    QCOMPARE(stateColumn(tree), QStringList({"", "完成下载", "下载失败", "完成下载"}));
    QVERIFY(catalogRow->text(TaskTreeWidgetItem::RemarkColumn).endsWith(QStringLiteral("歌曲 2/3 完成，1 失败")));
    QCOMPARE(catalog->start(), 0);
    catalog->finish(-1);
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("解析失败"));
}

void TestTaskTree::catalogAddressRegisteredWhileItsRowExists()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taskcache.cfg"));
    {
        TaskTreeWidget tree;
        tree.sequenceStopped = true;
        auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
        QCOMPARE(catalog->start(), 0);
        catalog->finish(0, {url("s1")});
        // Saved before the deletion, which empties the list and takes the ids out of the register.
        // What is registered after loading therefore comes from the file.
        QCOMPARE(tree.saveTaskCache(path), 0);
        tree.deleteAllTasks();
    }
    QVERIFY(!isTaskIdRegistered(url("list")));
    TaskTreeWidget restored;
    restored.loadTaskCache(path);
    // Loading has registered the address again, and the lookup in capitals finds it because letter
    // case does not count.
    QVERIFY(isTaskIdRegistered(url("LIST")));
    restored.topLevelItem(0)->setSelected(true);
    restored.deleteSelectedTasks();
    QCOMPARE(restored.topLevelItemCount(), 0);
    QVERIFY(!isTaskIdRegistered(url("list")));
}

void TestTaskTree::powerOff_data()
{
    // a runs and ends; b is ended before, still waiting, or running too.
    QTest::addColumn<int>("powerOff");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("commanded");
    QTest::newRow("on, nothing left") << 1 << "ended" << true;
    QTest::newRow("off, nothing left") << 0 << "ended" << false;
    QTest::newRow("on, a task waits") << 1 << "waiting" << false;
    // Nothing left to start is not enough while another task runs: the
    // power-off waits for its end.
    QTest::newRow("on, another still running") << 1 << "running" << false;
}

void TestTaskTree::powerOff()
{
    QFETCH(int, powerOff);
    QFETCH(QString, other);
    QFETCH(bool, commanded);
    m_cfg->main.FinishedPowerOff = powerOff;
    m_cfg->main.MaxTask = 2;
    TaskTreeWidget tree;
    Recorder recorder;
    tree.setCommandRunner(recorder.runner());
    auto *a = addScripted(tree, new ScriptedSong(url("a")));
    auto *b = addScripted(tree, new ScriptedSong(url("b")));
    QCOMPARE(tree.startNextTask(), 0);
    // The state is written directly, so b counts as ended without the tree having been told of an
    // end.
    if (other == QLatin1String("ended"))
        b->TaskState = BaseTask::Ended;
    else if (other == QLatin1String("running"))
        QCOMPARE(tree.startNextTask(), 0);
    a->finish(0);
    QCOMPARE(recorder.commands.size(), 0); // the end itself starts nothing
    settle(tree);
    // In the "waiting" case b has taken the free place by now. A task runs again, which is why no
    // power-off is asked for there.
    QCOMPARE(b->TaskState, other == QLatin1String("ended") ? int(BaseTask::Ended) : int(BaseTask::Running));
    QCOMPARE(recorder.commands.size(), commanded ? 1 : 0);
    if (other == QLatin1String("running")) {
        // The end of the last running task brings the command that was held back, and brings it
        // once.
        b->finish(0);
        settle(tree);
        QCOMPARE(recorder.commands.size(), 1);
    }
    if (!recorder.commands.isEmpty()) {
        QCOMPARE(recorder.commands[0].program, QStringLiteral("shutdown"));
        // For shutdown, -P asks for power-off and +5 for a delay of five minutes.
        QCOMPARE(recorder.commands[0].arguments, QStringList({"-P", "+5"}));
    }
}

void TestTaskTree::startAndStopSelected()
{
    TaskTreeWidget tree;
    // Lets two rows be selected together; with single selection, selecting the second would drop
    // the first.
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *a = addScripted(tree, new ScriptedSong(url("a")));
    auto *b = addScripted(tree, new ScriptedSong(url("b")));
    auto *c = addScripted(tree, new ScriptedSong(url("c")));
    // Stopping the selection ends waiting rows only, without a signal.
    tree.topLevelItem(0)->setSelected(true);
    tree.topLevelItem(1)->setSelected(true);
    QSignalSpy ends(b, &BaseTask::taskEnd);
    QCOMPARE(tree.stopSelectedTasks(), 0);
    QCOMPARE(ends.count(), 0);
    // Rows stopped before they ran read "完成", not the "完成下载" of a song that has run.
    QCOMPARE(stateColumn(tree), QStringList({"完成", "完成", ""}));
    // Starting the selection makes them wait again and starts the first in
    // tree order.
    tree.clearSelection();
    tree.topLevelItem(1)->setSelected(true);
    QCOMPARE(tree.startSelectedTasks(), 0);
    QCOMPARE(b->TaskState, int(BaseTask::Running));
    QCOMPARE(a->TaskState, int(BaseTask::Ended));
    QCOMPARE(c->TaskState, int(BaseTask::Waiting));
    // b is still selected and running; it holds the only place, so the answer is 1 for a full
    // list.
    QCOMPARE(tree.startSelectedTasks(), 1); // MaxTask 1
    // Without the flag the end of b would book a start for c.
    tree.sequenceStopped = true;
    b->finish(0);
    tree.sequenceStopped = false;
    // c is marked as ended by hand, so no row waits and none has failed. With nothing selected,
    // startSelectedTasks() then answers 2.
    c->TaskState = BaseTask::Ended;
    tree.clearSelection();
    QCOMPARE(tree.startSelectedTasks(), 2);
}

void TestTaskTree::deleteSelected_data()
{
    // Tree: catalog C0 (ended) with songs s0 (ended), s1 (running), s2 (waiting);
    // catalog C1 (ended) with song t0 (ended); song row C2 (waiting).
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("unregistered");
    QTest::newRow("catalog alone") << QStringList{"C1"} << QStringList{"C0", "s0", "s1", "s2", "C2"}
                                   << QStringList{"C1"}; // t0 goes along, its id stays
    QTest::newRow("catalog and its song") << QStringList{"C1", "t0"} << QStringList{"C0", "s0", "s1", "s2", "C2"}
                                          << QStringList{"C1", "t0"};
    QTest::newRow("song before its catalog") << QStringList{"t0", "C1"}
                                             << QStringList{"C0", "s0", "s1", "s2", "C2"} << QStringList{"t0", "C1"};
    QTest::newRow("catalog with a running song stays")
        << QStringList{"C0"} << QStringList{"C0", "s0", "s1", "s2", "C1", "t0", "C2"} << QStringList{};
    QTest::newRow("its other songs may go") << QStringList{"C0", "s0", "s1", "s2"}
                                            << QStringList{"C0", "s1", "C1", "t0", "C2"} << QStringList{"s0", "s2"};
    QTest::newRow("everything") << QStringList{"C0", "s0", "s1", "s2", "C1", "t0", "C2"}
                                << QStringList{"C0", "s1"} << QStringList{"s0", "s2", "C1", "t0", "C2"};
}

void TestTaskTree::deleteSelected()
{
    QFETCH(QStringList, selection);
    QFETCH(QStringList, left);
    QFETCH(QStringList, unregistered);
    m_cfg->main.MaxTask = 8;
    TaskTreeWidget tree;
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Plain pointers, which do not survive the deletion of their rows. After deleteSelectedTasks()
    // only s1 may be looked up here: it runs, and it is among the rows left in all the cases.
    QMap<QString, QTreeWidgetItem *> rows;
    // Builds the rows by hand so that each id is registered under the name the data rows use, and
    // writes that name into the file column, where it is read back after the deletion. adoptRow()
    // puts the row below its parent, or at the top level for a null parent.
    auto add = [&](BaseTask *task, const QString &name, QTreeWidgetItem *parent) {
        task->TaskId = url(name);
        registerTaskId(task->TaskId);
        auto *row = new TaskTreeWidgetItem;
        row->setTask(task);
        row->setText(TaskTreeWidgetItem::FileColumn, name);
        tree.adoptRow(row, TaskTreeWidget::rowOf(parent));
        rows[name] = row;
    };
    // Parents come before their songs: rows["C0"] would yield a null pointer if it were asked for
    // earlier, and the song would land at the top level.
    add(new ScriptedCatalog(url("C0")), "C0", nullptr);
    add(new ScriptedSong(url("s0")), "s0", rows["C0"]);
    add(new ScriptedSong(url("s1")), "s1", rows["C0"]);
    add(new ScriptedSong(url("s2")), "s2", rows["C0"]);
    add(new ScriptedCatalog(url("C1")), "C1", nullptr);
    add(new ScriptedSong(url("t0")), "t0", rows["C1"]);
    add(new ScriptedSong(url("C2")), "C2", nullptr);
    for (const char *ended : {"C0", "s0", "C1", "t0"})
        TaskTreeWidget::rowOf(rows[ended])->setTaskState(BaseTask::Ended);
    tree.sequenceStopped = true;
    // Started at its own row, past the catalog order, so that s1 alone is running. The stopped
    // sequence keeps s2 and C2 waiting.
    QCOMPARE(TaskTreeWidget::rowOf(rows["s1"])->startTask(), 0);
    QCOMPARE(tree.runningCount, 1);

    for (const QString &name : selection)
        rows[name]->setSelected(true);
    tree.deleteSelectedTasks();

    QStringList names;
    QTreeWidgetItemIterator it(&tree);
    for (; *it; ++it)
        names << (*it)->text(TaskTreeWidgetItem::FileColumn);
    // Compared in tree order, so the test also notices a song that ends up under another row.
    QCOMPARE(names, left);
    QCOMPARE(tree.runningCount, 1);
    const QStringList all{"C0", "s0", "s1", "s2", "C1", "t0", "C2"};
    // The register is checked apart from the rows, because the two can differ: with "catalog
    // alone", t0 loses its row while its id stays registered.
    for (const QString &name : all)
        QCOMPARE(isTaskIdRegistered(url(name)), !unregistered.contains(name));
    // The running task still reports to the tree.
    static_cast<ScriptedSong *>(TaskTreeWidget::rowOf(rows["s1"])->task)->finish(0);
    QCOMPARE(tree.runningCount, 0);
}

void TestTaskTree::deleteFinishedTakesCatalogAfterItsSongs()
{
    TaskTreeWidget tree;
    auto *done = addScripted(tree, new ScriptedCatalog(url("done")));
    auto *doneRow = TaskTreeWidget::rowOf(tree.topLevelItem(0));
    // addScripted() returns the task, so its state can be set in the same statement; no end is
    // signalled.
    addScripted(tree, new ScriptedSong(url("d1")), doneRow)->TaskState = BaseTask::Ended;
    addScripted(tree, new ScriptedSong(url("d2")), doneRow)->TaskState = BaseTask::Ended;
    done->TaskState = BaseTask::Ended;
    auto *open = addScripted(tree, new ScriptedCatalog(url("open")));
    auto *openRow = TaskTreeWidget::rowOf(tree.topLevelItem(1));
    addScripted(tree, new ScriptedSong(url("o1")), openRow)->TaskState = BaseTask::Ended;
    addScripted(tree, new ScriptedSong(url("o2")), openRow); // waiting
    open->TaskState = BaseTask::Ended;
    for (const char *name : {"done", "d1", "d2", "open", "o1", "o2"})
        registerTaskId(url(name));

    QCOMPARE(tree.deleteFinishedTasks(), 4); // d1, d2, then "done"; o1
    QCOMPARE(tree.topLevelItemCount(), 1);
    // The catalog "open" has ended itself but stays, because o2 still waits below it; only o1 has
    // gone.
    QCOMPARE(tree.topLevelItem(0)->childCount(), 1);
    QCOMPARE(TaskTreeWidget::rowOf(tree.topLevelItem(0)->child(0))->taskId(), url("o2"));
    for (const char *name : {"d1", "d2", "o1"})
        QVERIFY(!isTaskIdRegistered(url(name)));
    QVERIFY(isTaskIdRegistered(url("o2")));
    QCOMPARE(tree.deleteFinishedTasks(), 0);
}

void TestTaskTree::deleteAllStopsRunningAndEmpties()
{
    // Two tasks will run, which leaves a third place free. Song "o" could therefore start as soon
    // as another one ends, and only the deletion itself can prevent that.
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    auto *row = TaskTreeWidget::rowOf(tree.topLevelItem(0));
    auto *song = addScripted(tree, new ScriptedSong(url("s")), row);
    auto *other = addScripted(tree, new ScriptedSong(url("o")));
    for (const char *name : {"list", "s", "o"})
        registerTaskId(url(name));
    QCOMPARE(tree.startNextTask(), 0); // the catalog
    QCOMPARE(tree.startNextTask(), 0); // its song
    QCOMPARE(tree.runningCount, 2);
    // The spies are set before the deletion and keep what they recorded after their tasks are
    // gone.
    QSignalSpy catalogEnds(catalog, &BaseTask::taskEnd);
    QSignalSpy songEnds(song, &BaseTask::taskEnd);
    QSignalSpy otherStarts(other, &BaseTask::taskStart);

    tree.deleteAllTasks();
    QCOMPARE(catalogEnds.count(), 1);
    QCOMPARE(songEnds.count(), 1);
    QCOMPARE(otherStarts.count(), 0); // no successor while stopping
    QCOMPARE(tree.runningCount, 0);
    QCOMPARE(tree.topLevelItemCount(), 0);
    // The stop of the sequence during the deletion is not left behind: tasks added later follow
    // one another again.
    QVERIFY(!tree.sequenceStopped);
    for (const char *name : {"s", "o"})
        QVERIFY(!isTaskIdRegistered(url(name)));
}

// A failure whose restarts are used up waits for the user after a restart
// of the program too; one with restarts left comes back waiting and keeps
// the count of those it had.
void TestTaskTree::usedUpFailuresStayFailedAfterARestart()
{
    m_cfg->main.MaxRetry = 2;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/taskcache.cfg"));
    {
        TaskTreeWidget tree;
        tree.setRetryDelay(0);
        auto *usedUp = addScripted(tree, new FailingSong(url("usedup")));
        QCOMPARE(tree.startNextTask(), 0);
        settle(tree);
        // The first run and the two restarts that MaxRetry allows; nothing is left for a later
        // start.
        QCOMPARE(usedUp->RunLoop, 3);
        tree.sequenceStopped = true;
        auto *once = addScripted(tree, new ScriptedSong(url("once")));
        QCOMPARE(once->start(), 0);
        once->finish(-1);
        // Set by hand to stand for a song that has had one of its two restarts. Only the count
        // matters here, not how it came about.
        TaskTreeWidget::rowOf(tree.topLevelItem(1))->restartsDone = 1;
        QCOMPARE(tree.saveTaskCache(path), 0);
        tree.deleteAllTasks();
    }
    TaskTreeWidget restored;
    restored.loadTaskCache(path);
    QCOMPARE(restored.topLevelItemCount(), 2);
    TaskRow *usedUp = TaskTreeWidget::rowOf(restored.topLevelItem(0));
    QVERIFY(usedUp->isFailed());
    // It is both failed and finished: the restarts are used up, so the row is not put back to
    // waiting on loading.
    QVERIFY(usedUp->isFinished());
    QCOMPARE(usedUp->restartsDone, 2);
    QCOMPARE(restored.topLevelItem(0)->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("failed"));
    TaskRow *once = TaskTreeWidget::rowOf(restored.topLevelItem(1));
    QVERIFY(once->isWaiting());
    QCOMPARE(once->restartsDone, 1);
    // Nothing would restart the used-up failure.
    QCOMPARE(restored.findRetryTask(), nullptr);
    // Written again, the rows keep what they were.
    QCOMPARE(restored.saveTaskCache(path), 0);
    const QJsonArray items = readJson(path).value(QStringLiteral("items")).toArray();
    // In the file 0 is waiting, 1 running and 3 ended. The used-up failure is stored as ended, the
    // one with a restart left as waiting, each with its own count of restarts.
    QCOMPARE(items[0].toObject().value(QStringLiteral("TaskState")).toInt(), 3);
    QCOMPARE(items[0].toObject().value(QStringLiteral("Restarts")).toInt(), 2);
    QCOMPARE(items[1].toObject().value(QStringLiteral("TaskState")).toInt(), 0);
    QCOMPARE(items[1].toObject().value(QStringLiteral("Restarts")).toInt(), 1);
    restored.deleteAllTasks();
}

void TestTaskTree::cacheRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/taskcache.cfg"));
    QJsonObject written;
    {
        // A finished catalog with one waiting song row, a failed song and a
        // running one.
        TaskTreeWidget tree;
        tree.sequenceStopped = true;
        auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
        QCOMPARE(catalog->start(), 0);
        catalog->finish(0, {url("s1"), url("s2")});
        // The stopped sequence has added no rows for the two songs listed, so one is added by
        // hand. That makes one child below the catalog, not two.
        QCOMPARE(tree.addSongTask(catalog->catalog.articles[0], TaskTreeWidget::rowOf(tree.topLevelItem(0))), 0);
        auto *failed = addScripted(tree, new ScriptedSong(url("failed")));
        QCOMPARE(failed->start(), 0);
        failed->finish(-1);
        auto *running = addScripted(tree, new ScriptedSong(url("running")));
        QCOMPARE(running->start(), 0);
        QCOMPARE(tree.saveTaskCache(path), 0);
        // Read while the third song is still running; the deletion that follows would end it.
        written = readJson(path);
        tree.deleteAllTasks();
    }
    const QJsonArray items = written.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].toObject().value(QStringLiteral("TaskType")).toInt(), 2);
    QCOMPARE(items[0].toObject().value(QStringLiteral("TaskState")).toInt(), 3);
    QCOMPARE(items[0].toObject().value(QStringLiteral("child")).toArray().size(), 1);
    QCOMPARE(items[1].toObject().value(QStringLiteral("TaskState")).toInt(), 0); // failed comes back waiting
    // The failed song goes back to waiting, but its run stays counted.
    QCOMPARE(items[1].toObject().value(QStringLiteral("RunLoop")).toInt(), 1);
    QVERIFY(items[2].toObject().value(QStringLiteral("child")).toArray().isEmpty());

    TaskTreeWidget restored;
    restored.loadTaskCache(path);
    QCOMPARE(restored.topLevelItemCount(), 3);
    // Three rows at the top level and the one song below the catalog.
    QCOMPARE(rowCount(restored), 4);
    QTreeWidgetItem *catalogRow = restored.topLevelItem(0);
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::SerialColumn), QStringLiteral("001"));
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::UrlColumn), url("list"));
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::CatalogColumn), QStringLiteral("Catalog of ") + url("list"));
    // The restored row has only its stored state to go by and reads "完成", where the row that had
    // just run read "完成解析".
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成"));
    QCOMPARE(catalogRow->child(0)->text(TaskTreeWidgetItem::UrlColumn), url("s1"));
    // A song row's number is its place in its catalog.
    QCOMPARE(restored.topLevelItem(2)->text(TaskTreeWidgetItem::SerialColumn), QStringLiteral("000"));
    // Waiting rows say so; the failed one shows why it failed last time.
    const QList<QPair<QTreeWidgetItem *, QString>> waitingRows = {
        {catalogRow->child(0), QString()}, {restored.topLevelItem(1), QStringLiteral("failed")},
        {restored.topLevelItem(2), QString()}};
    for (const auto &[row, remark] : waitingRows) {
        QVERIFY(TaskTreeWidget::rowOf(row)->isWaiting());
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("等待"));
        QCOMPARE(row->text(TaskTreeWidgetItem::RemarkColumn), remark);
    }
    // The remark joins the catalog's own result message and the count of its songs; the one song
    // still waits, hence 0 of 1.
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("listed；歌曲 0/1 完成"));
    QCOMPARE(items[1].toObject().value(QStringLiteral("resultCode")).toInt(), -1);
    QCOMPARE(items[1].toObject().value(QStringLiteral("resultMessage")).toString(), QStringLiteral("failed"));
    // The sequential download was stopped when the cache was written.
    QVERIFY(written.value(QStringLiteral("SequenceStopped")).toBool());
    QVERIFY(restored.sequenceStopped);
    for (const char *name : {"s1", "failed", "running"})
        QVERIFY(isTaskIdRegistered(url(name)));

    // Saved again, the file is the same, but for the running task that came
    // back waiting and the catalog's log text, which loading fills in.
    QTemporaryDir again;
    const QString second = again.filePath(QStringLiteral("taskcache.cfg"));
    QCOMPARE(restored.saveTaskCache(second), 0);
    // What is expected is made from the first file, changed only where a difference is allowed, so
    // any other field that loading or saving loses makes the comparison fail.
    QJsonArray expectedItems = items;
    QJsonObject running = expectedItems[2].toObject();
    // The first file holds the song as running. Loading turns that into waiting, so the second
    // file must say 0.
    QCOMPARE(running.value(QStringLiteral("TaskState")).toInt(), 1);
    running.insert(QStringLiteral("TaskState"), 0);
    expectedItems[2] = running;
    QJsonArray savedItems = readJson(second).value(QStringLiteral("items")).toArray();
    QCOMPARE(savedItems.size(), 3);
    for (QJsonArray *list : {&expectedItems, &savedItems}) {
        // QJsonArray hands out copies: the shortened object has to be put back into the list, or
        // the removal would have no effect.
        QJsonObject first = (*list)[0].toObject();
        first.remove(QStringLiteral("TaskInfo"));
        (*list)[0] = first;
    }
    QCOMPARE(savedItems, expectedItems);

    // A cache that cannot be written leaves the old file.
    QVERIFY(QDir().mkpath(again.filePath(QStringLiteral("dir.cfg"))));
    // A directory stands at this path, so no file can be put there, and saving has to report -1.
    QCOMPARE(restored.saveTaskCache(again.filePath(QStringLiteral("dir.cfg"))), -1);
}

void TestTaskTree::malformedCache_data()
{
    // The columns are the file's text, the rows expected at the top level, the rows at all depths,
    // and how many of those have a task.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("topRows");
    QTest::addColumn<int>("allRows");
    QTest::addColumn<int>("withTask");
    const QByteArray song = R"({"TaskType":1,"TaskState":3,"TaskId":"x","Url":"x","child":[]})";
    // The dash is a mark for the test, not content: no file is written at all. The next row writes
    // a file of zero bytes.
    QTest::newRow("no file") << QByteArray("-") << 0 << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
    QTest::newRow("not json") << QByteArray("{items: [") << 0 << 0 << 0;
    QTest::newRow("array") << QByteArray("[" + song + "]") << 0 << 0 << 0;
    QTest::newRow("no items") << QByteArray("{}") << 0 << 0 << 0;
    QTest::newRow("items empty") << QByteArray(R"({"items":[]})") << 0 << 0 << 0;
    QTest::newRow("items an object") << QByteArray(R"({"items":{"a":1}})") << 0 << 0 << 0;
    // Entries that are no objects still get a row each, but no task.
    QTest::newRow("items of numbers") << QByteArray(R"({"items":[1,"a",null]})") << 3 << 3 << 0;
    QTest::newRow("unknown type keeps children")
        << QByteArray(R"({"items":[{"TaskType":7,"child":[)" + song + "]}]}") << 1 << 2 << 1;
    QTest::newRow("child not an array")
        << QByteArray(R"({"items":[{"TaskType":2,"Url":"u","child":5}]})") << 1 << 1 << 1;
    // The type is the text "1" and not the number 1, so the row gets no task.
    QTest::newRow("wrong value types")
        << QByteArray(R"({"items":[{"TaskType":"1","TaskState":"x","RunLoop":[],"child":[]}]})") << 1 << 1 << 0;
    QTest::newRow("huge numbers")
        << QByteArray(R"({"items":[{"TaskType":1,"TaskState":1e300,"RunLoop":-1e300,"Index":1e20,"child":[]}]})")
        << 1 << 1 << 1;
    QByteArray deep = song;
    // 400 catalogs, one inside the other, around one song make 401 rows below a single top row.
    // Each adds an object and an array, about 800 levels of JSON, which stays under the 1024 that
    // Qt's parser accepts.
    for (int i = 0; i < 400; ++i)
        deep = R"({"TaskType":2,"child":[)" + deep + "]}";
    QTest::newRow("deep") << QByteArray(R"({"items":[)" + deep + "]}") << 1 << 401 << 401;
}

void TestTaskTree::malformedCache()
{
    QFETCH(QByteArray, text);
    QFETCH(int, topRows);
    QFETCH(int, allRows);
    QFETCH(int, withTask);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/taskcache.cfg"));
    if (text != "-") {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("profile"))));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    TaskTreeWidget tree;
    tree.loadTaskCache(path);
    // Holds for "no file" too, where the test has made no directory: loading creates it.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("profile"))).isDir());
    QCOMPARE(tree.topLevelItemCount(), topRows);
    QCOMPARE(rowCount(tree), allRows);
    int tasks = 0;
    QTreeWidgetItemIterator it(&tree);
    // Rows without a task are walked as well, so the pointer is tested before it counts.
    for (; *it; ++it)
        tasks += TaskTreeWidget::rowOf(*it)->task ? 1 : 0;
    QCOMPARE(tasks, withTask);
    // Nothing restored runs by itself; the tree saves what it holds.
    QCOMPARE(tree.runningCount, 0);
    QCOMPARE(tree.saveTaskCache(path), 0);
    // Rows without a task are saved too, so the file has as many entries as the tree has top-level
    // rows.
    QCOMPARE(readJson(path).value(QStringLiteral("items")).toArray().size(), topRows);
}

void TestTaskTree::changesReachTheCacheWithoutClose()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taskcache.cfg"));
    // The list as the cache and its journal hold it.
    const auto items = [&path] {
        return TaskCacheJournal::readDocument(path).value(QStringLiteral("items")).toArray();
    };
    // Gives -1 unless the list holds exactly one row, so a missing or half-done write cannot pass
    // for a state.
    const auto stateOnDisk = [&] {
        const QJsonArray list = items();
        return list.size() == 1 ? list[0].toObject().value(QStringLiteral("TaskState")).toInt() : -1;
    };
    TaskTreeWidget tree;
    // From here on the tree writes its changes by itself; the test does not call saveTaskCache()
    // at all.
    tree.setCachePath(path);
    auto *a = addScripted(tree, new ScriptedSong(url("a")));
    QVERIFY(QTest::qWaitFor([&] { return items().size() == 1; }));
    QCOMPARE(tree.startNextTask(), 0);
    a->finish(0);
    QVERIFY(QTest::qWaitFor([&] { return stateOnDisk() == 3; }));
    // The user's start of a selected row is a change like any other.
    tree.topLevelItem(0)->setSelected(true);
    QCOMPARE(tree.startSelectedTasks(), 0);
    QVERIFY(QTest::qWaitFor([&] { return stateOnDisk() == 1; }));
    a->finish(0);
    tree.deleteSelectedTasks();
    QVERIFY(QTest::qWaitFor([&] {
        // A missing file would read as an empty list too, so its existence is part of the
        // condition.
        return QFile::exists(path) && items().isEmpty();
    }));
    // No cache path: no more writes.
    tree.setCachePath(QString());
    addScripted(tree, new ScriptedSong(url("b")));
    // That nothing is written can only be shown by letting time pass and looking again.
    QTest::qWait(1500);
    QVERIFY(items().isEmpty());
}

void TestTaskTree::rowWithoutTaskIsNeverStartedNorDeleted()
{
    TaskTreeWidget tree;
    auto *empty = new TaskTreeWidgetItem;
    tree.adoptRow(empty);
    // No state fits a row without a task, so searches for waiting, finished or failed rows pass it
    // by. deleteFinishedTasks() therefore leaves it, while an explicit deletion of the selection
    // removes it.
    QVERIFY(!empty->isWaiting() && !empty->isRunning() && !empty->isFinished() && !empty->isFailed());
    QCOMPARE(empty->startTask(), -1);
    QCOMPARE(empty->stopTask(), -1);
    QCOMPARE(empty->taskId(), QString());
    QCOMPARE(tree.startNextTask(), 2);
    QCOMPARE(tree.deleteFinishedTasks(), 0);
    QCOMPARE(tree.topLevelItemCount(), 1);
    for (int column = 0; column < TaskTreeWidgetItem::ColumnCount; ++column)
        QCOMPARE(empty->text(column), QString());
    empty->setSelected(true);
    tree.deleteSelectedTasks();
    QCOMPARE(tree.topLevelItemCount(), 0);
}

void TestTaskTree::liveProgress()
{
    TaskTreeWidget tree;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    auto *catalogRow = TaskTreeWidget::rowOf(tree.topLevelItem(0));
    catalog->TaskState = BaseTask::Ended;
    auto *a = addScripted(tree, new ScriptedSong(url("a")), catalogRow);
    auto *b = addScripted(tree, new ScriptedSong(url("b")), catalogRow);
    addScripted(tree, new ScriptedSong(url("c")), catalogRow);
    m_cfg->main.MaxTask = 2;
    QCOMPARE(tree.startNextTask(), 0);
    QCOMPARE(tree.startNextTask(), 0);
    // Set only after both starts, so that the ends below do not start the third song and change
    // the row's count.
    tree.sequenceStopped = true;

    // The signal is sent by hand: 512 KB of 1024 KB gives a bar at 50 percent and the sizes in the
    // remark.
    emit a->taskProgress(a->item, 512 * 1024, 1024 * 1024);
    auto *bar = qobject_cast<QProgressBar *>(tree.itemWidget(a->item, TaskTreeWidgetItem::StateColumn));
    QVERIFY(bar);
    QCOMPARE(bar->value(), 50);
    QCOMPARE(a->item->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("已接收 512.0 KB / 1.0 MB"));
    emit b->taskProgress(b->item, 100, 0); // no length: busy bar, bytes only
    auto *busy = qobject_cast<QProgressBar *>(tree.itemWidget(b->item, TaskTreeWidgetItem::StateColumn));
    QVERIFY(busy);
    // A maximum of 0 makes a QProgressBar show movement instead of a share, which suits a download
    // whose length is unknown.
    QCOMPARE(busy->maximum(), 0);
    QCOMPARE(b->item->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("已接收 100 B"));

    a->finish(0);
    // The bar goes with the end of the run; otherwise it would cover the state text of the cell.
    QVERIFY(!tree.itemWidget(a->item, TaskTreeWidgetItem::StateColumn));
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("歌曲 1/3 完成"));
    b->finish(-1);
    QCOMPARE(catalogRow->text(TaskTreeWidgetItem::RemarkColumn), QStringLiteral("歌曲 1/3 完成，1 失败"));
    // Reports of a row that no longer runs change nothing.
    emit a->taskProgress(a->item, 10, 20);
    QVERIFY(!tree.itemWidget(a->item, TaskTreeWidgetItem::StateColumn));
}

// A catalog is at rest when its songs have all ended and no failed one waits
// for a restart; the list when nothing is left to start or restart. Each is
// told once per rest.
void TestTaskTree::restsAreToldOnceWhenNothingIsLeft()
{
    m_cfg->main.MaxRetry = 1;
    TaskTreeWidget tree;
    tree.setRetryDelay(0);
    QStringList told;
    // Notes the counts at the moment of the signal, so a signal sent before the counts are right
    // would show. The address stands in when the task has no id.
    connect(&tree, &TaskTreeWidget::catalogCameToRest, this, [&](TaskTreeWidgetItem *row) {
        told << QStringLiteral("catalog %1: %2 done, %3 failed")
                    .arg(row->taskId().isEmpty() ? qobject_cast<CatalogTask *>(row->task)->Url : row->taskId())
                    .arg(row->songsDone)
                    .arg(row->songsFailed);
    });
    connect(&tree, &TaskTreeWidget::listCameToRest, this, [&] { told << QStringLiteral("list"); });
    // Holds the sequence while the rows are built and the catalog is marked as ended, and is
    // lifted before the first start.
    tree.sequenceStopped = true;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    auto *catalogRow = TaskTreeWidget::rowOf(tree.topLevelItem(0));
    auto *ok = addScripted(tree, new ScriptedSong(url("ok")), catalogRow);
    auto *failing = addScripted(tree, new FailingSong(url("failing")), catalogRow);
    auto *late = addScripted(tree, new ScriptedSong(url("late")), catalogRow);
    catalog->TaskState = BaseTask::Ended;
    tree.sequenceStopped = false;

    QCOMPARE(tree.startNextTask(), 0);
    ok->finish(0);
    settle(tree); // the failing song fails at once; the waiting one comes before its restart
    QVERIFY(told.isEmpty());
    QCOMPARE(late->TaskState, int(BaseTask::Running));
    QCOMPARE(failing->RunLoop, 1);
    late->finish(0);
    // Every song has ended, but the failure still has its restart: not yet.
    QVERIFY(told.isEmpty());
    settle(tree);
    // The second run was the only restart allowed. Its failure leaves nothing to wait for, so the
    // catalog is told first and the list after it.
    QCOMPARE(failing->RunLoop, 2);
    QCOMPARE(told, QStringList({QStringLiteral("catalog %1: 2 done, 1 failed").arg(url("list")), "list"}));

    // Run again by the user: a new rest is told again, once.
    told.clear();
    tree.topLevelItem(0)->child(0)->setSelected(true);
    QCOMPARE(tree.startSelectedTasks(), 0);
    // The song ends well again, so it is counted once as before: still 2 done and 1 failed, not 3
    // done.
    ok->finish(0);
    settle(tree);
    QCOMPARE(told, QStringList({QStringLiteral("catalog %1: 2 done, 1 failed").arg(url("list")), "list"}));
}

void TestTaskTree::songTallyFollowsTheStates()
{
    m_cfg->main.MaxTask = 2;
    TaskTreeWidget tree;
    tree.sequenceStopped = true;
    auto *first = addScripted(tree, new ScriptedCatalog(url("first")));
    auto *second = addScripted(tree, new ScriptedCatalog(url("second")));
    first->TaskState = second->TaskState = BaseTask::Ended;
    QList<ScriptedSong *> songs;
    // Songs 0 to 2 go below the first catalog, songs 3 and 4 below the second, so the tally has to
    // add up over both.
    for (int i = 0; i < 5; ++i)
        songs << addScripted(tree, new ScriptedSong(url(QString::number(i))),
                             TaskTreeWidget::rowOf(tree.topLevelItem(i < 3 ? 0 : 1)));
    // Leaves out the barred songs, which are checked on their own. While there are none, the last
    // four numbers add up to the first.
    auto tally = [&] {
        const TaskTreeWidget::SongTally t = tree.songTally();
        return QVector<int>{t.total, t.done, t.failed, t.running, t.waiting};
    };
    QCOMPARE(tally(), QVector<int>({5, 0, 0, 0, 5}));
    QCOMPARE(songs[0]->start(), 0);
    QCOMPARE(songs[3]->start(), 0);
    // The two started songs have moved from waiting to running; the total stays at 5.
    QCOMPARE(tally(), QVector<int>({5, 0, 0, 2, 3}));
    songs[0]->finish(0);
    songs[3]->finish(-1);
    QCOMPARE(tally(), QVector<int>({5, 1, 1, 0, 3}));
    tree.topLevelItem(1)->child(0)->setSelected(true);
    tree.sequenceStopped = false;
    QCOMPARE(tree.startSelectedTasks(), 0); // the failed one again, and the next waiting one
    // The failed song is no longer counted as failed once it is started again: 1 done, 1 running
    // and 3 waiting make 5.
    QCOMPARE(tally(), QVector<int>({5, 1, 0, 1, 3}));
    // A song the site does not let be had ends without a file: neither done
    // nor failed, and no longer waiting.
    tree.sequenceStopped = true;
    QCOMPARE(tree.songTally().barred, 0);
    songs[4]->article.NotListen = true;
    QCOMPARE(songs[4]->start(), 0);
    songs[4]->finish(1);
    // The four counts add up to 4 of 5 now; the fifth song is the barred one, which its catalog
    // row counts as well.
    QCOMPARE(tally(), QVector<int>({5, 1, 0, 1, 2}));
    QCOMPARE(tree.songTally().barred, 1);
    QCOMPARE(TaskTreeWidget::rowOf(tree.topLevelItem(1))->songsBarred, 1);
    tree.deleteAllTasks();
    QCOMPARE(tally(), QVector<int>({0, 0, 0, 0, 0}));
    QCOMPARE(tree.songTally().barred, 0);
}

void TestTaskTree::retryFailedRestartsNowWithoutCounting()
{
    m_cfg->main.MaxTask = 3;
    TaskTreeWidget tree;
    tree.sequenceStopped = true;
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 4; ++i)
        songs << addScripted(tree, new ScriptedSong(url(QString::number(i))));
    // Direct starts do not ask for a free place, so four songs run although MaxTask is 3. After
    // the three ends below one is left.
    for (ScriptedSong *song : songs)
        QCOMPARE(song->start(), 0);
    songs[0]->finish(-1);
    songs[1]->finish(0);
    songs[2]->finish(-1);
    auto *exhausted = TaskTreeWidget::rowOf(tree.topLevelItem(2));
    // This row has used up its restarts, so nothing would restart it by itself; only the user's
    // retry can.
    exhausted->restartsDone = TaskTreeWidget::maxRetries();
    QCOMPARE(tree.runningCount, 1);

    // Both failed rows start now (room for two more), whatever their restarts
    // and however short their wait; the done and the running rows stay.
    QCOMPARE(tree.retryFailedTasks(), 2);
    // The retry also takes back the stop of the sequence, so successors follow again.
    QVERIFY(!tree.sequenceStopped);
    QCOMPARE(tree.runningCount, 3);
    QCOMPARE(songs[0]->TaskState, int(BaseTask::Running));
    QCOMPARE(songs[1]->TaskState, int(BaseTask::Ended));
    QCOMPARE(songs[2]->TaskState, int(BaseTask::Running));
    QCOMPARE(exhausted->restartsDone, TaskTreeWidget::maxRetries());
    // The user's retry is not charged to the automatic restarts: both rows keep their counts, 0
    // and the maximum. RunLoop counts the run all the same and goes to 2.
    QCOMPARE(TaskTreeWidget::rowOf(tree.topLevelItem(0))->restartsDone, 0);
    QCOMPARE(songs[0]->RunLoop, 2);

    for (ScriptedSong *song : {songs[0], songs[2], songs[3]})
        song->finish(0);
    settle(tree);
    QCOMPARE(tree.retryFailedTasks(), 0); // nothing failed
    QCOMPARE(tree.runningCount, 0);
}

void TestTaskTree::followsTheWork_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("follows");
    QTest::newRow("nobody in the window") << "" << true;
    QTest::newRow("user clicked a row") << "click" << false;
    QTest::newRow("user scrolled") << "wheel" << false;
    QTest::newRow("user moved the bar") << "bar" << false;
    QTest::newRow("user typed") << "key" << false;
}

// The row of a song that starts comes into sight and its catalog opens,
// unless the user is at work in the list: then nothing moves and the
// selection stays the user's.
void TestTaskTree::followsTheWork()
{
    QFETCH(QString, user);
    QFETCH(bool, follows);
    TaskTreeWidget tree;
    // Far too low for 61 rows, so song 50 can only come into sight if the view scrolls.
    tree.resize(400, 200);
    tree.sequenceStopped = true;
    auto *catalog = addScripted(tree, new ScriptedCatalog(url("list")));
    catalog->TaskState = BaseTask::Ended;
    auto *catalogRow = TaskTreeWidget::rowOf(tree.topLevelItem(0));
    QList<ScriptedSong *> songs;
    for (int i = 0; i < 60; ++i) {
        songs << addScripted(tree, new ScriptedSong(url(QString::number(i))), catalogRow);
        // Scripted rows leave their columns empty until they start, so the texts are filled in
        // here.
        TaskTreeWidget::rowOf(catalogRow->child(i))->showNewSongColumns();
    }
    tree.show();
    // The checks below need the places of the rows on screen, which are settled only once the
    // window is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&tree, 60000));
    QVERIFY(!catalogRow->isExpanded());

    // The first song opens the catalog.
    QCOMPARE(songs[0]->start(), 0);
    QVERIFY(catalogRow->isExpanded());
    // The scrolling is booked and not done within the start. Waiting for it here keeps the first
    // song's scroll from falling into the part that follows.
    QTRY_VERIFY(!tree.workFollower()->isPending());
    songs[0]->finish(0);

    // "Quiet" long enough that no test machine can outlast it: the user's
    // action counts for the whole test.
    tree.workFollower()->setQuietPeriod(follows ? 0 : 3600 * 1000);
    QTreeWidgetItem *clicked = catalogRow->child(2);
    if (user == QLatin1String("click")) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(clicked).center());
        QCOMPARE(tree.selectedItems(), QList<QTreeWidgetItem *>({clicked}));
    } else if (user == QLatin1String("wheel")) {
        // One notch of the wheel downwards, sent to the viewport, where a real wheel event
        // arrives.
        QWheelEvent wheel(QPointF(50, 50), tree.viewport()->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree.viewport(), &wheel);
    } else if (user == QLatin1String("bar")) {
        // Steps the bar as a click on its arrow would, which signals an action; merely setting the
        // value would not.
        tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (user == QLatin1String("key")) {
        QTest::keyClick(&tree, Qt::Key_Down);
    }
    // Taken after the user's action, because the wheel, the bar and the key may move the view or
    // the selection themselves. Only what the starts change afterwards counts.
    const int scrolledTo = tree.verticalScrollBar()->value();
    const QList<QTreeWidgetItem *> selected = tree.selectedItems();

    // A burst of starts: the view follows the latest of them.
    QCOMPARE(songs[49]->start(), 0);
    QCOMPARE(songs[50]->start(), 0);
    QTRY_VERIFY(!tree.workFollower()->isPending());
    QTreeWidgetItem *latest = catalogRow->child(50);
    const QRect rect = tree.visualItemRect(latest);
    // The whole height of the row has to lie within the viewport; a row that is not laid out has
    // an invalid rectangle and counts as out of sight.
    const bool inSight = rect.isValid() && rect.top() >= 0 && rect.bottom() < tree.viewport()->height();
    QCOMPARE(inSight, follows);
    if (!follows)
        QCOMPARE(tree.verticalScrollBar()->value(), scrolledTo);
    // Holds in all the cases: even where the view follows the work, the selection is left alone.
    QCOMPARE(tree.selectedItems(), selected);

    // A catalog the user closed stays closed.
    catalogRow->setExpanded(false);
    // The first start opened the catalog, but this one comes after it has been closed again and
    // must not reopen it.
    QCOMPARE(songs[51]->start(), 0);
    QVERIFY(!catalogRow->isExpanded());
    tree.deleteAllTasks();
}

// Supplies main() with an application object and runs the slots in the order of their declaration.
// As the class with Q_OBJECT stands in a .cpp file, the output of moc has to be included after it.
QTEST_MAIN(TestTaskTree)
#include "tst_tasktree.moc"
