// The task scheduler as a state machine: random runs of scripted catalogs
// and songs on a virtual clock (songs that are done, skipped, fail once or
// fail every time, catalogs that list while songs run and share songs), with
// MaxTask 1 to 8 and the user's commands at random moments, on the command
// line's list and on the task list window's tree. After every event the
// invariants are checked; a failure names its seed, which
// MELODROP_SCHEDULER_SEED=<seed> replays alone (MELODROP_SCHEDULER_RUNS sets
// how many runs are tried).
#include "articletask.h"
#include "basetask.h"
#include "batchrowlist.h"
#include "catalogtask.h"
#include "cfg.h"
#include "schedulerclock.h"
#include "taskrow.h"
#include "taskscheduler.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "testrandom.h"
#include "uitestsetup.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

namespace {

// Serves the starts that ended tasks booked, as the event loop would, until
// none is left (tasks that end at once book further ones).
void serveBookedStarts(TaskScheduler &scheduler)
{
    // Only queued calls are delivered here, for any receiver (nullptr); timers are left alone, so
    // real time has no part in a run.
    while (scheduler.hasBookedStarts())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Time moves only when the run moves it.
class VirtualClock : public SchedulerClock
{
public:
    // Virtual milliseconds, counted from 0 for each run.
    qint64 now = 0;
    // Kept apart from callback: play() clears it before it makes the call, so that a call which
    // asks for the next one finds the clock free.
    bool armed = false;
    qint64 due = 0;
    std::function<void()> callback;

    qint64 nowMs() const override { return now; }
    // One call is pending at a time: a second request replaces the first. At now 500 a delay of
    // 200 is due at 700, and a delay of -50 counts as 0 and is due at 500.
    void callAfter(qint64 delayMs, const std::function<void()> &call) override
    {
        armed = true;
        due = now + qMax<qint64>(0, delayMs);
        callback = call;
    }
    // due keeps its old value, so it may be read only while armed is true.
    void cancel() override
    {
        armed = false;
        callback = nullptr;
    }
    bool hasCall() const override { return armed; }
};

// Declared ahead because the model tasks hold a pointer to their run; their start() bodies stand
// after Run, whose methods they call.
class Run;

// How a song behaves on each of its runs.
enum class SongKind { Done, Skipped, FailsOnce, FailsAlways };

// A song without any download: started, it stays running until finish() or stop() is called. With
// a null run nobody plans its end, and the test ends it by hand.
class ModelSong : public ArticleTask
{
public:
    explicit ModelSong(Run *run) : m_run(run) {}
    int start() override;
    int stop() override { return BaseTask::stop(); }
    // The result is set before BaseTask::stop() ends the task, so that whoever hears of the end
    // finds it there. Codes below 0 are failures; 0 and above count as done.
    void finish(int code)
    {
        resultCode = code;
        resultMessage = code < 0 ? QStringLiteral("failed") : QStringLiteral("done");
        BaseTask::stop();
    }

private:
    Run *m_run;
};

class ModelCatalog : public CatalogTask
{
public:
    explicit ModelCatalog(Run *run) : m_run(run) {}
    int start() override;
    int stop() override { return BaseTask::stop(); }
    // The songs go into the catalog before it ends, because the scheduler makes its song rows from
    // them once it hears of the end.
    void finish(int code, const QList<ArticleInfo> &songs)
    {
        catalog.articles = songs.toVector();
        resultCode = code;
        resultMessage = QStringLiteral("listed");
        BaseTask::stop();
    }

private:
    Run *m_run;
};

// One random run; failure() is empty while every invariant holds.
class Run : public QObject
{
public:
    // Everything random comes from m_random in a fixed order, so a seed stands for one exact run.
    // A draw added, removed or moved gives every seed a different run, and seeds noted earlier no
    // longer replay the same failure.
    Run(quint64 seed, bool onWindowTree, Cfg &cfg) : m_random(seed), m_seed(seed), m_cfg(cfg)
    {
        cfg.main.MaxTask = 1 + m_random.below(8);
        cfg.main.MaxRetry = m_random.below(4);
        // The tree brings its own scheduler, which is only borrowed; the plain list needs one made
        // here. After this m_scheduler is used alike for both.
        if (onWindowTree) {
            m_tree = std::make_unique<TaskTreeWidget>();
            m_scheduler = m_tree->scheduler();
        } else {
            m_owned = std::make_unique<TaskScheduler>(&m_list);
            m_scheduler = m_owned.get();
        }
        // Set before the first task exists, so that restart delays are measured in virtual time
        // from the start.
        m_scheduler->setClock(&m_clock);
        // 200 to 2199 ms, short beside the commands' spacing, so that restarts and commands mix.
        m_scheduler->setRetryDelay(200 + m_random.below(2000));
        m_scheduler->setKeepsFull(m_random.below(2) == 0);
        m_scheduler->setPowerOffAllowed(true);
        // Takes the place of running a command, so nothing is really switched off. A rest is told
        // first and the power-off follows, hence the counters must be equal here: at the second
        // rest m_restsTold is 2 and m_powerOffs has just become 2.
        m_scheduler->setCommandRunner([this](const QString &, const QStringList &) {
            ++m_powerOffs;
            if (!atRest())
                fail(QStringLiteral("power-off while the list is not at rest"));
            if (m_powerOffs != m_restsTold)
                fail(QStringLiteral("power-off without a rest told just before"));
            return true;
        });
        m_scheduler->setTaskMakers([this] { return new ModelCatalog(this); }, [this] { return new ModelSong(this); });
        connect(m_scheduler, &TaskScheduler::taskStarted, this, &Run::onStarted);
        connect(m_scheduler, &TaskScheduler::taskEnded, this, &Run::onEnded);
        // A start makes a rest due (onStarted) and this clears it, so a second rest without a
        // start in between is caught. The state is also checked against atRest(), which does not
        // ask the scheduler.
        connect(m_scheduler, &TaskScheduler::listCameToRest, this, [this] {
            ++m_restsTold;
            if (!atRest())
                fail(QStringLiteral("rest told while the list is not at rest"));
            if (!m_restDue)
                fail(QStringLiteral("rest told twice, or with nothing started since the last"));
            m_restDue = false;
        });
        // A small pool of songs that catalogs share.
        const int poolSize = 4 + m_random.below(20);
        // 4 to 23 songs. Lists of up to seven drawn from so few overlap often, which is what puts
        // one song on several rows.
        for (int i = 0; i < poolSize; ++i)
            m_pool.append(newSong(i));
    }

    // With signals blocked, deleting tasks that still run adds no ends or rests to a run that is
    // over. The scheduler lets go of the clock last.
    ~Run() override
    {
        m_scheduler->blockSignals(true);
        m_scheduler->deleteAllTasks();
        m_scheduler->setClock(nullptr);
    }

    QString failure() const { return m_failure; }

    // The simulation's loop: takes whichever comes first, the scheduler's clock call or the next
    // planned event, moves the time there, lets it act and checks the invariants. It stops at the
    // first failure or when neither is left.
    void play()
    {
        // Up to 29 commands, each 0 to 3999 ms after the one before. Only their times are fixed
        // here; what a command does is drawn when it is handled.
        const int commands = m_random.below(30);
        qint64 at = 0;
        for (int i = 0; i < commands; ++i) {
            at += m_random.below(4000);
            m_events.emplace(at, Event{Event::Command, nullptr, 0});
        }
        // The first catalog comes as the user adds it.
        addCatalog();
        settleAndCheck();
        // At the end the user starts the sequence once more, and the list
        // must come to rest within a bounded time.
        m_events.emplace(at + 1, Event{Event::FinalStart, nullptr, 0});
        // About 2.8 hours of virtual time after the last command, so that tasks restarted without
        // end become a failure instead of an endless loop.
        const qint64 limit = at + 10'000'000;
        while (m_failure.isEmpty()) {
            const bool haveEvent = !m_events.empty();
            if (!haveEvent && !m_clock.armed)
                break;
            // At equal times the clock's call goes before the event.
            if (m_clock.armed && (!haveEvent || m_clock.due <= m_events.begin()->first)) {
                m_clock.now = qMax(m_clock.now, m_clock.due);
                m_clock.armed = false;
                // Disarmed and moved out before it is made: the call may ask for the next one, and
                // clearing afterwards would throw that request away.
                const std::function<void()> call = std::move(m_clock.callback);
                if (call)
                    call();
            } else {
                const auto first = m_events.begin();
                // Copied and erased before it is handled, since handling may add events to the
                // same map and the reference into it ends with the erase.
                const Event event = first->second;
                m_clock.now = qMax(m_clock.now, first->first);
                m_events.erase(first);
                handle(event);
            }
            if (m_clock.now > limit)
                fail(QStringLiteral("no rest within %1 ms of virtual time").arg(limit));
            settleAndCheck();
        }
        if (!m_failure.isEmpty())
            return;
        // Nothing is left that could move the list on. Either it is stuck with work undone, or it
        // rests and the signal was missed; the two are told apart because they point to different
        // causes.
        if (!atRest())
            fail(QStringLiteral("the run ended without coming to rest: %1").arg(describe()));
        else if (m_restDue)
            fail(QStringLiteral("the list is at rest, but its rest was never told"));
    }

    // Task reports.
    void songStarting(ModelSong *song)
    {
        // Called by ModelSong::start() before BaseTask::start(), so TaskState still shows how the
        // previous run left the song.
        if (song->TaskState == BaseTask::Running)
            fail(QStringLiteral("a running song was started again: %1").arg(song->TaskId));
        // RunLoop counts the runs already started, hence the number of the one about to begin is
        // one more. The planned end carries it, so that it can't end a later run.
        const int runNumber = song->RunLoop + 1;
        // The kind belongs to the song, the run number to the task: a song that fails once does so
        // on the first run of each row that holds it.
        const SongKind kind = m_kinds.value(song->article.Id);
        int code = 0;
        switch (kind) {
        case SongKind::Done: code = 0; break;
        case SongKind::Skipped: code = 1; break;
        case SongKind::FailsOnce: code = runNumber == 1 ? -1 : 0; break;
        case SongKind::FailsAlways: code = -1; break;
        }
        // Some songs end at once (skipped, or failing before any page).
        const qint64 length = m_random.below(3) == 0 ? 0 : 1 + m_random.below(3000);
        // With length 0 the end is due at the current time, yet it is still play() that handles
        // it, after start() has returned.
        m_events.emplace(m_clock.now + length, Event{Event::EndSong, song, runNumber, code});
    }
    void catalogStarting(ModelCatalog *catalog)
    {
        if (catalog->TaskState == BaseTask::Running)
            fail(QStringLiteral("a running catalog was started again: %1").arg(catalog->Url));
        const int runNumber = catalog->RunLoop + 1;
        // One catalog run in five fails. The end comes 1 to 5000 ms later, so that songs of other
        // catalogs run and end meanwhile.
        const int code = m_random.below(5) == 0 ? -1 : 0;
        m_events.emplace(m_clock.now + 1 + m_random.below(5000), Event{Event::EndCatalog, catalog, runNumber, code});
    }

private:
    struct Event
    {
        enum Kind { Command, FinalStart, EndSong, EndCatalog } kind;
        // Turns null when the task is deleted before its planned end, as the delete commands may
        // do; handle() then drops the event.
        QPointer<BaseTask> task;
        int runNumber;
        int code = 0;
    };

    ArticleInfo newSong(int i)
    {
        ArticleInfo song;
        song.Id = QString::number(1000 + i);
        song.Url = QStringLiteral("https://site.test/play_detail/%1").arg(song.Id);
        song.Title = QStringLiteral("Song %1").arg(i);
        song.Singer = QStringLiteral("Singer");
        // Of ten values, five give a done song, two a skipped one, two one that fails once and one
        // that always fails.
        const int kind = m_random.below(10);
        m_kinds.insert(song.Id, kind < 5 ? SongKind::Done
                                : kind < 7 ? SongKind::Skipped
                                : kind < 9 ? SongKind::FailsOnce
                                           : SongKind::FailsAlways);
        return song;
    }

    // Keeps the first failure only: later ones are often mere consequences of it.
    void fail(const QString &what)
    {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("seed %1 (MaxTask %2, MaxRetry %3, at %4 ms): %5")
                            .arg(m_seed)
                            .arg(m_cfg.main.MaxTask)
                            .arg(m_cfg.main.MaxRetry)
                            .arg(m_clock.now)
                            .arg(what);
    }

    // All rows, songs below catalogs included, in either kind of list. Tree items that have no row
    // are passed over.
    QList<TaskRow *> rows() const
    {
        QList<TaskRow *> all;
        if (m_tree) {
            for (QTreeWidgetItemIterator it(m_tree.get()); *it; ++it) {
                if (TaskRow *row = TaskTreeWidget::rowOf(*it))
                    all.append(row);
            }
            return all;
        }
        return m_list.allRows();
    }

    // Takes each row with a chance of one in three; the selection may be empty or hold running,
    // waiting and ended rows together.
    QList<TaskRow *> randomSelection()
    {
        const QList<TaskRow *> all = rows();
        QList<TaskRow *> chosen;
        for (TaskRow *row : all) {
            if (m_random.below(3) == 0)
                chosen.append(row);
        }
        return chosen;
    }

    // The list at rest, found without the scheduler's help.
    bool atRest() const
    {
        // A stopped sequence is not a rest, even when nothing runs.
        if (m_scheduler->sequenceStopped)
            return false;
        for (const TaskRow *row : rows()) {
            if (row->isRunning() || row->isWaiting())
                return false;
            // A failed row with restarts left will come back. With MaxRetry 2 a row with
            // restartsDone 1 still prevents the rest, one with 2 does not.
            if (row->isFailed() && row->isFinished() && row->restartsDone < TaskScheduler::maxRetries())
                return false;
        }
        return true;
    }

    // Each row reads id:state/result/restarts done; a row without a task shows state -1.
    QString describe() const
    {
        QStringList states;
        for (const TaskRow *row : rows())
            states << QStringLiteral("%1:%2/%3/%4").arg(row->taskId()).arg(row->task ? row->task->TaskState : -1)
                          .arg(row->task ? row->task->resultCode : 0).arg(row->restartsDone);
        return QStringLiteral("stopped %1, running %2, rows %3")
            .arg(m_scheduler->sequenceStopped)
            .arg(m_scheduler->runningCount)
            .arg(states.join(QLatin1Char(' ')));
    }

    // The counter gives every catalog of a run its own address.
    void addCatalog()
    {
        const QString url = QStringLiteral("https://site.test/playlist_detail/%1").arg(++m_catalogs);
        m_scheduler->addCatalogTask(url, 2, nullptr);
    }

    // Zero to seven songs drawn from the pool with repetition, so one catalog may hold a song
    // twice. Index is the place in this list, not in the pool.
    QList<ArticleInfo> someSongs()
    {
        QList<ArticleInfo> songs;
        const int count = m_random.below(8);
        for (int i = 0; i < count; ++i) {
            ArticleInfo song = m_pool.at(m_random.below(m_pool.size()));
            song.Index = songs.size();
            songs.append(song);
        }
        return songs;
    }

    void handle(const Event &event)
    {
        switch (event.kind) {
        case Event::EndSong:
            if (auto *song = static_cast<ModelSong *>(event.task.data())) {
                // An end counts only for the run it was planned for. A song stopped and started
                // again has RunLoop 2, and the leftover end of run 1 is ignored.
                if (song->TaskState == BaseTask::Running && song->RunLoop == event.runNumber)
                    song->finish(event.code);
            }
            return;
        case Event::EndCatalog:
            if (auto *catalog = static_cast<ModelCatalog *>(event.task.data())) {
                if (catalog->TaskState == BaseTask::Running && catalog->RunLoop == event.runNumber)
                    catalog->finish(event.code, event.code < 0 ? QList<ArticleInfo>() : someSongs());
            }
            return;
        case Event::FinalStart:
            // Without this a stop drawn late in the run would leave the sequence stopped, and
            // atRest() could not become true.
            m_scheduler->setSequenceStopped(false);
            m_scheduler->startNextTask();
            return;
        case Event::Command:
            command();
            return;
        }
    }

    void command()
    {
        // Cases 0 to 8 have one chance in eleven each; 9 and 10 fall to the default, so a new
        // catalog is twice as likely as any single command.
        switch (m_random.below(11)) {
        case 0: // "开始"
            m_scheduler->setSequenceStopped(false);
            m_scheduler->startNextTask();
            break;
        case 1: // "停止"
            m_scheduler->setSequenceStopped(true);
            break;
        case 2:
            m_scheduler->startSelectedTasks(randomSelection());
            break;
        case 3:
            m_scheduler->stopSelectedTasks(randomSelection());
            break;
        case 4:
            m_scheduler->deleteSelectedTasks(randomSelection());
            break;
        case 5:
            m_scheduler->deleteFinishedTasks();
            break;
        case 6:
            m_scheduler->retryFailedTasks();
            break;
        case 7:
            // Emptying the list is done one time in four, about once in 44 commands, so that most
            // lists live long enough to grow.
            if (m_random.below(4) == 0) {
                m_scheduler->deleteAllTasks();
                m_restDue = false; // dropped, not done
            }
            break;
        case 8: {
            // A song page added on its own.
            const ArticleInfo song = m_pool.at(m_random.below(m_pool.size()));
            m_scheduler->addSongTask(song, nullptr);
            break;
        }
        default: // a catalog added by the user starts at once
            m_scheduler->setSequenceStopped(false);
            addCatalog();
            break;
        }
    }

    void onStarted(TaskRow *row)
    {
        if (m_running.contains(row->task))
            fail(QStringLiteral("started twice without an end: %1").arg(row->taskId()));
        m_running.insert(row->task);
        m_restDue = true;
    }

    void onEnded(TaskRow *row)
    {
        // A running task that is stopped or deleted must report its end as well; otherwise it
        // stays in m_running and settleAndCheck() finds the sizes apart.
        if (!m_running.remove(row->task))
            fail(QStringLiteral("ended without a start: %1").arg(row->taskId()));
    }

    void settleAndCheck()
    {
        // Between a task's end and the start it booked the counts are not settled, so the booked
        // starts are served before anything is compared.
        serveBookedStarts(*m_scheduler);
        if (!m_failure.isEmpty())
            return;
        int runningSongs = 0;
        int running = 0;
        QSet<QString> downloading;
        for (const TaskRow *row : rows()) {
            if (!row->isRunning())
                continue;
            ++running;
            // Catalogs count as running tasks but are not held to MaxTask, and they have no song
            // to share.
            if (!row->isSongRow())
                continue;
            ++runningSongs;
            const auto *song = qobject_cast<const ArticleTask *>(row->task);
            if (downloading.contains(song->article.Id))
                fail(QStringLiteral("song %1 downloaded by two rows at once").arg(song->article.Id));
            downloading.insert(song->article.Id);
        }
        if (runningSongs > TaskScheduler::maxTasks())
            fail(QStringLiteral("%1 songs run, MaxTask is %2").arg(runningSongs).arg(TaskScheduler::maxTasks()));
        if (running != m_scheduler->runningCount)
            fail(QStringLiteral("the scheduler counts %1 running tasks, %2 run")
                     .arg(m_scheduler->runningCount)
                     .arg(running));
        // The third count of the same thing: the rows, the scheduler's counter and the started and
        // ended signals must agree.
        if (running != m_running.size())
            fail(QStringLiteral("%1 tasks run, %2 started and not ended").arg(running).arg(m_running.size()));
        if (m_restDue && atRest())
            fail(QStringLiteral("the list is at rest, but its rest was not told"));
    }

    Random m_random;
    quint64 m_seed;
    Cfg &m_cfg;
    VirtualClock m_clock;
    // Declared before m_owned, so it is destroyed after the scheduler that points to it; the same
    // holds for m_clock.
    BatchRowList m_list;
    std::unique_ptr<TaskScheduler> m_owned;
    std::unique_ptr<TaskTreeWidget> m_tree;
    TaskScheduler *m_scheduler = nullptr;
    // By virtual time; events of the same millisecond are handled in the order they were added.
    std::multimap<qint64, Event> m_events;
    QList<ArticleInfo> m_pool;
    QHash<QString, SongKind> m_kinds;
    QSet<BaseTask *> m_running;
    int m_catalogs = 0;
    int m_restsTold = 0;
    int m_powerOffs = 0;
    // True from any start until the rest that follows it has been told.
    bool m_restDue = false;
    QString m_failure;
};

// The run is told first, while RunLoop and TaskState are still those of the previous run.
int ModelSong::start()
{
    if (m_run)
        m_run->songStarting(this);
    return BaseTask::start();
}

int ModelCatalog::start()
{
    if (m_run)
        m_run->catalogStarting(this);
    return BaseTask::start();
}

} // namespace

class TestSchedulerRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomRuns_data();
    void randomRuns();
    void sharedSongWaitsForItsDownload();
    void restWaitsForEveryRunningTask();

private:
    QTemporaryDir m_store;
    std::unique_ptr<Cfg> m_cfg;
};

void TestSchedulerRuns::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
    m_cfg = std::make_unique<Cfg>();
}

void TestSchedulerRuns::randomRuns_data()
{
    QTest::addColumn<bool>("onWindowTree");
    QTest::addColumn<int>("runs");
    const int runs = qEnvironmentVariableIsSet("MELODROP_SCHEDULER_RUNS")
        ? qEnvironmentVariableIntValue("MELODROP_SCHEDULER_RUNS")
        : 3000;
    QTest::newRow("command line list") << false << runs;
    // The window tree gets a sixth of the runs, 500 of 3000, and at least one.
    QTest::newRow("task list window") << true << qMax(1, runs / 6);
}

void TestSchedulerRuns::randomRuns()
{
    QFETCH(bool, onWindowTree);
    QFETCH(int, runs);
    // The two lists use separate ranges, by default 1 to 3000 and 1000000 to 1000499, so the tree
    // plays other runs than the list. A seed from the environment is played once on both.
    quint64 first = onWindowTree ? 1'000'000 : 1;
    if (qEnvironmentVariableIsSet("MELODROP_SCHEDULER_SEED")) {
        first = qEnvironmentVariable("MELODROP_SCHEDULER_SEED").toULongLong();
        runs = 1;
    }
    for (quint64 seed = first; seed < first + quint64(runs); ++seed) {
        Run run(seed, onWindowTree, *m_cfg);
        run.play();
        if (!run.failure().isEmpty())
            QFAIL(qPrintable(run.failure() + QStringLiteral(" — replay with MELODROP_SCHEDULER_SEED=%1").arg(seed)));
    }
}

// The same song in two catalogs at MaxTask 2: the second row starts only
// once the first has ended, while a third song takes the free slot.
void TestSchedulerRuns::sharedSongWaitsForItsDownload()
{
    m_cfg->main.MaxTask = 2;
    m_cfg->main.MaxRetry = 0;
    BatchRowList list;
    TaskScheduler scheduler(&list);
    QList<ModelSong *> songs;
    // No catalog is added, so no catalog maker is given; the songs have no run and end when the
    // test says.
    scheduler.setTaskMakers(nullptr, [&] {
        auto *song = new ModelSong(nullptr);
        songs.append(song);
        return song;
    });
    ArticleInfo shared;
    shared.Id = QStringLiteral("7");
    shared.Url = QStringLiteral("https://site.test/play_detail/7");
    ArticleInfo other = shared;
    other.Id = QStringLiteral("8");
    other.Url = QStringLiteral("https://site.test/play_detail/8");
    scheduler.addSongTask(shared, nullptr);
    scheduler.addSongTask(shared, nullptr);
    scheduler.addSongTask(other, nullptr);
    QCOMPARE(songs.size(), 3);
    QCOMPARE(scheduler.startNextTask(), 0);
    // The second call passes over row 1, whose song 7 is running, and takes song 8.
    QCOMPARE(scheduler.startNextTask(), 0);
    QCOMPARE(songs[0]->TaskState, int(BaseTask::Running));
    QCOMPARE(songs[1]->TaskState, int(BaseTask::Waiting));
    QCOMPARE(songs[2]->TaskState, int(BaseTask::Running));
    QCOMPARE(scheduler.startNextTask(), int(TaskScheduler::TasksFull));
    // Frees a slot that must stay empty: the one row left waits for the download of song 7, not
    // for a slot.
    songs[2]->finish(0);
    serveBookedStarts(scheduler);
    QCOMPARE(songs[1]->TaskState, int(BaseTask::Waiting)); // its song is still being downloaded
    songs[0]->finish(0);
    serveBookedStarts(scheduler);
    QCOMPARE(songs[1]->TaskState, int(BaseTask::Running));
    scheduler.blockSignals(true);
}

// MaxTask 2, a catalog still listing and a song: the song's end finds
// nothing to start, but the list is not at rest until the catalog and its
// songs are done.
void TestSchedulerRuns::restWaitsForEveryRunningTask()
{
    m_cfg->main.MaxTask = 2;
    m_cfg->main.MaxRetry = 0;
    BatchRowList list;
    TaskScheduler scheduler(&list);
    QList<ModelCatalog *> catalogs;
    QList<ModelSong *> songs;
    scheduler.setTaskMakers(
        [&] {
            catalogs.append(new ModelCatalog(nullptr));
            return catalogs.last();
        },
        [&] {
            songs.append(new ModelSong(nullptr));
            return songs.last();
        });
    int rests = 0;
    int powerOffs = 0;
    // Rest and power-off are counted apart, as both must wait and both must come just once.
    connect(&scheduler, &TaskScheduler::listCameToRest, this, [&] { ++rests; });
    scheduler.setPowerOffAllowed(true);
    scheduler.setCommandRunner([&](const QString &, const QStringList &) {
        ++powerOffs;
        return true;
    });
    auto settle = [&] { serveBookedStarts(scheduler); };
    scheduler.addCatalogTask(QStringLiteral("https://site.test/playlist_detail/1"), 2, nullptr);
    ArticleInfo alone;
    alone.Id = QStringLiteral("9");
    alone.Url = QStringLiteral("https://site.test/play_detail/9");
    scheduler.addSongTask(alone, nullptr);
    QCOMPARE(scheduler.startNextTask(), 0);
    // The catalog, started when it was added, is still running and may yet bring songs.
    songs[0]->finish(0);
    settle();
    QCOMPARE(rests, 0);
    QCOMPARE(powerOffs, 0);
    QVERIFY(!scheduler.isAtRest());
    ArticleInfo listed;
    listed.Id = QStringLiteral("10");
    listed.Url = QStringLiteral("https://site.test/play_detail/10");
    // Its song gets a row and starts while settle() serves what the end booked, so the list goes
    // on without a rest in between.
    catalogs[0]->finish(0, {listed});
    settle();
    QCOMPARE(rests, 0);
    QCOMPARE(songs.size(), 2);
    QCOMPARE(songs[1]->TaskState, int(BaseTask::Running));
    songs[1]->finish(0);
    settle();
    QCOMPARE(rests, 1);
    QCOMPARE(powerOffs, 1);
    QVERIFY(scheduler.isAtRest());
    // Asking again finds the same rest: it is not told twice.
    QCOMPARE(scheduler.startNextTask(), int(TaskScheduler::NothingToStart));
    QCOMPARE(rests, 1);
    scheduler.blockSignals(true);
}

QTEST_MAIN(TestSchedulerRuns)
#include "tst_schedulerruns.moc"
