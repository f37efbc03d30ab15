// The browser layer without a browser: the message pump rules, the gate
// that guards widgets against runtime threads, the response filter, value
// conversion, request matching, the context's switch table, live objects,
// the quit wait and the process roles.

#include "cefconvert.h"
#include "cefvalueconvert.h"
#include "qcefbrowserapp.h"
#include "qcefcontext.h"
#include "qcefotherapp.h"
#include "qcefrenderapp.h"
#include "qcefstrresfilter.h"
#include "qcefusegate.h"
#include "qcefwidget.h"
#include "qcefwidgetlink.h"
#include "qcefwinmsgloop.h"

#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

// This declaration lets variantFromCefValue_data use CefRefPtr<CefValue> as a column type and lets
// QFETCH read it back; without it neither would compile.
Q_DECLARE_METATYPE(CefRefPtr<CefValue>)

namespace {

// Only the presence of this variable counts, not its value. processRoles sets it in the child's
// environment, and main tests it before anything else.
const char RoleTestVariable[] = "MELODROP_BROWSER_ROLE_TEST";

// Runs as a child process: the test executable started with a "--type"
// switch plays a runtime sub-process.
int runRoleChild(int argc, char **argv)
{
    // The sub-process branch makes its own QCoreApplication, which is why main must get here
    // before it builds a QApplication: Qt allows one application object per process.
    QCoreApplication app(argc, argv);
    QCefContext context;
    const int result = context.initialise();
    // processRoles compares this line as a whole with the strings in processRoles_data, so the
    // wording, order and spacing must change in both places together. The parent trims the line
    // end.
    std::printf("result=%d render=%d other=%d browser=%d\n", result, context.renderApp() ? 1 : 0,
                context.otherApp() ? 1 : 0, context.browserApp() ? 1 : 0);
    // Output to a pipe is buffered, so the line is pushed out before the context and the
    // application are destroyed on return.
    std::fflush(stdout);
    return 0;
}

CefRefPtr<CefValue> boolValue(bool b)
{
    CefRefPtr<CefValue> v = CefValue::Create();
    v->SetBool(b);
    return v;
}

} // namespace

// QtTest calls each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row. The class has no fields and no init or cleanup slot, so
// each test builds what it needs. The context and the browser app are also reachable through a
// static instance(), so a test must let its own go before the next one starts.
class TestBrowserLayer : public QObject
{
    Q_OBJECT

private slots:
    // Message pump.
    void pumpDelayRules_data();
    void pumpDelayRules();
    void pumpNewRequestReplacesPending();
    void pumpIdleRequestKeepsPending();
    void pumpTimerRunsWorkOnce();
    void pumpFollowUpAfterWork();
    void pumpNestedCallMarksReentrancy();
    void pumpSurvivesThrowingWork();
    void pumpPostFromOtherThread();

    // Gate and widget link.
    void gateClosesAfterUsersLeave();
    void linkClearedWhileThreadsUseIt();

    // Response filter.
    void filterPassesChunksAndReportsWholeBody_data();
    void filterPassesChunksAndReportsWholeBody();
    void filterAfterWidgetGoneReportsNothing();

    // Conversions and matching.
    void matchUrlKey_data();
    void matchUrlKey();
    void downloadPathSeparators_data();
    void downloadPathSeparators();
    void headerMapsKeepRepeatedNames();
    void variantFromCefValue_data();
    void variantFromCefValue();
    void variantFromNestedValues();
    void variantFromMissingValueWarns();

    // Context.
    void contextSettingsAndSwitches();
    void addSwitchEmptiesValue();
    void subprocessPathOnlyWhenFileExists();
    void switchesReachCommandLine();
    void liveObjectsFromManyThreads();
    void quitWaitWithoutClients();
    void quitWaitEndsAfterLastClient();
    void quitWaitIsBounded();
    void processRoles_data();
    void processRoles();
};

// ---------------------------------------------------------------- pump

void TestBrowserLayer::pumpDelayRules_data()
{
    QTest::addColumn<qint64>("delay");
    QTest::addColumn<int>("workAtOnce");
    QTest::addColumn<int>("timerMs"); // -1: no timer pending afterwards

    // A zero delay runs the work inside scheduleWork itself, so the count is 1 at once and no
    // timer is left.
    QTest::newRow("zero runs at once") << qint64(0) << 1 << -1;
    QTest::newRow("5 ms timer") << qint64(5) << 0 << 5;
    QTest::newRow("30 ms timer") << qint64(30) << 0 << 30;
    // Delays above the upper limit are cut, not refused: 100 becomes 30, while 5 and 30 pass
    // unchanged.
    QTest::newRow("100 cut to 30") << qint64(100) << 0 << 30;
    QTest::newRow("negative becomes 30") << qint64(-1) << 0 << 30;
    // The sum is made in 64 bits and gives 2147483648, one more than an int can hold, so the limit
    // has to be applied without losing the high bits.
    QTest::newRow("huge becomes 30") << qint64(1) + INT_MAX << 0 << 30;
}

// The event loop does not run between the request and the checks, so a timer that was started
// cannot have fired yet, and any work counted was done synchronously.
void TestBrowserLayer::pumpDelayRules()
{
    QFETCH(qint64, delay);
    QFETCH(int, workAtOnce);
    QFETCH(int, timerMs);

    int work = 0;
    QCefWinMsgLoop loop([&] { ++work; });
    loop.scheduleWork(delay);
    QCOMPARE(work, workAtOnce);
    QCOMPARE(loop.isTimerPending(), timerMs >= 0);
    if (timerMs >= 0)
        QCOMPARE(loop.pendingDelay(), timerMs);
}

void TestBrowserLayer::pumpNewRequestReplacesPending()
{
    int work = 0;
    QCefWinMsgLoop loop([&] { ++work; });
    loop.scheduleWork(20);
    QVERIFY(loop.isTimerPending());
    // The shorter request takes the place of the 20 ms one, so one timer is pending, not two.
    loop.scheduleWork(3);
    QCOMPARE(loop.pendingDelay(), 3);
    // The zero request does the work now and drops the 3 ms timer. The count of 1 shows that the
    // replaced requests did not run as well.
    loop.scheduleWork(0);
    QCOMPARE(work, 1);
    QVERIFY(!loop.isTimerPending());
}

void TestBrowserLayer::pumpIdleRequestKeepsPending()
{
    int work = 0;
    QCefWinMsgLoop loop([&] { ++work; });
    loop.scheduleWork(7);
    // An idle request is the weakest kind: it must not push back work that is already due sooner,
    // so the 7 ms timer stays.
    loop.scheduleWork(QCefWinMsgLoop::IdleDelay);
    QCOMPARE(loop.pendingDelay(), 7);
    QCOMPARE(work, 0);

    // With nothing pending, the same idle request does start a timer, at the longest delay, so
    // that the pump never stops altogether.
    QCefWinMsgLoop idle([&] { ++work; });
    idle.scheduleWork(QCefWinMsgLoop::IdleDelay);
    QVERIFY(idle.isTimerPending());
    QCOMPARE(idle.pendingDelay(), QCefWinMsgLoop::MaxDelayMs);
}

void TestBrowserLayer::pumpTimerRunsWorkOnce()
{
    // The callback reads this clock through a reference. It is started before the first request,
    // so each entry is the time in milliseconds since about when that request was made.
    QElapsedTimer clock;
    std::vector<qint64> times;
    QCefWinMsgLoop loop([&] { times.push_back(clock.elapsed()); });
    clock.start();
    loop.scheduleWork(5);
    QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 4, 3000);
    // The first unit after the 5 ms timer, the later ones from the 30 ms
    // follow-up requests (never faster).
    QVERIFY2(times[0] >= 4, qPrintable(QString::number(times[0])));
    // The gaps are checked against 25 rather than 30 to leave 5 ms for timer and rounding error.
    // There is no upper bound per gap, so a slow machine fails only through the 3 second limit
    // above.
    for (std::size_t i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= 25, qPrintable(QString::number(times[i] - times[i - 1])));
}

// Each unit of work has to arrange the next one, even if the runtime asks for nothing. The test
// follows that chain: immediate work, a queued request, a 30 ms timer, then more work.
void TestBrowserLayer::pumpFollowUpAfterWork()
{
    int work = 0;
    QCefWinMsgLoop loop([&] { ++work; });
    loop.scheduleWork(0);
    QCOMPARE(work, 1);
    // The follow-up is still in the event queue at this point, so no timer exists until events are
    // processed.
    QVERIFY(!loop.isTimerPending());
    // The follow-up request arrives through the event loop and starts the
    // 30 ms timer; it does not run work at once.
    QCoreApplication::processEvents();
    QCOMPARE(work, 1);
    QVERIFY(loop.isTimerPending());
    QCOMPARE(loop.pendingDelay(), QCefWinMsgLoop::MaxDelayMs);
    // So the runtime keeps being pumped.
    QTRY_VERIFY_WITH_TIMEOUT(work >= 3, 3000);
}

void TestBrowserLayer::pumpNestedCallMarksReentrancy()
{
    int work = 0;
    int depth = 0;
    int deepest = 0;
    // The callback needs the address of the loop it is being passed to, so the pointer is filled
    // in after construction and before the first request.
    QCefWinMsgLoop *loopPtr = nullptr;
    QCefWinMsgLoop loop([&] {
        ++work;
        ++depth;
        deepest = qMax(deepest, depth);
        // Only the first unit nests. The second one must run straight through, or it would open
        // another nested loop and queue yet another request.
        if (work == 1) {
            // A callback that spins a nested event loop in which the pump is
            // asked for work again.
            QEventLoop nested;
            // The timer fires inside nested.exec(), while the first unit is still on the stack. It
            // asks for immediate work, then ends the nested loop so that the outer unit can
            // finish.
            QTimer::singleShot(0, &nested, [&] {
                loopPtr->scheduleWork(0);
                nested.quit();
            });
            nested.exec();
        }
        // Had the nested request run work directly, depth would have reached 2 before this line,
        // and deepest would have kept that value.
        --depth;
    });
    loopPtr = &loop;

    loop.scheduleWork(0);
    QCOMPARE(work, 1);    // the nested request did not run work inside work
    QCOMPARE(deepest, 1);
    // The outer call saw the re-entrancy and asked for immediate work: the
    // next pass of the event loop runs it, without waiting for a timer.
    QCoreApplication::processEvents();
    QCOMPARE(work, 2);
    QCOMPARE(deepest, 1);
}

// An exception from the work must not leave the pump marked as active, or later calls would be
// taken for nested ones and do nothing.
void TestBrowserLayer::pumpSurvivesThrowingWork()
{
    int work = 0;
    QCefWinMsgLoop loop([&] {
        if (++work == 1)
            throw std::runtime_error("work failed");
    });
    // The exception stays inside PerformMessageLoopWork, which returns false as it does after a
    // normal unit; true would mean that a nested request had been seen.
    QCOMPARE(loop.PerformMessageLoopWork(), false);
    QVERIFY(!loop.isActive());
    QCOMPARE(loop.PerformMessageLoopWork(), false);
    // A count of 2 shows that the second call really reached the work again after the failure.
    QCOMPARE(work, 2);
}

void TestBrowserLayer::pumpPostFromOtherThread()
{
    std::atomic<int> work{0};
    // A plain variable is enough, because the work is expected to run on the same thread that
    // compares it below.
    Qt::HANDLE workThread = nullptr;
    QCefWinMsgLoop loop([&] {
        workThread = QThread::currentThreadId();
        ++work;
    });
    // The poster has ended before the event loop runs here, so the work cannot depend on that
    // thread; it has to arrive as an event on the thread of the loop object.
    std::thread poster([&] { loop.postWork(0); });
    poster.join();
    QTRY_VERIFY_WITH_TIMEOUT(work.load() >= 1, 2000);
    QCOMPARE(workThread, QThread::currentThreadId());
}

// ---------------------------------------------------------------- gate

void TestBrowserLayer::gateClosesAfterUsersLeave()
{
    QCefUseGate gate;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::thread user([&] {
        // The Use object holds the gate open until it goes out of scope, and its bool value tells
        // whether entry was granted.
        QCefUseGate::Use use(gate);
        inside = bool(use);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // This is cleared before use is destroyed at the end of the lambda. Once close() has seen
        // the user leave, the flag must therefore already be false.
        inside = false;
    });
    QTRY_VERIFY(inside.load());
    // The main thread is about to block in close(), so a third thread has to let the user go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    QElapsedTimer timer;
    timer.start();
    gate.close();
    // close() returned only after the user had left.
    QVERIFY(!inside.load());
    // The timer starts a little after the releaser's 100 ms sleep may have begun, hence 90 and not
    // 100.
    QVERIFY(timer.elapsed() >= 90);
    // A closed gate stays closed: a later Use is still constructed, but it converts to false.
    QVERIFY(!QCefUseGate::Use(gate));
    user.join();
    releaser.join();
}

void TestBrowserLayer::linkClearedWhileThreadsUseIt()
{
    // The widget is on the heap because it is deleted halfway through, while the threads still
    // hold the link. The link is reference-counted and outlives it.
    auto *widget = new QCefWidget(QStringLiteral("about:blank"));
    CefRefPtr<QCefWidgetLink> link = widget->link();
    std::atomic<int> inside{0};
    std::atomic<int> seen{0};
    std::atomic<int> seenAfterClear{0};
    std::atomic<bool> cleared{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            while (!stop) {
                // A new Use is taken on every pass and lasts to the end of the loop body, so the
                // sleep below falls inside it and clear() is likely to meet threads that are
                // holding the widget.
                QCefWidgetLink::Use use(link.get());
                if (QCefWidget *w = use.widget()) {
                    ++inside;
                    // Touch the widget as an IO-thread callback would.
                    if (w->requestFilterOn != 0)
                        ++seen;
                    ++seen;
                    // The flag is set after clear() has returned. A thread that still got a widget
                    // then would have slipped past the clearing, which is what this counter would
                    // show.
                    if (cleared)
                        ++seenAfterClear;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    --inside;
                }
            }
        });
    }
    // Clearing starts only after the threads have demonstrably used the widget; otherwise the test
    // could pass without any overlap.
    QTRY_VERIFY(seen.load() > 20);
    // The order matters: clear() waits for the current users and shuts out new ones, and only then
    // may the widget be deleted.
    link->clear();
    cleared = true;
    QCOMPARE(inside.load(), 0);
    delete widget; // under ASan any later use would be reported
    // The threads keep asking the cleared link for another 50 ms, and each request must now give a
    // null widget.
    QTest::qWait(50);
    stop = true;
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(seenAfterClear.load(), 0);
    QCOMPARE(link->widget(), static_cast<QCefWidget *>(nullptr));
}

// ---------------------------------------------------------------- filter

void TestBrowserLayer::filterPassesChunksAndReportsWholeBody_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("outSize");

    // With no body the chunk loop is never entered, so the filter sees just the closing call and
    // must still report an empty body.
    QTest::newRow("empty body") << 0 << 1 << 16;
    QTest::newRow("one chunk") << 100 << 100 << 4096;
    // 5000 bytes in chunks of 7 make 714 full chunks and a last one of 2 bytes.
    QTest::newRow("many small chunks") << 5000 << 7 << 4096;
    // Each 1000-byte chunk needs 16 calls with a 64-byte output: 15 full ones for 960 bytes, then
    // one for the remaining 40.
    QTest::newRow("output smaller than input") << 3000 << 1000 << 64;
    QTest::newRow("larger than the reserve") << 1048576 + 4321 << 65536 << 65536;
}

void TestBrowserLayer::filterPassesChunksAndReportsWholeBody()
{
    QFETCH(int, bodySize);
    QFETCH(int, chunkSize);
    QFETCH(int, outSize);

    QByteArray body(bodySize, Qt::Uninitialized);
    // As 37 is odd, the pattern runs through all 256 byte values before it repeats: 11, 48, 85 and
    // so on. Zero bytes are therefore included, and a lost or shifted byte shows up in the
    // comparison.
    for (int i = 0; i < bodySize; ++i)
        body[i] = char((i * 37 + 11) & 0xFF);

    QCefWidget widget(QStringLiteral("about:blank"));
    QSignalSpy spy(&widget, &QCefWidget::pageResponseFilterComplete);
    QByteArray passedOn;
    {
        // The filter lives in its own block because dropping its last reference is what sends the
        // report. The signal is checked right after the block, without running the event loop.
        CefRefPtr<QCefStrResFilter> filter =
            new QCefStrResFilter(widget.link(), QStringLiteral("/api/"), QStringLiteral("GET"),
                                 QStringLiteral("http://127.0.0.1/api/x"), RT_XHR, 429,
                                 QStrMultiMap{{QStringLiteral("Retry-After"), QStringLiteral("2")}});
        QVERIFY(filter->InitFilter());
        QVERIFY(filter->body().capacity() >= QCefStrResFilter::ReservedBytes);
        QByteArray out(outSize, Qt::Uninitialized);
        int pos = 0;
        while (pos < bodySize) {
            const int chunk = qMin(chunkSize, bodySize - pos);
            int offset = 0;
            // The filter may take less than it is offered when the output buffer is small, so the
            // unread rest is offered again until the chunk is used up.
            while (offset < chunk) {
                std::size_t read = 0;
                std::size_t written = 0;
                const auto status = filter->Filter(body.data() + pos + offset, std::size_t(chunk - offset), read,
                                                   out.data(), out.size(), written);
                QCOMPARE(status, RESPONSE_FILTER_NEED_MORE_DATA);
                // Bytes are handed on one for one; the filter copies the body and does not alter
                // its length.
                QCOMPARE(read, written);
                // A call that consumed nothing would make this loop endless, so it fails the test
                // instead.
                QVERIFY(read > 0);
                passedOn.append(out.constData(), int(written));
                offset += int(read);
            }
            pos += chunk;
        }
        // Both counters start at 1 so that the zeros checked below must have been written by
        // Filter.
        std::size_t read = 1;
        std::size_t written = 1;
        char dummy = 0;
        // A null input of size 0 marks the end of the body, and only this call answers DONE.
        QCOMPARE(filter->Filter(nullptr, 0, read, &dummy, 1, written), RESPONSE_FILTER_DONE);
        QCOMPARE(read, std::size_t(0));
        QCOMPARE(written, std::size_t(0));
        QCOMPARE(spy.count(), 0); // reported only when released
    }
    QCOMPARE(passedOn, body);
    QCOMPARE(spy.count(), 1);
    const QList<QVariant> args = spy.first();
    QCOMPARE(args.at(0).toString(), QStringLiteral("/api/"));
    QCOMPARE(args.at(1).toString(), QStringLiteral("GET"));
    QCOMPARE(args.at(2).toString(), QStringLiteral("http://127.0.0.1/api/x"));
    QCOMPARE(args.at(3).toInt(), int(RT_XHR));
    // The answer's status and headers come along with its body.
    QCOMPARE(args.at(4).toInt(), 429);
    QCOMPARE(args.at(5).value<QStrMultiMap>().values(QStringLiteral("Retry-After")), QStringList{"2"});
    QCOMPARE(args.at(6).toByteArray(), body);
}

void TestBrowserLayer::filterAfterWidgetGoneReportsNothing()
{
    auto *widget = new QCefWidget(QStringLiteral("about:blank"));
    QSignalSpy spy(widget, &QCefWidget::pageResponseFilterComplete);
    CefRefPtr<QCefStrResFilter> filter = new QCefStrResFilter(widget->link(), QStringLiteral("k"),
                                                              QStringLiteral("GET"), QStringLiteral("u"), 0);
    filter->InitFilter();
    char data[] = "abc";
    char out[8];
    std::size_t read = 0;
    std::size_t written = 0;
    // Some body data is collected first, so the filter does have something to report when its
    // widget disappears.
    filter->Filter(data, 3, read, out, sizeof out, written);
    delete widget;
    QCOMPARE(spy.count(), 0);
    filter = nullptr; // the final release must not touch the deleted widget
}

// ---------------------------------------------------------------- conversions

void TestBrowserLayer::matchUrlKey_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    const QStringList audio{QStringLiteral(".mp3"), QStringLiteral(".m4a")};
    // The order of the keys decides, not the position in the URL: .m4a comes first in the address,
    // yet .mp3 is first in the list and wins.
    QTest::newRow("first key in list order wins") << audio << "http://h/a.m4a?x=.mp3" << ".mp3";
    QTest::newRow("second key") << audio << "http://h/a.m4a" << ".m4a";
    QTest::newRow("case-sensitive") << audio << "http://h/A.MP3" << QString();
    QTest::newRow("no key matches") << audio << "http://h/index.html" << QString();
    QTest::newRow("empty list") << QStringList() << "http://h/a.mp3" << QString();
    // A match at index 0 must not be confused with no match.
    QTest::newRow("at position 0") << QStringList{QStringLiteral("http")} << "http://h/" << "http";
    // The key is plain text, so its question mark stands for itself, and whatever follows "pid="
    // does not matter.
    QTest::newRow("interface path")
        << QStringList{QStringLiteral("/api/www/playlist/playListInfo?pid=")}
        << "http://h/api/www/playlist/playListInfo?pid=45&pn=1" << "/api/www/playlist/playListInfo?pid=";
}

void TestBrowserLayer::matchUrlKey()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // The leading colons are needed because the test slot has the same name and would hide the
    // free function.
    const QString key = ::matchUrlKey(keys, url);
    // QString treats null and empty as equal, so the null state that means "no key" is compared
    // separately.
    QCOMPARE(key.isNull(), expected.isNull());
    QCOMPARE(key, expected);
}

void TestBrowserLayer::downloadPathSeparators_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
#ifdef Q_OS_WIN
    QTest::newRow("slashes become backslashes") << "D:/music/a.mp3" << "D:\\music\\a.mp3";
#else
    QTest::newRow("slashes stay on this platform") << "/tmp/music/a.mp3" << "/tmp/music/a.mp3";
    // Outside Windows the backslash must survive, since replacing it would name a different file.
    QTest::newRow("backslash is a file-name character") << "/tmp/a\\b.mp3" << "/tmp/a\\b.mp3";
#endif
    QTest::newRow("empty") << QString() << QString();
}

void TestBrowserLayer::downloadPathSeparators()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(nativeDownloadPath(path), expected);
}

void TestBrowserLayer::headerMapsKeepRepeatedNames()
{
    CefStringMultimap headers;
    headers.emplace("Set-Cookie", "a=1");
    headers.emplace("Set-Cookie", "b=2");
    headers.emplace("Content-Type", "text/html; charset=utf-8");
    headers.emplace("X-Name", "雨");
    const QStrMultiMap map = toQStrMultiMap(headers);
    // Four entries went in and four must come out; a map with unique keys would keep just one of
    // the two cookies.
    QCOMPARE(map.size(), 4);
    QCOMPARE(map.values(QStringLiteral("Set-Cookie")).size(), 2);
    // The pairs are looked up by name and value, so the test does not depend on the order in which
    // equal keys are stored.
    QVERIFY(map.contains(QStringLiteral("Set-Cookie"), QStringLiteral("a=1")));
    QVERIFY(map.contains(QStringLiteral("Set-Cookie"), QStringLiteral("b=2")));
    QCOMPARE(map.value(QStringLiteral("X-Name")), QString::fromUtf8("雨"));
    const CefStringMultimap back = toCefMultimap(map);
    QCOMPARE(back.size(), headers.size());
    QCOMPARE(back.count("Set-Cookie"), std::size_t(2));
}

void TestBrowserLayer::variantFromCefValue_data()
{
    QTest::addColumn<CefRefPtr<CefValue>>("value");
    QTest::addColumn<QVariant>("expected");

    // The variable is pointed at a new value for each row. The earlier rows keep their own
    // references, so their values do not change.
    CefRefPtr<CefValue> v;
    QTest::newRow("true") << boolValue(true) << QVariant(true);
    QTest::newRow("false") << boolValue(false) << QVariant(false);
    v = CefValue::Create();
    v->SetInt(-42);
    QTest::newRow("int") << v << QVariant(-42);
    v = CefValue::Create();
    v->SetDouble(2.5);
    QTest::newRow("double") << v << QVariant(2.5);
    v = CefValue::Create();
    v->SetString("晴天 abc");
    QTest::newRow("string") << v << QVariant(QString::fromUtf8("晴天 abc"));
    v = CefValue::Create();
    v->SetNull();
    QTest::newRow("null") << v << QVariant();
    // A value that was never set gives the same invalid QVariant as an explicit null.
    QTest::newRow("nothing set") << CefValue::Create() << QVariant();
    v = CefValue::Create();
    // The zero byte at the front and the 0xff byte show that the length of 4 is used, not a string
    // terminator, and that no text decoding takes place.
    const char bytes[] = {'\0', '\x01', '\xff', 'z'};
    v->SetBinary(CefBinaryValue::Create(bytes, sizeof bytes));
    QTest::newRow("binary") << v << QVariant(QByteArray(bytes, sizeof bytes));
}

void TestBrowserLayer::variantFromCefValue()
{
    QFETCH(CefRefPtr<CefValue>, value);
    QFETCH(QVariant, expected);
    const QVariant result = ::variantFromCefValue(value);
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid()) {
        // The type is checked on its own because QVariant comparison may convert between types: an
        // int 1 could pass for true.
        QCOMPARE(result.userType(), expected.userType());
        QCOMPARE(result, expected);
    }
}

void TestBrowserLayer::variantFromNestedValues()
{
    // The tree is built from the inside out: a list inside a value, inside a dictionary, inside
    // the value that is converted.
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetBool(0, true);
    list->SetDouble(1, 2.5);
    list->SetNull(2);
    CefRefPtr<CefValue> listValue = CefValue::Create();
    listValue->SetList(list);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetInt("a", 1);
    dict->SetValue("b", listValue);
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetDictionary(dict);

    const QVariant result = ::variantFromCefValue(value);
    QCOMPARE(result.userType(), int(QMetaType::QVariantMap));
    const QVariantMap map = result.toMap();
    QCOMPARE(map.size(), 2);
    QCOMPARE(map.value("a").userType(), int(QMetaType::Int));
    QCOMPARE(map.value("a").toInt(), 1);
    const QVariantList b = map.value("b").toList();
    QCOMPARE(b.size(), 3);
    QCOMPARE(b.at(0).userType(), int(QMetaType::Bool));
    QCOMPARE(b.at(0).toBool(), true);
    QCOMPARE(b.at(1).userType(), int(QMetaType::Double));
    QCOMPARE(b.at(1).toDouble(), 2.5);
    // The null entry keeps its place as an invalid variant. Dropping it would shift later indices
    // and make the list shorter than 3.
    QVERIFY(!b.at(2).isValid());
}

void TestBrowserLayer::variantFromMissingValueWarns()
{
    // The expectation must be set before the call. QtTest also fails the test if the warning does
    // not appear.
    QTest::ignoreMessage(QtWarningMsg, "Invalid arguments");
    QVERIFY(!::variantFromCefValue(nullptr).isValid());
}

// ---------------------------------------------------------------- context

void TestBrowserLayer::contextSettingsAndSwitches()
{
    QCefContext context;
    QCOMPARE(QCefContext::instance(), &context);
    const CefSettings &s = context.settings();
    QCOMPARE(s.no_sandbox, 1);
    QCOMPARE(s.multi_threaded_message_loop, 0);
    QCOMPARE(s.external_message_pump, 1);
    QCOMPARE(s.windowless_rendering_enabled, 0);
    QCOMPARE(int(s.log_severity), 99);
    QCOMPARE(s.locale.ToString(), std::string("zh-CN"));
    QCOMPARE(s.accept_language_list.ToString(), std::string("zh-CN"));
    QCOMPARE(s.user_agent.ToString(),
             std::string("Mozilla/5.0 AppleWebKit/537.36 Chrome/103.0.5060.134 Safari/537.36 Edg/103.0.5060.134"));
    QCOMPARE(s.persist_session_cookies, 1);
    QCOMPARE(s.persist_user_preferences, 1);
    QVERIFY(s.browser_subprocess_path.empty());
    QVERIFY(s.cache_path.empty());
    QCOMPARE(context.browserSettings().windowless_frame_rate, 30);
    QCOMPARE(int(context.browserSettings().background_color), 0);

    QHash<QByteArray, QByteArray> expected;
    expected.insert("disable-gpu-compositing", "1");
    expected.insert("disable-gpu-shader-disk-cache", QByteArray());
    // The whole table is compared, so an additional default switch fails here as well as a missing
    // one.
    QCOMPARE(context.switches(), expected);
    // The name is stored exactly as given, dashes included, and becomes the third entry.
    context.addSwitch("--disable-web-security");
    QVERIFY(context.switches().contains("--disable-web-security"));
    QCOMPARE(context.switches().size(), 3);

    // The header maps travel through queued signals.
    QVERIFY(QMetaType::type("QStrMultiMap") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QStrMap") != QMetaType::UnknownType);

    context.setCachePath(QStringLiteral("/tmp/cache"));
    QCOMPARE(context.settings().cache_path.ToString(), std::string("/tmp/cache"));

    // A second context may exist, but it does not take over the instance pointer from the first.
    QCefContext second;
    QCOMPARE(QCefContext::instance(), &context);
}

void TestBrowserLayer::addSwitchEmptiesValue()
{
    QCefContext context;
    // Without a value argument the existing "1" is replaced by an empty value; the entry is
    // neither kept as it was nor added twice.
    context.addSwitch("disable-gpu-compositing");
    QCOMPARE(context.switches().value("disable-gpu-compositing"), QByteArray());
    // value() returns an empty array for an unknown key too, so this line proves that the switch
    // is still there.
    QVERIFY(context.switches().contains("disable-gpu-compositing"));
    QCOMPARE(context.switches().size(), 2);
}

void TestBrowserLayer::subprocessPathOnlyWhenFileExists()
{
    QCefContext context;
    context.setSubprocessPath(QString());
    QVERIFY(context.settings().browser_subprocess_path.empty());
    // A path to a file that does not exist is ignored, and the setting stays empty.
    context.setSubprocessPath(QStringLiteral("/nonexistent/render"));
    QVERIFY(context.settings().browser_subprocess_path.empty());
    QTemporaryFile file;
    // Opening the temporary file is what creates it on disk and gives it a name.
    QVERIFY(file.open());
    context.setSubprocessPath(file.fileName());
    QCOMPARE(context.settings().browser_subprocess_path.ToString(), file.fileName().toStdString());
}

void TestBrowserLayer::switchesReachCommandLine()
{
    QCefContext context;
    context.addSwitch("--disable-web-security");
    // The app is not handed the context, yet it applies the context's switches, so a context must
    // be alive when the hook runs.
    CefRefPtr<QCefOtherApp> app = new QCefOtherApp;
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    // The value 7 differs from the table's "1", so the check below can tell which of the two was
    // kept.
    const char *argv[] = {"prog", "--disable-gpu-compositing=7"};
    commandLine->InitFromArgv(2, argv);
    app->OnBeforeCommandLineProcessing("", commandLine);
    // A switch already on the command line keeps its value.
    QCOMPARE(commandLine->GetSwitchValue("disable-gpu-compositing").ToString(), std::string("7"));
    QVERIFY(commandLine->HasSwitch("disable-gpu-shader-disk-cache"));
    QVERIFY(commandLine->GetSwitchValue("disable-gpu-shader-disk-cache").empty());
    // The switch was added with leading dashes but is found under its bare name.
    QVERIFY(commandLine->HasSwitch("disable-web-security"));
}

void TestBrowserLayer::liveObjectsFromManyThreads()
{
    CefRefPtr<QCefBrowserApp> app = new QCefBrowserApp;
    // The integers merely provide 4000 distinct addresses. The vector gets its full size at once
    // because growing it would move them.
    std::vector<int> objects(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index t is captured by value, since the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, t] {
            for (int i = t * 1000; i < (t + 1) * 1000; ++i)
                app->addLiveObject(&objects[i]);
            // Each thread adds 1000 addresses and removes the 500 with even indices, so four
            // threads leave 2000, all of them odd.
            for (int i = t * 1000; i < (t + 1) * 1000; i += 2)
                app->removeLiveObject(&objects[i]);
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(app->liveObjectCount(), 2000);
    QVERIFY(app->hasLiveObject(&objects[1]));
    QVERIFY(!app->hasLiveObject(&objects[0]));
}

void TestBrowserLayer::quitWaitWithoutClients()
{
    QCefContext context;
    CefRefPtr<QCefBrowserApp> app = new QCefBrowserApp;
    QElapsedTimer timer;
    timer.start();
    // With no live objects there is nothing to wait for, and the call must return almost at once.
    context.onAboutToQuit();
    QVERIFY(timer.elapsed() < 100);
}

void TestBrowserLayer::quitWaitEndsAfterLastClient()
{
    QCefContext context;
    CefRefPtr<QCefBrowserApp> app = new QCefBrowserApp;
    QCOMPARE(QCefBrowserApp::instance(), app.get());
    int client = 0;
    app->addLiveObject(&client);
    // The client goes from another thread, as a runtime thread may drop the
    // last reference.
    std::thread dropper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        app->removeLiveObject(&client);
    });
    QElapsedTimer timer;
    timer.start();
    // This call keeps the thread busy until the last live object is gone, yet it has to notice a
    // removal made on another thread.
    context.onAboutToQuit();
    // The thread uses app and client by reference, so it must end before they go out of scope.
    dropper.join();
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
}

void TestBrowserLayer::quitWaitIsBounded()
{
    QCefContext context;
    QCOMPARE(context.quitWaitLimit(), QCefContext::DefaultQuitWaitLimitMs);
    // The bounds below bracket this 2000 ms limit: 1900 allows for a slightly early end and 4500
    // for a slow machine.
    context.setQuitWaitLimit(2000);
    CefRefPtr<QCefBrowserApp> app = new QCefBrowserApp;
    int stuck = 0;
    app->addLiveObject(&stuck);
    // The pattern matches part of the warning, which has to appear because the client never
    // leaves.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gave up waiting"));
    QElapsedTimer timer;
    timer.start();
    context.onAboutToQuit();
    QVERIFY(timer.elapsed() >= 1900);
    QVERIFY(timer.elapsed() < 4500);
    // The address belongs to a local variable, so it is taken out of the app's set before the
    // variable disappears.
    app->removeLiveObject(&stuck);
}

void TestBrowserLayer::processRoles_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    // The three rows share result=1 and have no browser app. The renderer gets the render app,
    // while the other two types get the other app.
    QTest::newRow("renderer") << "renderer" << "result=1 render=1 other=0 browser=0";
    QTest::newRow("gpu") << "gpu-process" << "result=1 render=0 other=1 browser=0";
    QTest::newRow("utility") << "utility" << "result=1 render=0 other=1 browser=0";
}

void TestBrowserLayer::processRoles()
{
    QFETCH(QString, type);
    QFETCH(QString, expected);
    QProcess child;
    // The child starts from a copy of the full environment, so it can find its libraries just as
    // the parent does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RoleTestVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The test starts its own executable again, for example with --type=renderer, and the variable
    // above sends it into runRoleChild.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--type=") + type});
    // This is false both when the child fails to start and when it runs longer than 20 seconds.
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QCOMPARE(out, expected);
}

int main(int argc, char **argv)
{
    // The check comes first because QtTest would reject the unknown --type option, and because the
    // child creates its own application object.
    if (qEnvironmentVariableIsSet(RoleTestVariable))
        return runRoleChild(argc, argv);
    // A full QApplication is needed here, as several tests create widgets.
    QApplication application(argc, argv);
    TestBrowserLayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browserlayer.moc"
