// Catalog tasks read whole catalogs through their list views, in a real
// browser against the fixture site: every kind and size, pages that ask the
// list interface themselves (also with another page size), every cookie
// behaviour of the site, several lists in one profile and at once, and a
// site that pushes back (throttling with Retry-After, tokens with a use
// limit, a page that fails once, a site that never relents).

#include "browsertest.h"
#include "catalogtask.h"
#include "fixturesite.h"
#include "hiddenbrowser.h"
#include "listview.h"
#include "utils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>

#include <memory>

namespace {

// The singers of the fixture site, by catalog number modulo 8.
const QStringList kSingers = {"Ann", "周小雨", "Zoë Lane", "The Quiet Ones", "林夕", "Marco", "陈一", "Kai"};

struct Kind
{
    const char *name;
    const char *pagePath;      // catalog page
    const char *interfacePath; // list interface and its id key
};

const Kind kKinds[] = {
    {"album", "/album_detail/", "/api/www/album/albumInfo?albumId="},
    {"playlist", "/playlist_detail/", "/api/www/playlist/playListInfo?pid="},
    {"rank", "/rankList/", "/api/www/bang/bang/musicList?bangId="},
    {"singer", "/singer_detail/", "/api/www/artist/artistMusic?artistid="},
};

const Kind &kindNamed(const QString &name)
{
    for (const Kind &kind : kKinds) {
        if (name == QLatin1String(kind.name))
            return kind;
    }
    return kKinds[0];
}

} // namespace

class TestListViews : public QObject
{
    Q_OBJECT

private:
    FixtureSite session;   // kw_token once per browser session
    FixtureSite everyVisit; // kw_token anew on every page, cookies written by script
    FixtureSite noStore;   // nothing may be cached
    FixtureSite throttled; // 429 with Retry-After once a list request came within 6 s
    FixtureSite tokenUses; // a token serves two list requests
    FixtureSite flaky;     // page 2 of every list answers 500 once
    FixtureSite stubborn;  // one list request in an hour, 429 after it

    FixtureSite &siteNamed(const QString &mode)
    {
        if (mode == QLatin1String("visit"))
            return everyVisit;
        if (mode == QLatin1String("nostore"))
            return noStore;
        if (mode == QLatin1String("throttle"))
            return throttled;
        if (mode == QLatin1String("token"))
            return tokenUses;
        if (mode == QLatin1String("flaky"))
            return flaky;
        if (mode == QLatin1String("stubborn"))
            return stubborn;
        return session;
    }

    // The site's log of one catalog's list requests, oldest first.
    static QJsonArray listRequests(const FixtureSite &site, const Kind &kind, const QString &id)
    {
        return site.requests(QLatin1String(kind.interfacePath) + id + QLatin1Char('&'));
    }

    // After every refused list request the catalog's next one came no
    // sooner than the site asked (Retry-After), or than the first back-off
    // (2 s) where it named no time. The site logs a request when it arrives;
    // a timer may round down by a few milliseconds.
    static void verifyWaitsHonoured(const QJsonArray &requests)
    {
        for (int i = 0; i + 1 < requests.size(); ++i) {
            const QJsonObject refused = requests.at(i).toObject();
            const int status = refused.value("status").toInt();
            if (status < 400 || status == 403)
                continue;
            const double wait = refused.contains("retryAfter") ? refused.value("retryAfter").toDouble() : 2.0;
            const double gap = requests.at(i + 1).toObject().value("time").toDouble()
                - refused.value("time").toDouble();
            QVERIFY2(gap >= wait - 0.01, qPrintable(QStringLiteral("%1 s after a %2 of %3, asked for %4 s")
                                                        .arg(gap).arg(status)
                                                        .arg(refused.value("path").toString()).arg(wait)));
        }
    }

    static int countStatus(const QJsonArray &requests, int status)
    {
        int n = 0;
        for (const QJsonValue &value : requests)
            n += value.toObject().value("status").toInt() == status;
        return n;
    }

    std::unique_ptr<CatalogTask> makeTask(FixtureSite &site, const Kind &kind, const QString &id)
    {
        Cfg::instance()->main.SiteHost = site.host();
        auto task = std::make_unique<CatalogTask>();
        task->Url = site.httpUrl(QLatin1String(kind.pagePath) + id);
        task->pageType = 2;
        if (QLatin1String(kind.name) == QLatin1String("rank")) {
            // The rank chooser hands over the list's id and title.
            task->catalog.Id = id;
            task->catalog.Title = QStringLiteral("测试榜 %1").arg(id);
        }
        return task;
    }

    // Starts a catalog task per list, all at once, on the site; false when
    // one of them never ends.
    using Lists = QList<QPair<const Kind *, QString>>;
    bool runAtOnce(FixtureSite &site, const Lists &lists, std::vector<std::unique_ptr<CatalogTask>> *tasks)
    {
        for (const auto &list : lists)
            tasks->push_back(makeTask(site, *list.first, list.second));
        for (auto &task : *tasks)
            task->start();
        return waitFor([&] {
            for (auto &task : *tasks) {
                if (task->TaskState != BaseTask::Ended)
                    return false;
            }
            return true;
        });
    }

    static QString expectedTitle(const Kind &kind, const QString &id)
    {
        const QString name = QLatin1String(kind.name);
        if (name == QLatin1String("album"))
            return QStringLiteral("专辑 %1").arg(id);
        if (name == QLatin1String("playlist"))
            return QStringLiteral("歌单 %1").arg(id);
        if (name == QLatin1String("rank"))
            return QStringLiteral("测试榜 %1").arg(id);
        return kSingers.at(id.section(QLatin1Char('_'), 0, 0).toInt() % kSingers.size());
    }

    // Every song of the catalog once, numbered and stamped, and the title.
    static void verifyCatalog(const CatalogTask &task, const Kind &kind, const QString &id, int songs)
    {
        const int number = id.section(QLatin1Char('_'), 0, 0).toInt();
        QSet<QString> expected;
        for (int k = 0; k < songs; ++k)
            expected.insert(QString::number(FixtureSite::catalogSongId(number, k)));
        QSet<QString> found;
        for (const ArticleInfo &song : task.catalog.articles)
            found.insert(song.Id);
        QCOMPARE(found, expected);
        QCOMPARE(task.catalog.articles.size(), songs); // each once
        QCOMPARE(task.catalog.Title, expectedTitle(kind, id));
        for (int i = 0; i < task.catalog.articles.size(); ++i) {
            const ArticleInfo &song = task.catalog.articles.at(i);
            QCOMPARE(song.Index, i);
            QCOMPARE(song.CatalogUrl, task.catalog.Url);
            QVERIFY(song.Url.contains(QLatin1String("/play_detail/") + song.Id));
            if (QLatin1String(kind.name) == QLatin1String("singer"))
                QCOMPARE(song.Singer, task.catalog.Title);
        }
    }

    // Every request of the view to the catalog's interface was let through
    // by the site's token rule, and carried the token of its cookie line.
    static void verifyHeaderRule(const FixtureSite &site, const Kind &kind, const QString &id)
    {
        const QJsonArray requests = site.requests(QLatin1String(kind.interfacePath) + id + QLatin1Char('&'));
        QVERIFY(!requests.isEmpty());
        for (const QJsonValue &value : requests) {
            const QJsonObject request = value.toObject();
            const QJsonObject headers = request.value("headers").toObject();
            const QString path = request.value("path").toString();
            const QString token = parseCookieString(headers.value("Cookie").toString()).value("kw_token");
            QVERIFY2(!token.isEmpty(), qPrintable(path));
            QCOMPARE(headers.value("Csrf").toString(), token);
            QCOMPARE(request.value("status").toInt(), 200);
        }
    }

    bool runToEnd(CatalogTask &task)
    {
        task.start();
        return waitFor([&] { return task.TaskState == BaseTask::Ended; });
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readsWholeCatalogs_data();
    void readsWholeCatalogs();
    void everyCookieBehaviour_data();
    void everyCookieBehaviour();
    void listsOneAfterAnotherInOneProfile();
    void threeListsAtOnce();
    void viewEndsOnceAndIsSilentAfterwards();
    void stoppedWhileListingEndsAtOnce();
    void savedWhileRunningComesBackWaiting();
    void sitePushesBack_data();
    void sitePushesBack();
    void siteNeverRelentsFailsHonestly();
    void threeListsAtOnceShareTheThrottle();
};

void TestListViews::initTestCase()
{
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    QVERIFY2(everyVisit.start({"--token=visit", "--page-cookies"}), qPrintable(everyVisit.errorString()));
    QVERIFY2(noStore.start({"--nostore"}), qPrintable(noStore.errorString()));
    QVERIFY2(throttled.start({"--throttle=1:6:1"}), qPrintable(throttled.errorString()));
    QVERIFY2(tokenUses.start({"--token-uses=2"}), qPrintable(tokenUses.errorString()));
    QVERIFY2(flaky.start({"--flaky-page=2"}), qPrintable(flaky.errorString()));
    QVERIFY2(stubborn.start({"--throttle=1:3600:1"}), qPrintable(stubborn.errorString()));
}

void TestListViews::init()
{
    CfgMain &settings = Cfg::instance()->main;
    settings.SimulateClickInterval = 1;
    settings.SimulateClickMax = 2;
    settings.ActionInterval = 120;
}

void TestListViews::cleanupTestCase()
{
    QVERIFY(liveBrowsersGone());
}

void TestListViews::readsWholeCatalogs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("songs");
    QTest::addColumn<int>("code");

    for (const Kind &kind : kKinds) {
        for (int size : {1, 20, 21, 45}) {
            QTest::addRow("%s %d", kind.name, size) << kind.name << QString::number(size) << size << 0;
        }
        // No song at all: the empty answers are attempts.
        QTest::addRow("%s empty", kind.name) << kind.name << "1000" << 0 << 1;
    }
    // The page asks for page 1 itself; more songs remain after the view's
    // own page 1 brings nothing new.
    QTest::newRow("playlist asks page 1 itself") << "playlist" << "45_selfask" << 45 << 0;
    QTest::newRow("playlist asks page 1 itself, 30 a page") << "playlist" << "45_selfask30" << 45 << 0;
    QTest::newRow("album asks page 1 itself, 30 a page") << "album" << "45_selfask30" << 45 << 0;
    // The singer page's own first answer is empty: the title still comes
    // from the singer page.
    QTest::newRow("singer, first answer empty") << "singer" << "45_empty1" << 45 << 0;
    // An empty answer on the way is asked again.
    QTest::newRow("album, second answer empty") << "album" << "45_empty2" << 45 << 0;
    // No total: the pages past the end are empty answers, which end the
    // list once the attempts run out; every song is there.
    QTest::newRow("playlist without total") << "playlist" << "45_total0" << 45 << 1;
    // Every page repeats page 1 while the total says 45: attempts run out,
    // the songs found are kept, and the list fails: it is not whole.
    QTest::newRow("playlist repeating page 1") << "playlist" << "45_repeat" << 20 << -1;
}

void TestListViews::readsWholeCatalogs()
{
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(int, songs);
    QFETCH(int, code);
    const Kind &k = kindNamed(kind);
    auto task = makeTask(session, k, id);
    QSignalSpy starts(task.get(), &BaseTask::taskStart);
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    QVERIFY(runToEnd(*task));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->resultCode, code);
    if (code == 1)
        QCOMPARE(task->resultMessage, QStringLiteral("结束，超过尝试次数。"));
    else if (code == -1) // short of the site's total: a failure that says so
        QCOMPARE(task->resultMessage, QStringLiteral("列表只读到 %1/45 首：网站不再给出新的歌曲").arg(songs));
    else
        QCOMPARE(task->resultMessage, QString());
    verifyCatalog(*task, k, id, songs);
    verifyHeaderRule(session, k, id);
    QVERIFY(task->listView->isBrowserClosed());
}

void TestListViews::everyCookieBehaviour_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("kind");
    // The token once per session is the site's default, used by every other
    // test of this file.
    for (const char *mode : {"visit", "nostore"}) {
        for (const Kind &kind : kKinds)
            QTest::addRow("%s %s", mode, kind.name) << mode << kind.name;
    }
}

void TestListViews::everyCookieBehaviour()
{
    QFETCH(QString, mode);
    QFETCH(QString, kind);
    const Kind &k = kindNamed(kind);
    FixtureSite &site = siteNamed(mode);
    const QString id = QStringLiteral("1021");
    site.reset();
    auto task = makeTask(site, k, id);
    QVERIFY(runToEnd(*task));
    QCOMPARE(task->resultCode, 0);
    verifyCatalog(*task, k, id, 21);
    verifyHeaderRule(site, k, id);
}

void TestListViews::listsOneAfterAnotherInOneProfile()
{
    // The site sets its token once per browser session: only the first page
    // visit of the profile ever gets a "Set-Cookie", later views none.
    const QStringList ids = {"2001", "3001", "4001"};
    for (const Kind &kind : kKinds) {
        for (const QString &id : ids) {
            auto task = makeTask(session, kind, id);
            QVERIFY(runToEnd(*task));
            QCOMPARE(task->resultCode, 0);
            verifyCatalog(*task, kind, id, 1);
            verifyHeaderRule(session, kind, id);
        }
    }
}

void TestListViews::threeListsAtOnce()
{
    // The rank page asks for a list of its own, so three lists at once on
    // a site with a new token on every page visit also meet tokens changed
    // under their feet: give them attempts enough to ask again.
    Cfg::instance()->main.SimulateClickMax = 10;
    for (const char *mode : {"session", "visit", "nostore"}) {
        FixtureSite &site = siteNamed(QLatin1String(mode));
        const Lists lists = {{&kKinds[0], QStringLiteral("5021")},
                             {&kKinds[1], QStringLiteral("6021")},
                             {&kKinds[3], QStringLiteral("7021")}};
        std::vector<std::unique_ptr<CatalogTask>> tasks;
        QVERIFY(runAtOnce(site, lists, &tasks));
        for (int i = 0; i < lists.size(); ++i) {
            QCOMPARE(tasks[i]->resultCode, 0);
            verifyCatalog(*tasks[i], *lists[i].first, lists[i].second, 21);
        }
    }
}

void TestListViews::viewEndsOnceAndIsSilentAfterwards()
{
    // A list view on its own: after its end, late answers, load signals and
    // ticks change nothing and emit nothing.
    Cfg::instance()->main.SiteHost = session.host();
    auto view = std::unique_ptr<ListView>(CatalogTask::createListView(session.httpUrl("/album_detail/21")));
    QVERIFY(view);
    QSignalSpy starts(view.get(), &TaskView::taskStart);
    QSignalSpy ends(view.get(), &TaskView::taskEnd);
    parkOffscreen(view.get());
    QVERIFY(waitFor([&] { return ends.count() == 1; }));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(view->catalog.articles.size(), 21);
    QCOMPARE(view->timerId, 0);
    const CatalogInfo before = view->catalog;
    const int pageNo = view->pageNo;
    // An answer that the IO thread queued before the end, delivered now.
    const QByteArray answer = R"({"data":{"total":99,"musicList":[{"rid":991,"name":"Late","artist":"X"}]}})";
    emit view->pageResponseFilterComplete("k", "GET", "https://x/api/www/album/albumInfo?albumId=21", 0, 200, {},
                                          answer);
    view->onPageResponseFilter("k", "GET", "https://x/api/www/album/albumInfo?albumId=21", 0, 200, {}, answer);
    view->onPageLoadChange(false, false, false);
    QTest::qWait(2500); // a scheduled page request and ticks would fire in here
    QCOMPARE(ends.count(), 1);
    QCOMPARE(view->catalog, before);
    QCOMPARE(view->pageNo, pageNo);
    view->close();
}

void TestListViews::stoppedWhileListingEndsAtOnce()
{
    // A stalling interface: the user stops the task while its view waits.
    const Kind &k = kKinds[1];
    auto task = makeTask(session, k, QStringLiteral("45_wait600000"));
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    task->start();
    QVERIFY(!session.waitForRequests(QLatin1String(k.interfacePath) + "45_wait600000", 1, 60000).isEmpty());
    task->stop();
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->TaskState, int(BaseTask::Ended));
    QVERIFY(task->listView->isBrowserClosed());
    QTest::qWait(2500);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->resultCode, 0);
}

void TestListViews::savedWhileRunningComesBackWaiting()
{
    auto task = makeTask(session, kKinds[0], QStringLiteral("45"));
    task->start();
    QJsonObject stored;
    task->save(stored);
    QCOMPARE(stored.value("TaskState").toInt(), 1);
    CatalogTask loaded;
    QCOMPARE(loaded.load(stored), 0);
    QCOMPARE(loaded.TaskState, int(BaseTask::Waiting));
    QCOMPARE(loaded.Url, task->Url);
    QCOMPARE(loaded.RunLoop, 1);
    task->stop();
}

void TestListViews::sitePushesBack_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("songs");
    QTest::addColumn<int>("refusal"); // the status the site answers on the way
    // A catalog number per kind and behaviour: the site's counters are its own.
    // Each behaviour on two kinds, each kind at least once: the waits are
    // real, and the kinds share the paging code.
    const struct
    {
        const char *mode;
        int number;
        int refusal;
        const char *kinds[2];
    } behaviours[] = {{"throttle", 25, 429, {"album", "singer"}},
                      {"token", 45, 403, {"playlist", "rank"}},
                      {"flaky", 25, 500, {"album", "rank"}}};
    int serial = 0;
    for (const auto &behaviour : behaviours) {
        for (const char *kind : behaviour.kinds) {
            const QString id = QString::number(++serial * 1000 + behaviour.number);
            QTest::addRow("%s %s", behaviour.mode, kind) << behaviour.mode << kindNamed(QLatin1String(kind)).name
                                                         << id << behaviour.number << behaviour.refusal;
        }
    }
}

// A site that pushes back still gives its lists whole: the views wait as
// long as asked, take a fresh token and go on from the page reached, and
// ask a failed page again.
void TestListViews::sitePushesBack()
{
    QFETCH(QString, mode);
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(int, songs);
    QFETCH(int, refusal);
    const Kind &k = kindNamed(kind);
    FixtureSite &site = siteNamed(mode);
    auto task = makeTask(site, k, id);
    QVERIFY(runToEnd(*task));
    QCOMPARE(task->resultMessage, QString());
    QCOMPARE(task->resultCode, 0);
    verifyCatalog(*task, k, id, songs);
    const QJsonArray requests = listRequests(site, k, id);
    QVERIFY2(countStatus(requests, refusal) > 0, "the site did not push back");
    verifyWaitsHonoured(requests);
    if (refusal == 403 && (k.name == QLatin1String("album") || k.name == QLatin1String("playlist"))) {
        // A fresh token, and on from the page reached: page 1 was asked once.
        int firstPages = 0;
        for (const QJsonValue &value : requests)
            firstPages += value.toObject().value("path").toString().contains(QLatin1String("&pn=1&"));
        QCOMPARE(firstPages, 1);
        QVERIFY(site.requests(QLatin1String(k.pagePath) + id).size() >= 2);
    }
}

// One list request an hour: the first page comes, then only 429s. The list
// keeps its first page's songs and fails with the count and the cause.
void TestListViews::siteNeverRelentsFailsHonestly()
{
    const Kind &k = kKinds[0];
    const QString id = QStringLiteral("45");
    auto task = makeTask(stubborn, k, id);
    QVERIFY(runToEnd(*task));
    QCOMPARE(task->resultCode, -1);
    QCOMPARE(task->resultMessage, QStringLiteral("列表只读到 20/45 首：网站要求放慢（HTTP 429）"));
    QCOMPARE(task->catalog.articles.size(), 20);
    QCOMPARE(task->catalog.ArtCount, 45);
    const QJsonArray requests = listRequests(stubborn, k, id);
    QVERIFY(countStatus(requests, 429) >= 2);
    verifyWaitsHonoured(requests);
}

// Three lists at once on a throttling site: every one comes whole, and none
// asks before the site's Retry-After has passed.
void TestListViews::threeListsAtOnceShareTheThrottle()
{
    const Lists lists = {{&kKinds[0], QStringLiteral("51025")},
                         {&kKinds[1], QStringLiteral("52025")},
                         {&kKinds[3], QStringLiteral("53025")}};
    std::vector<std::unique_ptr<CatalogTask>> tasks;
    QVERIFY(runAtOnce(throttled, lists, &tasks));
    int refused = 0;
    for (int i = 0; i < lists.size(); ++i) {
        QCOMPARE(tasks[i]->resultMessage, QString());
        verifyCatalog(*tasks[i], *lists[i].first, lists[i].second, 25);
        const QJsonArray requests = listRequests(throttled, *lists[i].first, lists[i].second);
        verifyWaitsHonoured(requests);
        refused += countStatus(requests, 429);
    }
    QVERIFY(refused > 0);
}

int main(int argc, char **argv)
{
    return runBrowserTest<TestListViews>(argc, argv);
}

#include "tst_listviews.moc"
