// The task cache as a whole file and a journal of changes: every change of
// the list comes back from disk as it is in memory, before and after a
// compaction; caches of older programs, stale and torn journals, and a
// crash between the new cache and its journal load right; a song's end
// appends its row and no more; and a program killed at any moment leaves on
// disk every change it had appended (the test runs itself as that program).
#include "batchrowlist.h"
#include "cfg.h"
#include "scriptedtaskkinds.h"
#include "taskcachejournal.h"
#include "taskrow.h"
#include "taskscheduler.h"
#include "testrandom.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr char kChildArgument[] = "--changing-list";

QString songUrl(int number)
{
    return QStringLiteral("https://site.test/song/%1").arg(number);
}

QString catalogUrl(int number)
{
    return QStringLiteral("https://site.test/playlist/%1").arg(number);
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A task list as the command line keeps it, with scripted tasks.
struct List
{
    BatchRowList rows;
    TaskScheduler scheduler{&rows};
    int songsMade = 0;
    int catalogsMade = 0;

    List()
    {
        scheduler.setTaskMakers([] { return new ScriptedCatalog(QString()); },
                                [] { return new ScriptedSong(QString()); });
        scheduler.setRetryDelay(0);
    }
    ~List()
    {
        scheduler.setCachePath(QString());
        scheduler.sequenceStopped = true;
        scheduler.deleteAllTasks();
    }

    // Serves the starts that ended tasks booked, as the event loop would.
    void settle()
    {
        while (scheduler.hasBookedStarts())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    TaskRow *addCatalog(int songs)
    {
        auto *task = new ScriptedCatalog(catalogUrl(++catalogsMade));
        // What loading sets.
        task->TaskInfo = QStringLiteral("，课程=%1").arg(task->Url);
        TaskRow *row = rows.createRow();
        row->setTask(task);
        scheduler.adoptRow(row);
        // Read: its songs follow.
        task->start();
        task->finish(0);
        for (int i = 0; i < songs; ++i)
            addSong(row);
        return row;
    }
    TaskRow *addSong(TaskRow *parent)
    {
        ArticleInfo song;
        song.Url = songUrl(++songsMade);
        song.Title = QStringLiteral("歌 %1").arg(songsMade);
        song.Singer = QStringLiteral("Singer");
        scheduler.addSongTask(song, parent);
        return parent ? parent->childRow(parent->childRowCount() - 1) : rows.topRow(rows.topRowCount() - 1);
    }
    static ScriptedSong *song(TaskRow *row) { return static_cast<ScriptedSong *>(row->task); }
    static ScriptedCatalog *catalog(TaskRow *row) { return static_cast<ScriptedCatalog *>(row->task); }

    QList<TaskRow *> allRows() const
    {
        QList<TaskRow *> all;
        const std::function<void(TaskRow *)> walk = [&](TaskRow *row) {
            all.append(row);
            for (int i = 0; i < row->childRowCount(); ++i)
                walk(row->childRow(i));
        };
        for (int i = 0; i < rows.topRowCount(); ++i)
            walk(rows.topRow(i));
        return all;
    }
    QList<TaskRow *> songRows(const std::function<bool(TaskRow *)> &test = {}) const
    {
        QList<TaskRow *> songs;
        for (TaskRow *row : allRows()) {
            if (row->isSongRow() && (!test || test(row)))
                songs.append(row);
        }
        return songs;
    }
};

// The document as a program would find it after loading: a task comes back
// ended or waiting.
QJsonArray asLoaded(const QJsonArray &items)
{
    QJsonArray loaded;
    for (const QJsonValue &value : items) {
        QJsonObject row = value.toObject();
        if (row.value(QStringLiteral("TaskState")).toInt() != BaseTask::Ended)
            row.insert(QStringLiteral("TaskState"), int(BaseTask::Waiting));
        row.insert(QStringLiteral("child"), asLoaded(row.value(QStringLiteral("child")).toArray()));
        loaded.append(row);
    }
    return loaded;
}

QJsonObject listPart(const QJsonObject &document)
{
    return {{QStringLiteral("items"), document.value(QStringLiteral("items"))},
            {QStringLiteral("SequenceStopped"), document.value(QStringLiteral("SequenceStopped"))}};
}

// The list of a scheduler as the next program has it after loading.
QJsonObject listAsLoaded(const TaskScheduler &scheduler)
{
    QJsonObject list = listPart(scheduler.cacheDocument());
    list.insert(QStringLiteral("items"), asLoaded(list.value(QStringLiteral("items")).toArray()));
    return list;
}

// The list a program loads from the files.
QJsonObject loadedList(const QString &path)
{
    List list;
    list.scheduler.loadTaskCache(path);
    return listPart(list.scheduler.cacheDocument());
}

// Every row of a loaded list as "TaskId@depth=state", in order.
QStringList rowSummary(const QString &path, bool *stopped = nullptr)
{
    List list;
    list.scheduler.loadTaskCache(path);
    if (stopped)
        *stopped = list.scheduler.sequenceStopped;
    QStringList lines;
    const std::function<void(TaskRow *, int)> walk = [&](TaskRow *row, int depth) {
        lines << QStringLiteral("%1@%2=%3").arg(row->taskId()).arg(depth).arg(row->task ? row->task->TaskState : -1);
        for (int i = 0; i < row->childRowCount(); ++i)
            walk(row->childRow(i), depth + 1);
    };
    for (int i = 0; i < list.rows.topRowCount(); ++i)
        walk(list.rows.topRow(i), 0);
    return lines;
}

// The changes the round trips make on the list.
enum class Change {
    AddCatalogWithSongs,
    SongsEnd,
    RestartsGiven,
    UserStopAndStart,
    DeleteSong,
    DeleteCatalogWithSongs,
    DeleteFinished,
    RetryFailed,
    SequenceStopped,
    DeleteAll,
    AddedChangedAndDeletedAtOnce,
};

void makeChange(List &list, Change change)
{
    TaskScheduler &scheduler = list.scheduler;
    switch (change) {
    case Change::AddCatalogWithSongs:
        list.addCatalog(3);
        break;
    case Change::SongsEnd: {
        const QList<TaskRow *> waiting = list.songRows([](TaskRow *row) { return row->isWaiting(); });
        QVERIFY(waiting.size() >= 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(waiting[i]->startTask(), 0);
        List::song(waiting[0])->finish(0);
        List::song(waiting[1])->finish(-1);
        // The third one goes on running.
        break;
    }
    case Change::RestartsGiven: {
        TaskRow *song = list.songRows([](TaskRow *row) { return row->isWaiting(); }).value(0);
        QVERIFY(song);
        song->startTask();
        List::song(song)->finish(-1);
        // Nothing else waits: the next start is the failed song's restart.
        scheduler.stopSelectedTasks(list.songRows([](TaskRow *row) { return row->isWaiting(); }));
        QCOMPARE(scheduler.startNextTask(), 0);
        QCOMPARE(song->restartsDone, 1);
        List::song(song)->finish(-1);
        break;
    }
    case Change::UserStopAndStart: {
        const QList<TaskRow *> songs = list.songRows();
        TaskRow *finished = songs.value(0);
        finished->startTask();
        List::song(finished)->finish(0);
        QCOMPARE(scheduler.stopSelectedTasks({songs.value(1), songs.value(2)}), 0);
        scheduler.startSelectedTasks({finished});
        break;
    }
    case Change::DeleteSong: {
        TaskRow *catalog = list.rows.topRow(0);
        scheduler.deleteSelectedTasks({catalog->childRow(1)});
        break;
    }
    case Change::DeleteCatalogWithSongs:
        scheduler.deleteSelectedTasks({list.rows.topRow(0)});
        break;
    case Change::DeleteFinished: {
        const QList<TaskRow *> songs = list.songRows();
        for (int i = 0; i < 4; ++i) {
            songs[i]->startTask();
            List::song(songs[i])->finish(i == 3 ? -1 : 0);
        }
        QVERIFY(scheduler.deleteFinishedTasks() > 0);
        break;
    }
    case Change::RetryFailed: {
        for (TaskRow *song : list.songRows().mid(0, 2)) {
            song->startTask();
            List::song(song)->finish(-1);
        }
        QCOMPARE(scheduler.retryFailedTasks(), 2);
        break;
    }
    case Change::SequenceStopped:
        scheduler.setSequenceStopped(!scheduler.sequenceStopped);
        break;
    case Change::DeleteAll:
        scheduler.deleteAllTasks();
        list.addCatalog(2);
        break;
    case Change::AddedChangedAndDeletedAtOnce: {
        TaskRow *catalog = list.addCatalog(3);
        TaskRow *song = catalog->childRow(0);
        song->startTask();
        List::song(song)->finish(0);
        scheduler.deleteSelectedTasks({catalog->childRow(1)});
        TaskRow *other = list.addCatalog(2);
        scheduler.deleteSelectedTasks({other});
        break;
    }
    }
    list.settle();
}

// One step of the list a killed program changes, chosen by the generator
// from the list as it is: the program and the test that checks it take the
// same steps.
void changeAtRandom(List &list, Random &random)
{
    TaskScheduler &scheduler = list.scheduler;
    const QList<TaskRow *> songs = list.songRows();
    const auto pick = [&](const std::function<bool(TaskRow *)> &test) -> TaskRow * {
        QList<TaskRow *> found;
        for (TaskRow *song : songs) {
            if (test(song))
                found.append(song);
        }
        return found.isEmpty() ? nullptr : found.at(random.below(found.size()));
    };
    const int choice = random.below(100);
    if (choice < 4 || songs.size() < 1200) {
        list.addCatalog(5 + random.below(30));
    } else if (choice < 40) {
        if (TaskRow *song = pick([](TaskRow *row) { return row->isWaiting(); }))
            song->startTask();
    } else if (choice < 70) {
        if (TaskRow *song = pick([](TaskRow *row) { return row->isRunning(); }))
            List::song(song)->finish(random.below(4) == 0 ? -1 : 0);
    } else if (choice < 76) {
        scheduler.startNextTask();
    } else if (choice < 82) {
        if (TaskRow *song = pick([](TaskRow *row) { return row->isWaiting(); }))
            scheduler.stopSelectedTasks({song});
    } else if (choice < 87) {
        if (TaskRow *song = pick([](TaskRow *row) { return row->isFinished(); }))
            scheduler.startSelectedTasks({song});
    } else if (choice < 92) {
        if (TaskRow *song = pick([](TaskRow *) { return true; }))
            scheduler.deleteSelectedTasks({song});
    } else if (choice < 94) {
        if (list.rows.topRowCount() > 2)
            scheduler.deleteSelectedTasks({list.rows.topRow(random.below(list.rows.topRowCount()))});
    } else if (choice < 96) {
        scheduler.retryFailedTasks();
        scheduler.setSequenceStopped(true);
    } else if (choice < 98) {
        scheduler.setSequenceStopped(!scheduler.sequenceStopped);
    } else if (songs.size() > 1500) {
        scheduler.deleteFinishedTasks();
    }
    list.settle();
}

// Changes per append of the killed program.
constexpr int kStepsPerAppend = 5;

// The killed program: changes a list of some thousand rows without end,
// appending every few steps (and compacting, on the worker thread and
// whole), and reports on standard output each step its appends covered.
// The settings the killed program and its check both run under.
void changingListSettings(Cfg &cfg)
{
    cfg.main = CfgMain();
    cfg.main.MaxTask = 1000;
    cfg.main.MaxRetry = 2;
}

int runChangingList(const QString &cachePath, quint64 seed)
{
    Cfg cfg;
    changingListSettings(cfg);
    List list;
    list.scheduler.setJournalLimit(64 * 1024);
    list.scheduler.setCachePath(cachePath);
    list.scheduler.sequenceStopped = true;
    Random random(seed);
    for (int step = 1;; ++step) {
        changeAtRandom(list, random);
        if (step % kStepsPerAppend != 0)
            continue;
        if (step % 400 == 0) {
            if (list.scheduler.saveTaskCache(cachePath) != 0)
                return 1;
        } else if (list.scheduler.flushTaskCache() != 0) {
            return 1;
        }
        std::printf("appended %d\n", step);
        std::fflush(stdout);
        // The compaction's end, and the timer's appends (with nothing new).
        if (step % 50 == 0)
            QCoreApplication::processEvents();
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestTaskCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void loadedListCarriesOn();
    void filesOnDisk_data();
    void filesOnDisk();
    void songEndAppendsItsRowOnly();
    void killedAtRandomMomentsKeepsEveryAppend();

private:
    Cfg m_cfg;
};

void TestTaskCache::init()
{
    m_cfg.main = CfgMain();
    m_cfg.main.MaxTask = 1;
    m_cfg.main.MaxRetry = 2;
}

void TestTaskCache::roundTrip_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("catalog and songs added") << Change::AddCatalogWithSongs;
    QTest::newRow("songs end done or failed") << Change::SongsEnd;
    QTest::newRow("restarts given") << Change::RestartsGiven;
    QTest::newRow("user stop and start") << Change::UserStopAndStart;
    QTest::newRow("song deleted") << Change::DeleteSong;
    QTest::newRow("catalog with songs deleted") << Change::DeleteCatalogWithSongs;
    QTest::newRow("finished deleted") << Change::DeleteFinished;
    QTest::newRow("failed retried") << Change::RetryFailed;
    QTest::newRow("sequence stopped") << Change::SequenceStopped;
    QTest::newRow("all deleted") << Change::DeleteAll;
    QTest::newRow("added, changed and deleted in one second") << Change::AddedChangedAndDeletedAtOnce;
}

// The list on disk (cache and journal) is the list in memory after each
// kind of change, written as journal lines over a whole cache, and again
// after a compaction, whole or on the worker thread.
void TestTaskCache::roundTrip()
{
    QFETCH(Change, change);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/taskcache.cfg"));
    List list;
    list.scheduler.sequenceStopped = true;
    list.scheduler.setCachePath(path);
    list.addCatalog(4);
    list.addSong(nullptr);
    list.addCatalog(2);
    QCOMPARE(list.scheduler.flushTaskCache(), 0);
    const QByteArray wholeCache = fileText(path);
    QVERIFY(!wholeCache.isEmpty());

    makeChange(list, change);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(list.scheduler.flushTaskCache(), 0);
    const QJsonObject inMemory = listPart(list.scheduler.cacheDocument());
    QCOMPARE(listPart(TaskCacheJournal::readDocument(path)), inMemory);
    if (change != Change::DeleteAll) {
        // Only the journal grew.
        QCOMPARE(fileText(path), wholeCache);
        QVERIFY(fileText(TaskCacheJournal::journalPath(path)).count('\n') > 1);
    }
    // A program loads it as it was (its tasks ended or waiting), and so does
    // the next one: loading changes nothing on disk.
    const QByteArray journal = fileText(TaskCacheJournal::journalPath(path));
    const QJsonObject expected = listAsLoaded(list.scheduler);
    QCOMPARE(loadedList(path), expected);
    QCOMPARE(loadedList(path), expected);
    QCOMPARE(fileText(TaskCacheJournal::journalPath(path)), journal);

    // Compacted on the worker thread, from the files.
    list.scheduler.setJournalLimit(0);
    makeChange(list, Change::SequenceStopped);
    QCOMPARE(list.scheduler.flushTaskCache(), 0);
    QVERIFY(list.scheduler.isCompacting());
    list.scheduler.waitForCompaction();
    QVERIFY(fileText(path) != wholeCache);
    QCOMPARE(fileText(TaskCacheJournal::journalPath(path)).count('\n'), 1); // the header alone
    QCOMPARE(listPart(TaskCacheJournal::readDocument(path)), listPart(list.scheduler.cacheDocument()));
    // And whole, from memory.
    makeChange(list, Change::SequenceStopped);
    QCOMPARE(list.scheduler.saveTaskCache(path), 0);
    QCOMPARE(fileText(TaskCacheJournal::journalPath(path)).count('\n'), 1);
    QCOMPARE(listPart(TaskCacheJournal::readDocument(path)), listPart(list.scheduler.cacheDocument()));
    QCOMPARE(listPart(QJsonDocument::fromJson(fileText(path)).object()), listPart(list.scheduler.cacheDocument()));
}

// A list loaded from a cache and its journal goes on appending to that
// journal: what it changes comes back as well, with the rows it had.
void TestTaskCache::loadedListCarriesOn()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taskcache.cfg"));
    {
        List first;
        first.scheduler.sequenceStopped = true;
        first.scheduler.setCachePath(path);
        first.addCatalog(3);
        QCOMPARE(first.scheduler.flushTaskCache(), 0);
        makeChange(first, Change::AddCatalogWithSongs);
        makeChange(first, Change::SongsEnd);
        QCOMPARE(first.scheduler.flushTaskCache(), 0);
    }
    const QByteArray wholeCache = fileText(path);
    List second;
    second.scheduler.loadTaskCache(path);
    QVERIFY(second.scheduler.sequenceStopped);
    second.scheduler.setCachePath(path);
    // The loaded tasks are real ones: none is started here.
    makeChange(second, Change::DeleteSong);
    second.scheduler.stopSelectedTasks({second.rows.topRow(0)->childRow(0)});
    TaskRow *added = second.addCatalog(2);
    TaskRow *song = added->childRow(1);
    QCOMPARE(song->startTask(), 0);
    List::song(song)->finish(-1);
    second.scheduler.deleteSelectedTasks({added->childRow(0)});
    second.settle();
    QCOMPARE(second.scheduler.flushTaskCache(), 0);
    QCOMPARE(fileText(path), wholeCache);
    QCOMPARE(loadedList(path), listAsLoaded(second.scheduler));
    // New rows took ids no row on disk had.
    QSet<quint32> ids;
    for (TaskRow *row : second.allRows())
        ids.insert(row->cacheId);
    QCOMPARE(ids.size(), second.allRows().size());
    QVERIFY(!ids.contains(0));
}

void TestTaskCache::filesOnDisk_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("stopped");

    // A cache as programs before the journal wrote it: indented, without
    // generation and ids (rows 1..4 in pre-order: list, a, b, single).
    const auto song = [](const char *id, int state) {
        return QJsonObject{{"TaskType", 1}, {"TaskState", state}, {"TaskId", QString::fromLatin1(id)},
                           {"Url", QString::fromLatin1(id)}, {"RunLoop", 1}, {"child", QJsonArray()}};
    };
    const QJsonObject catalog{{"TaskType", 2}, {"TaskState", 3}, {"TaskId", "list"}, {"Url", "list"},
                              {"child", QJsonArray{song("a", 3), song("b", 0)}}};
    QJsonObject old{{"items", QJsonArray{catalog, song("single", 3)}}, {"SequenceStopped", true}};
    const QByteArray oldCache = QJsonDocument(old).toJson(QJsonDocument::Indented);
    const QStringList oldRows = {"list@0=3", "a@1=3", "b@1=0", "single@0=3"};
    const QByteArray songC = R"({"TaskType":1,"TaskState":3,"TaskId":"c","Url":"c","RunLoop":2})";
    const QByteArray lines = QByteArray(R"({"del":2})") + "\n" + R"({"id":3,"parent":1,"row":{"TaskType":1,"TaskState":3,"TaskId":"b","Url":"b"}})" + "\n"
        + R"({"id":5,"parent":1,"row":)" + songC + "}\n" + R"({"SequenceStopped":false})" + "\n";
    const QStringList changedRows = {"list@0=3", "b@1=3", "c@1=3", "single@0=3"};

    QTest::newRow("old cache") << oldCache << QByteArray() << oldRows << true;
    QTest::newRow("its journal") << oldCache << QByteArray(R"({"journal":1,"generation":0})" "\n" + lines)
                                 << changedRows << false;
    QTest::newRow("stale journal") << oldCache << QByteArray(R"({"journal":1,"generation":4})" "\n" + lines)
                                   << oldRows << true;
    QTest::newRow("journal without cache") << QByteArray() << QByteArray(R"({"journal":1,"generation":0})" "\n" + lines)
                                           << QStringList() << false;
    QTest::newRow("torn last line")
        << oldCache << QByteArray(R"({"journal":1,"generation":0})" "\n" + lines + R"({"id":6,"parent":1,"row":{"TaskTy)")
        << changedRows << false;
    QTest::newRow("whole last line without its newline")
        << oldCache << QByteArray(R"({"journal":1,"generation":0})" "\n" + lines + R"({"del":1})") << changedRows << false;
    QTest::newRow("unreadable line: the rest is not read")
        << oldCache << QByteArray(R"({"journal":1,"generation":0})" "\n" R"({"del":4})" "\n" "{\"del\n" + lines)
        << QStringList{"list@0=3", "a@1=3", "b@1=0"} << true;
    QTest::newRow("a parent that is gone drops the line")
        << oldCache << QByteArray(R"({"journal":1,"generation":0})" "\n" R"({"id":9,"parent":7,"row":{"TaskType":1,"TaskId":"x"}})" "\n" R"({"del":4})" "\n")
        << QStringList{"list@0=3", "a@1=3", "b@1=0"} << true;
    QTest::newRow("a deleted catalog takes its songs")
        << oldCache << QByteArray(R"({"journal":1,"generation":0})" "\n" R"({"del":1})" "\n" R"({"id":3,"parent":1,"row":{"TaskType":1,"TaskId":"b"}})" "\n")
        << QStringList{"single@0=3"} << true;

    // The new cache (generation 1) was written, the journal of its
    // generation not yet put in place: the old journal's lines after the
    // length the cache names still count, those before it are in the cache.
    const QByteArray header = R"({"journal":1,"generation":0})" "\n";
    const QByteArray before = R"({"SequenceStopped":false})" "\n";
    QJsonObject newCache = old;
    newCache.insert("Generation", 1);
    newCache.insert("JournalOffset", header.size() + before.size());
    QTest::newRow("crash between the new cache and its journal")
        << QJsonDocument(newCache).toJson(QJsonDocument::Compact) << QByteArray(header + before + R"({"del":4})" "\n")
        << QStringList{"list@0=3", "a@1=3", "b@1=0"} << true;
    newCache.insert("JournalOffset", 3);
    QTest::newRow("an offset inside the header")
        << QJsonDocument(newCache).toJson(QJsonDocument::Compact) << QByteArray(header + before + R"({"del":4})" "\n")
        << oldRows << true;
}

void TestTaskCache::filesOnDisk()
{
    QFETCH(QByteArray, cache);
    QFETCH(QByteArray, journal);
    QFETCH(QStringList, rows);
    QFETCH(bool, stopped);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taskcache.cfg"));
    if (!cache.isEmpty())
        QVERIFY(writeFile(path, cache));
    if (!journal.isEmpty())
        QVERIFY(writeFile(TaskCacheJournal::journalPath(path), journal));
    bool loadedStopped = !stopped;
    QCOMPARE(rowSummary(path, &loadedStopped), rows);
    QCOMPARE(loadedStopped, stopped);

    // The list loaded carries on with these files: a change appended after a
    // torn tail (cut off), after a journal that was stale, or beside an old
    // journal that the new cache follows, comes back with the rest.
    List list;
    list.scheduler.loadTaskCache(path);
    list.scheduler.setCachePath(path);
    list.addSong(nullptr);
    QCOMPARE(list.scheduler.flushTaskCache(), 0);
    QCOMPARE(loadedList(path), listAsLoaded(list.scheduler));
    QCOMPARE(rowSummary(path), rows + QStringList{songUrl(list.songsMade) + QStringLiteral("@0=0")});
}

// A song that ends in a long list costs a line of the journal: the whole
// cache is not written again, and the journal grows by about the row.
void TestTaskCache::songEndAppendsItsRowOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taskcache.cfg"));
    List list;
    list.scheduler.sequenceStopped = true;
    for (int i = 0; i < 10; ++i)
        list.addCatalog(300);
    list.scheduler.setCachePath(path);
    QCOMPARE(list.scheduler.saveTaskCache(path), 0);
    const QByteArray wholeCache = fileText(path);
    const qint64 journalBefore = QFileInfo(TaskCacheJournal::journalPath(path)).size();

    const QList<TaskRow *> songs = list.songRows();
    TaskRow *song = songs.at(1234);
    QCOMPARE(song->startTask(), 0);
    List::song(song)->finish(0);
    // The coalescing timer appends it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(TaskCacheJournal::journalPath(path)).size() > journalBefore, 60000);
    const qint64 appended = QFileInfo(TaskCacheJournal::journalPath(path)).size() - journalBefore;
    const qint64 rowSize = QJsonDocument(list.scheduler.cacheDocument()
                                             .value(QStringLiteral("items")).toArray()[4].toObject()
                                             .value(QStringLiteral("child")).toArray()[34].toObject())
                               .toJson(QJsonDocument::Compact).size();
    QVERIFY2(appended < rowSize + 100, qPrintable(QStringLiteral("%1 bytes for a row of %2").arg(appended).arg(rowSize)));
    QCOMPARE(fileText(path), wholeCache);
    QCOMPARE(rowSummary(path).at(4 * 301 + 1 + 34), songUrl(1235) + QStringLiteral("@1=3"));
}

// A program that changes its list without end is killed (SIGKILL) at
// random moments; each time the files hold a state the list went through,
// no older than the last append the program reported, and they load.
void TestTaskCache::killedAtRandomMomentsKeepsEveryAppend()
{
    const quint64 seed = qEnvironmentVariableIsSet("MELODROP_TEST_SEED")
        ? qEnvironmentVariable("MELODROP_TEST_SEED").toULongLong()
        : quint64(QDateTime::currentMSecsSinceEpoch());
    qInfo("seed %llu (MELODROP_TEST_SEED repeats it)", static_cast<unsigned long long>(seed));
    changingListSettings(m_cfg);
    Random timing(seed);
    for (int round = 0; round < 6; ++round) {
        const quint64 childSeed = seed + quint64(round);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("taskcache.cfg"));
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kChildArgument), path, QString::number(childSeed)});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        QVERIFY(child.waitForStarted(60000));
        // Some appends first (of a list of a thousand rows and more), then a
        // moment chosen at random.
        QByteArray reports;
        QElapsedTimer waited;
        waited.start();
        while (reports.count('\n') < 60 && child.state() == QProcess::Running && waited.elapsed() < 120000) {
            child.waitForReadyRead(1000);
            reports += child.readAllStandardOutput();
        }
        QCOMPARE(child.state(), QProcess::Running);
        QTest::qSleep(int(timing.below(1500)));
        child.kill();
        QVERIFY(child.waitForFinished(60000));
        reports += child.readAllStandardOutput();
        int reported = 0;
        for (const QByteArray &line : reports.split('\n')) {
            if (line.startsWith("appended "))
                reported = line.mid(9).toInt();
        }
        QVERIFY(reported > 0);

        QVERIFY(QJsonDocument::fromJson(fileText(path)).isObject());
        const QJsonObject onDisk = listPart(TaskCacheJournal::readDocument(path));
        // The same steps in memory: the files are the list after the last
        // step reported, or after a later one the program appended without
        // reporting it yet.
        List replay;
        replay.scheduler.sequenceStopped = true;
        Random random(childSeed);
        int step = 0;
        for (; step < reported; ++step)
            changeAtRandom(replay, random);
        bool found = false;
        for (;;) {
            if (listPart(replay.scheduler.cacheDocument()) == onDisk) {
                found = true;
                break;
            }
            if (step >= reported + kStepsPerAppend)
                break;
            changeAtRandom(replay, random);
            ++step;
        }
        QVERIFY2(found, qPrintable(QStringLiteral("round %1, seed %2: the files hold no state from step %3 on")
                                       .arg(round)
                                       .arg(childSeed)
                                       .arg(reported)));
        const int generation = QJsonDocument::fromJson(fileText(path)).object().value(QStringLiteral("Generation")).toInt();
        qInfo("round %d: killed after step %d was reported, the files hold step %d, cache generation %d", round,
              reported, step, generation);
        QVERIFY(replay.allRows().size() > 1000);
        // A program loads them.
        QCOMPARE(loadedList(path).value(QStringLiteral("items")).toArray().size(),
                 onDisk.value(QStringLiteral("items")).toArray().size());
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kChildArgument) == 0)
        return runChangingList(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toULongLong());
    TestTaskCache test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_taskcache.moc"
