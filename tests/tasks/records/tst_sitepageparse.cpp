/*
 * Checks how titles and rank menus are read from site pages, and how such work runs away from the
 * calling thread. Title picking is tested directly first. OffThread::run is then shown to do its
 * work on another thread, to deliver the result on the caller's thread through its event loop, and
 * to deliver nothing once the receiver is gone. The last test joins both halves by reading a title
 * and a menu off the thread at the same time.
 */
#include "cataloginfo.h"
#include "offthread.h"
#include "rankmenu.h"
#include "sitepageparse.h"

#include <QtTest>

#include <memory>

namespace {

// Long enough for any busy machine; only a failing test waits this long.
const int kPatience = 120000;

} // namespace

class TestSitePageParse : public QObject
{
    Q_OBJECT

private slots:
    void pickTitle_data();
    void pickTitle();
    void workRunsWhileTheEventLoopGoesOn();
    void nothingDeliveredToAGoneReceiver();
    void titleAndMenuOffThread();
};

// The result is 0 when an element of class name_out exists and -1 when none does, whatever becomes
// of the title: a blank element and a title already set both give 0. Runs of blanks and line
// breaks shrink to one space, and inner tags drop out while their text stays.
void TestSitePageParse::pickTitle_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ownTitle");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("title");

    QTest::newRow("first of two") << "<h1 class='name_out'> Ann \n Lee </h1><p class=name_out>B</p>" << QString() << 0
                                  << "Ann Lee";
    QTest::newRow("none") << "<h1 class=name>A</h1>" << QString() << -1 << QString();
    QTest::newRow("blank title") << "<h1 class=name_out>  </h1>" << QString() << 0 << QString();
    QTest::newRow("own title kept") << "<h1 class=name_out>A</h1>" << "Own" << 0 << "Own";
    QTest::newRow("multi-byte") << "<div class='x name_out'>歌手<b>名</b></div>" << QString() << 0 << "歌手名";
}

void TestSitePageParse::pickTitle()
{
    QFETCH(QString, html);
    QFETCH(QString, ownTitle);
    QFETCH(int, result);
    QFETCH(QString, title);

    CatalogInfo catalog;
    catalog.Title = ownTitle;
    QCOMPARE(pickTitleFromHtml(catalog, html), result);
    QCOMPARE(catalog.Title, title);
}

void TestSitePageParse::workRunsWhileTheEventLoopGoesOn()
{
    // The work waits for the event loop of this thread to hand it a go; had
    // it run on this thread, it would wait for itself and fail.
    QObject receiver;
    QSemaphore go;
    QThread *workThread = nullptr;
    QThread *doneThread = nullptr;
    // 0 means nothing has arrived: the work returns 42 or -1, so either outcome ends the wait
    // below.
    int result = 0;
    OffThread::run(
        &receiver,
        [&go, &workThread] {
            workThread = QThread::currentThread();
            // The limit turns a blocked event loop into a -1 result instead of a hang.
            return go.tryAcquire(1, kPatience) ? 42 : -1;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        });
    QCOMPARE(result, 0); // nothing delivered before the event loop runs
    // A zero timer fires only once events are processed, which first happens inside the waiting
    // check below.
    QTimer::singleShot(0, &receiver, [&go] { go.release(); });
    QTRY_VERIFY_WITH_TIMEOUT(result != 0, kPatience);
    QCOMPARE(result, 42);
    QVERIFY(workThread && workThread != QThread::currentThread());
    QCOMPARE(doneThread, QThread::currentThread());
}

// The work is held until the receiver has been destroyed, so its result is certain to come too
// late. Releasing go before the reset would let the result be delivered rightly and fail the test.
void TestSitePageParse::nothingDeliveredToAGoneReceiver()
{
    auto receiver = std::make_unique<QObject>();
    QSemaphore go;
    QSemaphore finished;
    bool delivered = false;
    OffThread::run(
        receiver.get(),
        [&go, &finished] {
            go.acquire();
            finished.release();
            return 1;
        },
        [&delivered](int) { delivered = true; });
    receiver.reset();
    go.release();
    // The work signals this before it returns, so its result may not be posted yet; that is why
    // the pool is waited for next.
    QVERIFY(finished.tryAcquire(1, kPatience));
    // Give the finished work every chance to report: all queued events and
    // deferred deletions.
    QThreadPool::globalInstance()->waitForDone(kPatience);
    QCoreApplication::sendPostedEvents();
    // Deferred deletions have to be asked for by type; the plain call above leaves them queued
    // when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

void TestSitePageParse::titleAndMenuOffThread()
{
    QObject receiver;
    PageTitle title;
    bool titleDone = false;
    readPageTitleOffThread(&receiver, QStringLiteral("<p><span class=name_out>歌 手</span>"),
                           [&](PageTitle picked) {
                               title = picked;
                               titleDone = true;
                           });

    const QString page = QStringLiteral(
        "<script>window.__NUXT__=(function(a){return {data:[{bangMenu:[{name:G,list:[{sourceid:7,name:seven},"
        "{sourceid:g,name:new}]}]}],padding:x}}(1));</script>");
    // Starts at 1 because success is 0; a start of 0 would look like an answer.
    int menuResult = 1;
    RankMenu menu;
    parseRankMenuPageOffThread(&receiver, page, [&](int result, RankMenu parsed) {
        menuResult = result;
        menu = parsed;
    });
    // The two readings may finish in either order, so one wait covers both.
    QTRY_VERIFY_WITH_TIMEOUT(titleDone && menuResult != 1, kPatience);
    QVERIFY(title.found);
    QCOMPARE(title.text, QStringLiteral("歌 手"));
    QCOMPARE(menuResult, 0);
    QCOMPARE(menu.items.size(), 2);
    // The page gives this entry the bare word g, which its script never binds; the parser itself
    // has to turn it into 93.
    QCOMPARE(menu.items.at(1).sourceid, QStringLiteral("93"));
    QCOMPARE(menu.items.at(1).group, QStringLiteral("G"));
}

// No windows are needed, but the event loop that delivers results needs a core application.
QTEST_GUILESS_MAIN(TestSitePageParse)
#include "tst_sitepageparse.moc"
