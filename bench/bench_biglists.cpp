// Big task lists: 1,000, 10,000 and 30,000 song rows in 100 catalogs, on the
// scheduler alone (the command line's list) and in the task list window, with
// scripted tasks (no browser, no site).
//
//   bench_biglists [--sizes=1000,10000,30000] [--fill-only=<list|window>]
//                  [Google Benchmark options]
//
// Per size it measures the memory of a song row (the scheduler's rows alone,
// and the window's), the time to add a catalog of 300 songs, to apply a
// song's end and to find the next song to start with most rows finished, to
// bring the list to rest, to write and to load the task cache, the bytes
// written and the processor time spent on the cache in a minute in which
// songs end at 3 a second, the time the window takes to start with the cache
// and the longest stall of the window's event loop while songs end, a catalog
// is added, the list scrolls and the cache is kept. A table at the end gives
// the figures per size and their ratios to the smallest size: an operation
// that grows faster than its list shows there.
//
// --fill-only fills one list of the first size and ends (for a heap profiler).

#include "articletask.h"
#include "basetask.h"
#include "batchrowlist.h"
#include "catalogtask.h"
#include "cfg.h"
#include "schedulerclock.h"
#include "taskdlg.h"
#include "taskrow.h"
#include "taskscheduler.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "uiresources.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCatalogs = 100;
constexpr int kAddedSongs = 300;
// Of the songs of a filled list, those that have ended (done or failed);
// the rest wait, in the last catalogs, as in a list being worked through.
constexpr double kEndedShare = 0.95;
constexpr int kFailEvery = 50; // one song in 50 failed for good

// ---- scripted tasks ------------------------------------------------------

class BenchSong : public ArticleTask
{
public:
    int start() override { return BaseTask::start(); }
    int stop() override { return BaseTask::stop(); }
    // Ends the running song as a real one would: the audio's address known,
    // and its result.
    void finish(bool failed)
    {
        if (failed) {
            resultCode = -1;
            resultMessage = QStringLiteral("音频下载失败：网站返回 HTTP 503");
        } else {
            article.setAudioUrl(QStringLiteral("http://127.0.0.1:8080/audio/%1/%2.mp3?token=0123456789abcdef0123")
                                    .arg(article.Id.right(2), article.Id));
            resultCode = 0;
            resultMessage = QStringLiteral("下载完成：%1").arg(article.relativeFilePath());
        }
        BaseTask::stop();
    }
};

class BenchCatalog : public CatalogTask
{
public:
    int start() override { return BaseTask::start(); }
    int stop() override { return BaseTask::stop(); }
    void finish(const QVector<ArticleInfo> &songs)
    {
        catalog.articles = songs;
        catalog.Title = QStringLiteral("歌单 %1 的歌曲").arg(catalog.Id);
        catalog.ArtCount = songs.size();
        catalog.renumber();
        resultCode = 0;
        resultMessage = QStringLiteral("读到 %1 首").arg(songs.size());
        BaseTask::stop();
    }
};

int g_nextSongId = 100000;
int g_nextCatalogId = 5000;

QVector<ArticleInfo> newSongs(int count)
{
    QVector<ArticleInfo> songs;
    songs.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int id = g_nextSongId++;
        ArticleInfo song;
        song.Id = QString::number(id);
        song.Url = QStringLiteral("http://127.0.0.1:8080/play_detail/%1").arg(id);
        song.Title = QStringLiteral("第 %1 首歌的名字").arg(id);
        song.Singer = QStringLiteral("歌手 %1").arg(id % 97);
        song.Album = QStringLiteral("专辑 %1").arg(id % 211);
        songs.append(song);
    }
    return songs;
}

QString newCatalogUrl()
{
    return QStringLiteral("http://127.0.0.1:8080/playlist_detail/%1").arg(g_nextCatalogId++);
}

// ---- measuring ----

// Times every event delivered from the event loop itself (not the ones sent
// from inside another's handling) while watching: the slowest ones name
// what stalls the loop.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Slow
    {
        double seconds;
        std::string what;
    };
    bool watching = false;
    std::vector<Slow> slowest;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!watching || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const auto start = std::chrono::steady_clock::now();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        --m_depth;
        if (took > 0.02) {
            std::string what = receiver->metaObject()->className();
            if (!receiver->objectName().isEmpty())
                what += " " + receiver->objectName().toStdString();
            what += " event " + std::to_string(type);
            slowest.push_back({took, what});
        }
        return result;
    }

private:
    int m_depth = 0;
};

BenchApplication *g_app = nullptr;

qint64 heapBytes()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

double processCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes this process has handed to write() and its kin.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every figure of the table, by size and name.
std::map<std::string, std::map<int, double>> g_figures;
std::vector<std::string> g_figureOrder;

void record(const std::string &name, int size, double value)
{
    if (g_figures.find(name) == g_figures.end())
        g_figureOrder.push_back(name);
    g_figures[name][size] = value;
}

// Serves the starts that ended tasks booked, as the event loop would.
void settle(TaskScheduler *scheduler)
{
    while (scheduler->hasBookedStarts())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// ---- a filled list ---------------------------------------------------------

// One list of a size, on either face, and what runs in it.
class BigList : public QObject
{
public:
    enum Face { List, Window };

    BigList(Face face, int songs, const QString &cachePath)
    {
        if (face == Window) {
            QFile::remove(cachePath);
            m_dialog = std::make_unique<TaskDlg>(nullptr, cachePath);
            m_dialog->taskTree()->setCachePath(QString());
            m_scheduler = m_dialog->taskTree()->scheduler();
            m_dialog->show();
            QCoreApplication::processEvents();
        } else {
            m_rows = std::make_unique<BatchRowList>();
            m_ownScheduler = std::make_unique<TaskScheduler>(m_rows.get());
            m_scheduler = m_ownScheduler.get();
        }
        m_scheduler->setTaskMakers([] { return new BenchCatalog; }, [] { return new BenchSong; });
        m_scheduler->setPowerOffAllowed(false);
        connect(m_scheduler, &TaskScheduler::taskStarted, this, [this](TaskRow *row) {
            if (row->isSongRow())
                m_running.push_back(row);
        });
        connect(m_scheduler, &TaskScheduler::taskEnded, this, [this](TaskRow *row) {
            m_running.erase(std::remove(m_running.begin(), m_running.end(), row), m_running.end());
        });
        connect(m_scheduler, &TaskScheduler::rowsChanged, this, [this] {
            // Rows may have gone: keep only running rows still in the list.
            std::vector<TaskRow *> still;
            for (TaskRow *row : m_running) {
                if (m_live.count(row))
                    still.push_back(row);
            }
            m_running.swap(still);
        });
        const qint64 before = heapBytes();
        fill(songs);
        QCoreApplication::processEvents();
        m_bytesPerSong = double(heapBytes() - before) / songs;
    }

    ~BigList() override
    {
        m_scheduler->blockSignals(true);
        m_scheduler->setCachePath(QString());
        m_scheduler->deleteAllTasks();
    }

    TaskScheduler *scheduler() const { return m_scheduler; }
    TaskDlg *dialog() const { return m_dialog.get(); }
    double bytesPerSong() const { return m_bytesPerSong; }
    std::vector<TaskRow *> &running() { return m_running; }

    // A catalog row added and read, with its songs; the row.
    TaskRow *addCatalog(int songs)
    {
        const QString url = newCatalogUrl();
        m_scheduler->addCatalogTask(url, 1, nullptr);
        TaskRow *row = lastTopRow();
        auto *task = static_cast<BenchCatalog *>(row->task);
        task->catalog.setUrl(url);
        task->finish(newSongs(songs));
        noteLive(row);
        return row;
    }

    TaskRow *lastTopRow() const
    {
        if (!m_dialog)
            return m_rows->topRow(m_rows->topRowCount() - 1);
        TaskTreeWidget *tree = m_dialog->taskTree();
        return TaskTreeWidget::rowOf(tree->topLevelItem(tree->topLevelItemCount() - 1));
    }

    // The song that has run longest; null (the run marked failed) when none
    // runs.
    TaskRow *firstRunning(benchmark::State &state)
    {
        if (m_running.empty()) {
            state.SkipWithError("no song runs");
            return nullptr;
        }
        return m_running.front();
    }

    // Ends a running song (failed one time in kFailEvery).
    void endSong(TaskRow *row)
    {
        auto *song = static_cast<BenchSong *>(row->task);
        song->finish(song->article.Id.toInt() % kFailEvery == 0);
    }

    // Every row, each before its children.
    void forEachRow(const std::function<void(TaskRow *)> &call) const
    {
        const std::function<void(TaskRow *)> walk = [&](TaskRow *row) {
            if (!row)
                return;
            call(row);
            for (int i = 0; i < row->childRowCount(); ++i)
                walk(row->childRow(i));
        };
        if (m_dialog) {
            TaskTreeWidget *tree = m_dialog->taskTree();
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                walk(TaskTreeWidget::rowOf(tree->topLevelItem(i)));
        } else {
            for (int i = 0; i < m_rows->topRowCount(); ++i)
                walk(m_rows->topRow(i));
        }
    }

    void forget(TaskRow *row)
    {
        m_live.erase(row);
        for (int i = 0; i < row->childRowCount(); ++i)
            m_live.erase(row->childRow(i));
    }

private:
    void noteLive(TaskRow *row)
    {
        m_live.insert(row);
        for (int i = 0; i < row->childRowCount(); ++i)
            m_live.insert(row->childRow(i));
    }

    void fill(int songs)
    {
        Cfg::instance()->main.MaxTask = 3;
        Cfg::instance()->main.MaxRetry = 0;
        const int perCatalog = songs / kCatalogs;
        for (int i = 0; i < kCatalogs; ++i) {
            addCatalog(perCatalog);
            settle(m_scheduler);
        }
        // Work through the list in its order until most songs have ended.
        const int toEnd = int(songs * kEndedShare);
        for (int ended = 0; ended < toEnd;) {
            settle(m_scheduler);
            if (m_running.empty())
                break;
            TaskRow *row = m_running.front();
            endSong(row);
            ++ended;
        }
        settle(m_scheduler);
    }

    std::unique_ptr<TaskDlg> m_dialog;
    std::unique_ptr<BatchRowList> m_rows;
    std::unique_ptr<TaskScheduler> m_ownScheduler;
    TaskScheduler *m_scheduler = nullptr;
    std::vector<TaskRow *> m_running;
    std::set<TaskRow *> m_live;
    double m_bytesPerSong = 0;
};

// ---- the measures ----------------------------------------------------------

QString g_folder;
std::unique_ptr<BigList> g_list;
int g_listSize = 0;
BigList::Face g_listFace = BigList::List;

const char *faceName(BigList::Face face)
{
    return face == BigList::Window ? "window" : "list";
}

BigList *listOf(BigList::Face face, int size)
{
    if (!g_list || g_listSize != size || g_listFace != face) {
        g_list.reset();
        g_list = std::make_unique<BigList>(face, size, g_folder + QStringLiteral("/window-cache.cfg"));
        g_listSize = size;
        g_listFace = face;
        record(std::string("memory per song row, ") + faceName(face) + " (bytes)", size, g_list->bytesPerSong());
    }
    return g_list.get();
}

std::string figureName(const char *what, BigList::Face face)
{
    return std::string(what) + ", " + faceName(face);
}

void reportMean(benchmark::State &state, const std::string &name, int size, double totalSeconds, double scale = 1)
{
    const double mean = state.iterations() > 0 ? totalSeconds / state.iterations() : 0;
    record(name, size, mean * scale);
}

void BM_AddCatalog(benchmark::State &state, BigList::Face face)
{
    const int size = int(state.range(0));
    BigList *list = listOf(face, size);
    TaskScheduler *scheduler = list->scheduler();
    double total = 0;
    for (auto _ : state) {
        const double start = nowSeconds();
        TaskRow *row = list->addCatalog(kAddedSongs);
        const double took = nowSeconds() - start;
        total += took;
        state.SetIterationTime(took);
        // Its songs must not start: the three tasks of the list run.
        list->forget(row);
        scheduler->deleteSelectedTasks({row});
        settle(scheduler);
    }
    reportMean(state, figureName("add a catalog of 300 songs, per song (µs)", face), size, total, 1e6 / kAddedSongs);
}

// A song's end: its row's counts, the cache's turn and its successor booked.
// Then the successor's start: the search for the next waiting row. The ended
// song waits again, so that the list stays as it is.
void BM_EndAndStart(benchmark::State &state, BigList::Face face)
{
    const int size = int(state.range(0));
    BigList *list = listOf(face, size);
    TaskScheduler *scheduler = list->scheduler();
    double endTotal = 0;
    double startTotal = 0;
    for (auto _ : state) {
        TaskRow *row = list->firstRunning(state);
        if (!row)
            break;
        const double t0 = nowSeconds();
        list->endSong(row);
        const double t1 = nowSeconds();
        settle(scheduler);
        const double t2 = nowSeconds();
        endTotal += t1 - t0;
        startTotal += t2 - t1;
        state.SetIterationTime(t2 - t0);
        row->setTaskState(BaseTask::Waiting);
    }
    reportMean(state, figureName("apply a song's end (µs)", face), size, endTotal, 1e6);
    reportMean(state, figureName("find and start the next song (µs)", face), size, startTotal, 1e6);
}

// The last song of the list ends: nothing waits, nothing will be restarted,
// the list comes to rest. Then the song is started again.
void BM_EndAtRest(benchmark::State &state, BigList::Face face)
{
    const int size = int(state.range(0));
    BigList *list = listOf(face, size);
    TaskScheduler *scheduler = list->scheduler();
    // The user stops the songs that wait; one song is left running.
    QList<TaskRow *> waiting;
    list->forEachRow([&](TaskRow *row) {
        if (row->isWaiting())
            waiting.append(row);
    });
    scheduler->stopSelectedTasks(waiting);
    while (list->running().size() > 1) {
        list->endSong(list->running().back());
        settle(scheduler);
    }
    int rests = 0;
    QObject guard;
    QObject::connect(scheduler, &TaskScheduler::listCameToRest, &guard, [&rests] { ++rests; });
    double total = 0;
    for (auto _ : state) {
        TaskRow *row = list->firstRunning(state);
        if (!row)
            break;
        const double t0 = nowSeconds();
        list->endSong(row);
        settle(scheduler);
        const double took = nowSeconds() - t0;
        total += took;
        state.SetIterationTime(took);
        row->setTaskState(BaseTask::Waiting);
        scheduler->startNextTask();
    }
    if (rests < state.iterations())
        state.SkipWithError("the list did not come to rest at every end");
    reportMean(state, figureName("last song's end, list at rest (µs)", face), size, total, 1e6);
}

void BM_SaveCache(benchmark::State &state, BigList::Face face)
{
    const int size = int(state.range(0));
    BigList *list = listOf(face, size);
    const QString path = g_folder + QStringLiteral("/saved.cfg");
    double total = 0;
    for (auto _ : state) {
        const double t0 = nowSeconds();
        if (list->scheduler()->saveTaskCache(path) != 0)
            state.SkipWithError("the cache was not written");
        const double took = nowSeconds() - t0;
        total += took;
        state.SetIterationTime(took);
    }
    reportMean(state, figureName("write the whole cache (ms, whole list)", face), size, total, 1e3);
    record("cache size per song row (bytes)", size, double(QFileInfo(path).size()) / size);
}

// The command line's list restored from the cache the window wrote.
void BM_LoadCacheList(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QString path = g_folder + QStringLiteral("/saved.cfg");
    double total = 0;
    for (auto _ : state) {
        auto rows = std::make_unique<BatchRowList>();
        auto scheduler = std::make_unique<TaskScheduler>(rows.get());
        const double t0 = nowSeconds();
        scheduler->loadTaskCache(path);
        const double took = nowSeconds() - t0;
        total += took;
        state.SetIterationTime(took);
        if (scheduler->songTally().total < size)
            state.SkipWithError("the cache did not load whole");
        scheduler->deleteAllTasks();
    }
    reportMean(state, "load the cache, list (ms, whole list)", size, total, 1e3);
}

// The task list window made with the cache, shown and drawn.
void BM_StartWindow(benchmark::State &state)
{
    const int size = int(state.range(0));
    g_list.reset();
    const QString path = g_folder + QStringLiteral("/saved.cfg");
    double total = 0;
    for (auto _ : state) {
        const double t0 = nowSeconds();
        auto dialog = std::make_unique<TaskDlg>(nullptr, path);
        dialog->show();
        QCoreApplication::processEvents();
        dialog->repaint();
        const double took = nowSeconds() - t0;
        total += took;
        state.SetIterationTime(took);
        if (dialog->taskTree()->songTally().total < size)
            state.SkipWithError("the cache did not load whole");
        dialog->taskTree()->setCachePath(QString());
        dialog->taskTree()->deleteAllTasks();
    }
    reportMean(state, "start the window with the cache (ms, whole list)", size, total, 1e3);
}

// A minute in which songs end at 3 a second, the cache kept as the list
// keeps it (a turn of its writer every second): bytes handed to the system
// and processor time of those turns.
void BM_CacheMinute(benchmark::State &state, BigList::Face face)
{
    const int size = int(state.range(0));
    BigList *list = listOf(face, size);
    TaskScheduler *scheduler = list->scheduler();
    const QString path = g_folder + QStringLiteral("/minute.cfg");
    QFile::remove(path);
    // As the window keeps it: the whole list written once, then its changes.
    scheduler->setCachePath(path);
    scheduler->flushTaskCache();
    double cpu = 0;
    double bytes = 0;
    int minutes = 0;
    for (auto _ : state) {
        double took = 0;
        for (int second = 0; second < 60; ++second) {
            for (int i = 0; i < 3 && !list->running().empty(); ++i) {
                TaskRow *row = list->running().front();
                list->endSong(row);
                row->setTaskState(BaseTask::Waiting);
                settle(scheduler);
            }
            const double c0 = processCpuSeconds();
            const qint64 b0 = bytesWritten();
            const double t0 = nowSeconds();
            scheduler->flushTaskCache();
            took += nowSeconds() - t0;
            cpu += processCpuSeconds() - c0;
            bytes += bytesWritten() - b0;
        }
        ++minutes;
        state.SetIterationTime(took);
    }
    // A compaction, which the journal's growth brings about every hour or
    // two at this pace: on a worker thread, from the files.
    scheduler->setJournalLimit(0);
    const double c0 = processCpuSeconds();
    const double t0 = nowSeconds();
    list->endSong(list->running().front());
    settle(scheduler);
    scheduler->flushTaskCache();
    scheduler->waitForCompaction();
    record(figureName("cache: one compaction, off the window's thread (ms, whole list)", face), size,
           (nowSeconds() - t0) * 1e3);
    record(figureName("cache: its processor time (ms, whole list)", face), size, (processCpuSeconds() - c0) * 1e3);
    scheduler->setJournalLimit(-1);
    scheduler->setCachePath(QString());
    record(figureName("cache: bytes written per minute (kB)", face), size, bytes / minutes / 1024);
    record(figureName("cache: share of one core (%)", face), size, cpu / minutes / 60 * 100);
}

// The window's event loop while songs end at 3 a second, a catalog of 300 is
// added, the list scrolls and the cache is kept: the longest time between two
// turns of the loop.
void BM_WindowStall(benchmark::State &state)
{
    const int size = int(state.range(0));
    BigList *list = listOf(BigList::Window, size);
    TaskScheduler *scheduler = list->scheduler();
    TaskTreeWidget *tree = list->dialog()->taskTree();
    const QString path = g_folder + QStringLiteral("/stall.cfg");
    QFile::remove(path);
    scheduler->setCachePath(path);
    scheduler->flushTaskCache();
    double longest = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer ends;
        ends.setObjectName(QStringLiteral("song ends"));
        ends.setInterval(333);
        QObject::connect(&ends, &QTimer::timeout, [&] {
            if (list->running().empty())
                return;
            TaskRow *row = list->running().front();
            list->endSong(row);
            row->setTaskState(BaseTask::Waiting);
        });
        QTimer scroll;
        scroll.setObjectName(QStringLiteral("scroll"));
        scroll.setInterval(250);
        int step = 0;
        QObject::connect(&scroll, &QTimer::timeout, [&] {
            QScrollBar *bar = tree->verticalScrollBar();
            bar->setValue(int((quint64(++step) * 7919) % quint64(qMax(1, bar->maximum()))));
        });
        TaskRow *added = nullptr;
        QTimer::singleShot(3000, [&] { added = list->addCatalog(kAddedSongs); });
        double last = nowSeconds();
        double worst = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = nowSeconds();
            worst = std::max(worst, now - last);
            last = now;
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        ends.start();
        scroll.start();
        tick.start();
        last = nowSeconds();
        g_app->slowest.clear();
        g_app->watching = true;
        loop.exec();
        g_app->watching = false;
        std::sort(g_app->slowest.begin(), g_app->slowest.end(),
                  [](const BenchApplication::Slow &a, const BenchApplication::Slow &b) { return a.seconds > b.seconds; });
        for (std::size_t i = 0; i < g_app->slowest.size() && i < 5; ++i)
            std::fprintf(stderr, "%d rows: slow event %.1f ms: %s\n", size, g_app->slowest[i].seconds * 1e3,
                         g_app->slowest[i].what.c_str());
        longest = std::max(longest, worst);
        state.SetIterationTime(10);
        if (added) {
            list->forget(added);
            scheduler->stopSelectedTasks({added});
        }
    }
    scheduler->setCachePath(QString());
    record("longest stall of the window's event loop (ms)", size, longest * 1e3);
}

void printTable(const std::vector<int> &sizes)
{
    std::printf("\n%-58s", "per size");
    for (int size : sizes)
        std::printf("%12d", size);
    for (std::size_t i = 1; i < sizes.size(); ++i)
        std::printf("%12s", (std::to_string(sizes[i] / sizes[0]) + "x rows").c_str());
    std::printf("\n");
    for (const std::string &name : g_figureOrder) {
        const std::map<int, double> &values = g_figures[name];
        std::printf("%-58s", name.c_str());
        for (int size : sizes) {
            const auto found = values.find(size);
            if (found == values.end())
                std::printf("%12s", "-");
            else
                std::printf("%12.2f", found->second);
        }
        // Figures of the whole list are compared per row: a ratio of 1
        // means linear growth.
        const bool whole = name.find("whole list") != std::string::npos
            || name.find("per minute") != std::string::npos || name.find("share of") != std::string::npos;
        const auto first = values.find(sizes[0]);
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            const auto found = values.find(sizes[i]);
            if (first == values.end() || found == values.end() || first->second <= 0) {
                std::printf("%12s", "-");
                continue;
            }
            double ratio = found->second / first->second;
            if (name.find("whole list") != std::string::npos)
                ratio /= double(sizes[i]) / sizes[0];
            std::printf("%11.2f%s", ratio, whole && name.find("whole list") != std::string::npos ? "r" : "x");
        }
        std::printf("\n");
    }
    std::printf("(x: ratio to the first size; r: ratio per song row, 1.00 = linear)\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> sizes = {1000, 10000, 30000};
    QString fillOnly;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--sizes="))) {
            sizes.clear();
            for (const QString &each : argument.mid(8).split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes.push_back(qMax(kCatalogs, each.toInt()));
        } else if (argument.startsWith(QLatin1String("--fill-only="))) {
            fillOnly = argument.mid(12);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    BenchApplication app(restCount, rest.data());
    g_app = &app;
    QTemporaryDir folder;
    g_folder = folder.path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    initUiResources();
    Cfg cfg;
    cfg.main.SavePath = folder.path() + QStringLiteral("/songs");
    cfg.main.Notify = 0;

    if (!fillOnly.isEmpty() && !sizes.empty()) {
        const BigList::Face face = fillOnly == QLatin1String("window") ? BigList::Window : BigList::List;
        BigList *list = listOf(face, sizes[0]);
        std::printf("%s, %d song rows: %.0f bytes per song row\n", faceName(face), sizes[0], list->bytesPerSong());
        g_list.reset();
        return 0;
    }

    for (int size : sizes) {
        for (BigList::Face face : {BigList::List, BigList::Window}) {
            const std::string suffix = std::string("/") + faceName(face);
            benchmark::RegisterBenchmark(("AddCatalog300" + suffix).c_str(), BM_AddCatalog, face)
                ->Arg(size)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
            benchmark::RegisterBenchmark(("EndAndStart" + suffix).c_str(), BM_EndAndStart, face)
                ->Arg(size)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
            benchmark::RegisterBenchmark(("SaveCache" + suffix).c_str(), BM_SaveCache, face)
                ->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
            if (face == BigList::List) {
                benchmark::RegisterBenchmark("LoadCache/list", BM_LoadCacheList)
                    ->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
            }
            benchmark::RegisterBenchmark(("CacheMinute" + suffix).c_str(), BM_CacheMinute, face)
                ->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
            benchmark::RegisterBenchmark(("EndAtRest" + suffix).c_str(), BM_EndAtRest, face)
                ->Arg(size)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
            if (face == BigList::Window) {
                benchmark::RegisterBenchmark("WindowStall", BM_WindowStall)
                    ->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
                benchmark::RegisterBenchmark("StartWindow", BM_StartWindow)
                    ->Arg(size)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
            }
        }
    }
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    g_list.reset();
    printTable(sizes);
    return 0;
}
