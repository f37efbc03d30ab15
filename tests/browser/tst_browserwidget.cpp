// The browser widgets over the real runtime and Qt WebEngine, against the
// fixture site on loopback: page signals and their threads, popups, script
// results and their conversions, the request filter, body capture, header
// report, headers set by a widget that is its own delegate, silent
// downloads, the close sequence, and a hidden view used the way the task
// views use it.

#include "testshare.h"
#include "fixturesite.h"
#include "hiddenbrowser.h"
#include "qcefbrowserapp.h"
#include "qcefclient.h"
#include "qcefcontext.h"
#include "qcefhideextwidget.h"
#include "qcefnorwidget.h"

#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Polls done while the event loop runs, so queued signals and browser work go on during the wait.
// It returns false on timeout, and callers wrap it in QVERIFY or hand the result on.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

// Bytes of url as the site sends them, fetched outside the browser.
QByteArray fetch(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    // The manager lives for this one call and shares no cookies with the browser, so a caller
    // passes in headers whatever the site needs to see.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = manager.get(request);
    // On timeout the body read below is just what has arrived so far. The callers therefore check
    // that the body contains a known text before they compare it with a captured one.
    waitFor([&] { return reply->isFinished(); }, 10000);
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// Collects the signals of a widget on the main thread (queued from other
// threads) and the threads each signal was emitted on.
class Recorder : public QObject
{
public:
    // One delivered signal. args keeps the order of the signal's parameters, except for
    // pageResponseFilterComplete, where the body comes before the status.
    struct Event
    {
        QString name;
        QVariantList args;
    };

    // Connects some signals twice: first directly, to note the emitting thread, then with the
    // recorder as receiver, to store the event. Slots run in the order of their connection, so the
    // thread of a signal is known by the time its event can be seen.
    explicit Recorder(QCefWidget *widget)
    {
        // Runs on the recorder's own thread, since the connections that use it have the recorder
        // as receiver. That is why m_events needs no lock.
        auto add = [this](const QString &name, const QVariantList &args) { m_events.append({name, args}); };
        // Runs on whatever thread emits the signal, hence the lock. A later emission overwrites
        // the earlier entry, so the map holds the last thread seen for each name.
        auto thread = [this](const char *name) {
            QMutexLocker lock(&m_mutex);
            m_threads.insert(QString::fromLatin1(name), QThread::currentThread());
        };
        // Threads, recorded where the signal is emitted.
        connect(widget, &QCefWidget::pageBeforeResourceLoad, widget,
                [thread](QString, QString, QString, int) { thread("pageBeforeResourceLoad"); }, Qt::DirectConnection);
        // Without Qt::DirectConnection a signal from another thread would be queued to the
        // widget's thread, and the main thread would be recorded instead of the emitting one.
        connect(widget, &QCefWidget::pageResponseFilterComplete, widget,
                [thread](QString, QString, QString, int, int, QStrMultiMap, QByteArray) {
                    thread("pageResponseFilterComplete");
                },
                Qt::DirectConnection);
        connect(widget, &QCefWidget::pageResourceLoadComplete, widget,
                [thread](QString, QString, QString, int, QStrMultiMap, QStrMultiMap) {
                    thread("pageResourceLoadComplete");
                },
                Qt::DirectConnection);
        connect(widget, &QCefWidget::pageLoadEnd, widget, [thread](int) { thread("pageLoadEnd"); },
                Qt::DirectConnection);
        connect(widget, &QCefWidget::pageReportJavaScriptResult, widget,
                [thread](int, QVariant) { thread("pageReportJavaScriptResult"); }, Qt::DirectConnection);
        connect(widget, &QCefWidget::pageDownloadUpdated, widget,
                [thread](QString, QString, int, qlonglong, qlonglong, int) { thread("pageDownloadUpdated"); },
                Qt::DirectConnection);

        // Events, delivered here (queued when emitted elsewhere).
        connect(widget, &QCefWidget::pageReportJavaScriptResult, this,
                [add](int id, QVariant v) { add("pageReportJavaScriptResult", {id, v}); });
        connect(widget, &QCefWidget::pageBeforePopup, this, [add](QString u, QString t, int d, bool g) {
            add("pageBeforePopup", {u, t, d, g});
        });
        connect(widget, &QCefWidget::pageAfterCreated, this, [add] { add("pageAfterCreated", {}); });
        connect(widget, &QCefWidget::pageDoClose, this, [add] { add("pageDoClose", {}); });
        connect(widget, &QCefWidget::pageBeforeClose, this, [add] { add("pageBeforeClose", {}); });
        connect(widget, &QCefWidget::pageLoadingStateChange, this,
                [add](bool l, bool b, bool f) { add("pageLoadingStateChange", {l, b, f}); });
        connect(widget, &QCefWidget::pageLoadStart, this, [add](int t) { add("pageLoadStart", {t}); });
        connect(widget, &QCefWidget::pageLoadEnd, this, [add](int s) { add("pageLoadEnd", {s}); });
        connect(widget, &QCefWidget::pageLoadError, this,
                [add](int c, QString t, QString u) { add("pageLoadError", {c, t, u}); });
        connect(widget, &QCefWidget::pageAddressChange, this, [add](QString u) { add("pageAddressChange", {u}); });
        connect(widget, &QCefWidget::pageTitleChange, this, [add](QString t) { add("pageTitleChange", {t}); });
        connect(widget, &QCefWidget::pageFaviconURLChange, this,
                [add](QStringList l) { add("pageFaviconURLChange", {l}); });
        // The icon is reduced to whether it holds an image.
        connect(widget, &QCefWidget::pageFaviconChange, this,
                [add](QString u, int s, QIcon i) { add("pageFaviconChange", {u, s, !i.isNull()}); });
        connect(widget, &QCefWidget::pageConsoleMessage, this,
                [add](int l, QString m, QString s, int n) { add("pageConsoleMessage", {l, m, s, n}); });
        connect(widget, &QCefWidget::pageLoadingProgressChange, this,
                [add](double p) { add("pageLoadingProgressChange", {p}); });
        connect(widget, &QCefWidget::pageBeforeResourceLoad, this, [add](QString k, QString m, QString u, int t) {
            add("pageBeforeResourceLoad", {k, m, u, t});
        });
        connect(widget, &QCefWidget::pageResponseFilterComplete, this,
                [add](QString k, QString m, QString u, int t, int status, QStrMultiMap headers, QByteArray d) {
                    // The body is stored at index 4 and the status at 5, ahead of the headers at
                    // 6. The capture tests read them by these positions.
                    add("pageResponseFilterComplete", {k, m, u, t, d, status, QVariant::fromValue(headers)});
                });
        connect(widget, &QCefWidget::pageResourceLoadComplete, this,
                [add](QString k, QString m, QString u, int t, QStrMultiMap req, QStrMultiMap res) {
                    // The header maps are wrapped with fromValue, so that a test gets them back
                    // with value<QStrMultiMap>(): request headers at index 4, response headers at
                    // 5.
                    add("pageResourceLoadComplete",
                        {k, m, u, t, QVariant::fromValue(req), QVariant::fromValue(res)});
                });
        connect(widget, &QCefWidget::pageDownloadUpdated, this,
                [add](QString u, QString p, int s, qlonglong total, qlonglong received, int percent) {
                    add("pageDownloadUpdated", {u, p, s, total, received, percent});
                });
    }

    // An empty name selects all events. The list is a copy, so a test may walk it while further
    // events come in.
    QList<Event> events(const QString &name = QString()) const
    {
        QList<Event> list;
        for (const Event &e : m_events) {
            if (name.isEmpty() || e.name == name)
                list.append(e);
        }
        return list;
    }
    int count(const QString &name) const { return events(name).size(); }
    int total() const { return m_events.size(); }
    // Gives null for a signal that was never emitted. Null also differs from the main thread, so
    // wait for the event before testing that a signal came from another thread.
    QThread *thread(const QString &name) const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads.value(name);
    }
    // The value reported for script id, once it came.
    bool result(int id, QVariant *value) const
    {
        // The first report with this id wins, so scripts watched by one recorder need ids of their
        // own. When nothing came, value is left as it was. The bool is needed because a script
        // returning null reports an invalid QVariant, which looks the same as no value.
        for (const Event &e : m_events) {
            if (e.name == QLatin1String("pageReportJavaScriptResult") && e.args.at(0).toInt() == id) {
                *value = e.args.at(1);
                return true;
            }
        }
        return false;
    }
    // Drops the events but keeps the recorded threads.
    void clear() { m_events.clear(); }

private:
    QList<Event> m_events;
    // Guards m_threads, which is written on the emitting threads and read on the test's thread.
    mutable QMutex m_mutex;
    QHash<QString, QThread *> m_threads;
};

// A hidden view as the task views build one: it starts its work at its
// first polish, before the browser exists, connecting its own signals and
// registering its watched addresses, and sets request headers on the
// runtime's IO thread.
class ProbeView : public QCefHideExtWidget
{
public:
    ProbeView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
        : QCefHideExtWidget(url, hide, parent, flags)
    {
    }
    // Closes the browser while this class is still whole. Once this body ends, the counters below
    // are destroyed and the override of OnBeforeResourceLoad() no longer applies, though the
    // runtime calls it on another thread.
    ~ProbeView() override { closeBrowser(); }

    int started = 0;
    // Starts as true, so the test fails if firstPolishEvent() never ran to set it.
    bool browserExistedAtStart = true;
    QStringList captured;
    QList<int> loadEnds;
    // Atomic, like ioThreadOnly, because the IO thread writes it while the test reads it on the
    // main thread.
    std::atomic<int> headerCalls{0};
    std::atomic<bool> ioThreadOnly{true};

    // Changes the request before it is sent, then hands it to the base class, whose return value
    // decides how the request goes on.
    ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override
    {
        // The flag is only ever cleared, so a single call on a wrong thread stays visible until
        // the test looks.
        if (!CefCurrentlyOn(TID_IO))
            ioThreadOnly = false;
        const std::string url = request->GetURL().ToString();
        if (url.find("/album_detail/") != std::string::npos) {
            request->SetHeaderByName("X-Probe", "hidden-view", true);
            // The last argument replaces a header of the same name. The value goes in as UTF-8:
            // the six ASCII characters of "token-" plus three bytes for the last character make
            // nine bytes, which the test later finds as nine Latin-1 characters.
            request->SetHeaderByName("Csrf", "token-雨", true);
            ++headerCalls;
        }
        // The base class must still see the request, since it serves the widget's own filter and
        // signals.
        return QCefHideExtWidget::OnBeforeResourceLoad(browser, frame, request, callback);
    }

protected:
    // Connections and watched addresses are set before the base handler runs, so they are in place
    // for the page's first request and its response.
    void firstPolishEvent(QEvent *event) override
    {
        ++started;
        // Must be read before the base handler is called, as the first polish is what gets the
        // browser requested.
        browserExistedAtStart = browserState() != NoBrowser;
        connect(this, &QCefWidget::pageLoadEnd, this, [this](int status) { loadEnds.append(status); });
        connect(this, &QCefWidget::pageResponseFilterComplete, this,
                [this](QString, QString, QString url, int, int, QStrMultiMap, QByteArray) { captured.append(url); });
        responseFilterKeys.append(QStringLiteral("/album_detail/"));
        responseFilterOn = 1;
        QCefHideExtWidget::firstPolishEvent(event);
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a function named with
// _data supplies the rows for its partner. The tests share one site and one temporary directory
// but open widgets of their own, which they close so that cleanupTestCase() can see the live
// clients go.
class TestBrowserWidget : public QObject
{
    Q_OBJECT

private:
    // One server for all tests. Its request log is shared too, so a test that counts requests
    // calls reset() first.
    FixtureSite site;
    QTemporaryDir tempDir;

    // A visible widget on url, its page loaded.
    std::unique_ptr<QCefNorWidget> open(const QString &url, std::unique_ptr<Recorder> *recorder,
                                        const std::function<void(QCefWidget *)> &setUp = {})
    {
        // The recorder is attached before the widget is shown, so not even the first signals are
        // missed. The tests declare it before the widget, so it is destroyed after it: the direct
        // connections have the widget as context and would otherwise call into a recorder that is
        // gone.
        auto widget = std::make_unique<QCefNorWidget>(url);
        *recorder = std::make_unique<Recorder>(widget.get());
        // Filter keys and switches have to be set here, before show(), because the page's own
        // document is already a request they may apply to.
        if (setUp)
            setUp(widget.get());
        widget->resize(800, 600);
        widget->show();
        Recorder *r = recorder->get();
        // A failed load ends the wait as well, so a widget that comes back is no proof of a good
        // page. Null means that neither signal came in time, and the widget is destroyed on
        // return.
        if (!waitFor([r] { return r->count("pageLoadEnd") + r->count("pageLoadError") > 0; }))
            return nullptr;
        return widget;
    }
    // Fails at once if the widget has no browser to run the code in. A script that throws reports
    // nothing, so in that case the call fails only after ms milliseconds.
    bool runScript(QCefWidget *widget, Recorder *recorder, int id, const QString &code, QVariant *value,
                   int ms = 10000)
    {
        if (!widget->executeJavaScript(id, code))
            return false;
        return waitFor([&] { return recorder->result(id, value); }, ms);
    }
    // Browsers close asynchronously, so the count falls while the event loop runs. It covers the
    // whole process: one widget left open by an earlier test makes this time out.
    bool liveClientsGone()
    {
        return waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pageSignalsOnLoad();
    void addressBeforeBrowserExists();
    void resizeFollowsWidget();
    void popupBecomesSignal();
    void scriptResults_data();
    void scriptResults();
    void scriptExceptions_data();
    void scriptExceptions();
    void scriptThatThrowsReportsNothing();
    void scriptInEveryFrame();
    void requestFilter_data();
    void requestFilter();
    void captureXhrBody_data();
    void captureXhrBody();
    void captureNavigationBody_data();
    void captureNavigationBody();
    void hiddenViewSetsHeaders();
    void silentDownload_data();
    void silentDownload();
    void closeSequence();
    void destroyWhileWatchedRequestsRun();
};

// If a check fails here, Qt Test skips the test functions. The context is the one main() has
// created.
void TestBrowserWidget::initTestCase()
{
    QVERIFY(tempDir.isValid());
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(QCefContext::instance());
    QVERIFY(QCefBrowserApp::instance());
}

// Finds a client that any of the tests left behind.
void TestBrowserWidget::cleanupTestCase()
{
    QVERIFY(liveClientsGone());
}

// Loads one page and checks how often its signals come, what they carry, and on which thread.
void TestBrowserWidget::pageSignalsOnLoad()
{
    const QString url = site.httpUrl("/playlist_detail/45");
    std::unique_ptr<Recorder> r;
    auto widget = open(url, &r);
    QVERIFY(widget);
    // The title may arrive after the load end that open() waited for, so it gets a wait of its
    // own.
    QTRY_VERIFY(r->count("pageTitleChange") > 0);
    QCOMPARE(widget->browserState(), 1);
    QCOMPARE(r->count("pageAfterCreated"), 1);
    // No signal may reach the receivers before the one announcing the browser.
    QCOMPARE(r->events().first().name, QStringLiteral("pageAfterCreated"));
    QCOMPARE(r->count("pageLoadEnd"), 1);
    QCOMPARE(r->events("pageLoadEnd").first().args.at(0).toInt(), 200);
    QCOMPARE(r->count("pageLoadStart"), 1);
    QCOMPARE(r->events("pageAddressChange").last().args.at(0).toString(), url);
    QCOMPARE(r->events("pageTitleChange").last().args.at(0).toString(), QString::fromUtf8("歌单 45"));
    // The first argument is the loading flag, and the last change has to report it as false.
    QTRY_VERIFY(r->count("pageLoadingStateChange") > 0
                && !r->events("pageLoadingStateChange").last().args.at(0).toBool());
    QCOMPARE(widget->url(), url);
    QCOMPARE(r->thread("pageLoadEnd"), QThread::currentThread());

    // Console messages and their source line.
    QVariant value;
    QVERIFY(runScript(widget.get(), r.get(), 5, "console.log('hello from the page'); return 1;", &value));
    QTRY_VERIFY(r->count("pageConsoleMessage") > 0);
    // The page may write console messages of its own, so the wanted one is searched for among all
    // of them.
    bool seen = false;
    for (const Recorder::Event &e : r->events("pageConsoleMessage"))
        seen = seen || e.args.at(1).toString() == QLatin1String("hello from the page");
    QVERIFY(seen);
    QCOMPARE(r->thread("pageReportJavaScriptResult"), QThread::currentThread());
    widget->close();
}

// The first polish requests the browser and has not happened yet. Until the browser exists
// loadUrl() answers -1 and remembers the address, a later one replacing an earlier: of albums 1, 2
// and 3 it is 3 that gets loaded.
void TestBrowserWidget::addressBeforeBrowserExists()
{
    QCefNorWidget widget(site.httpUrl("/album_detail/1"));
    Recorder r(&widget);
    QCOMPARE(widget.url(), QString());
    QCOMPARE(widget.loadUrl(site.httpUrl("/album_detail/2")), -1);
    QCOMPARE(widget.loadUrl(site.httpUrl("/album_detail/3")), -1);
    // Unlike an address, a script or a download is refused outright when there is no browser.
    QVERIFY(!widget.executeJavaScript(1, "return 1;"));
    QVERIFY(!widget.startDownload(site.httpUrl("/audio/1.mp3"), tempDir.filePath("x.mp3")));
    // Never shown: the first polish still comes from the event loop.
    QVERIFY(waitFor([&] { return widget.url() == site.httpUrl("/album_detail/3") && r.count("pageLoadEnd") > 0; }));
    // The remembered address is used up by the load, so the next loadUrl() goes straight to the
    // browser and answers 0.
    QVERIFY(!widget.hasPendingLoad());
    QCOMPARE(widget.loadUrl(site.httpUrl("/album_detail/4")), 0);
    QVERIFY(waitFor([&] { return widget.url() == site.httpUrl("/album_detail/4"); }));
    // A widget that already has its browser answers a further request for one with 1.
    QCOMPARE(widget.createBrowser(QString(), QSize(10, 10), 0, 0), 1);
    widget.close();
}

// Looks up the browser's native window and checks that it takes on the widget's new size.
void TestBrowserWidget::resizeFollowsWidget()
{
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/"), &r);
    QVERIFY(widget);
    const CefWindowHandle handle = widget->browser()->GetHost()->GetWindowHandle();
    QVERIFY(handle != 0);
    widget->resize(640, 480);
    QCoreApplication::processEvents();
    // The native handle may belong to a widget or to a plain window, so both are searched. As long
    // as neither is found the answer is false and the search is repeated, up to five seconds.
    QVERIFY(waitFor([&] {
        if (QWidget *view = QWidget::find(WId(handle)))
            return view->size() == widget->size();
        for (QWindow *window : QGuiApplication::allWindows()) {
            // handle() is tested first because winId() would create a native window for a QWindow
            // that has none yet.
            if (window->handle() && window->winId() == WId(handle))
                return window->size() == widget->size();
        }
        return false;
    }, 5000));
    widget->close();
}

void TestBrowserWidget::popupBecomesSignal()
{
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/"), &r);
    QVERIFY(widget);
    site.reset();
    QVariant value;
    // The script returns at once, so its result says nothing about the popup. That is waited for
    // separately.
    QVERIFY(runScript(widget.get(), r.get(), 9, "window.open('/album_detail/77', 'side'); return 0;", &value));
    QVERIFY(waitFor([&] { return r->count("pageBeforePopup") > 0; }));
    const QVariantList args = r->events("pageBeforePopup").first().args;
    QVERIFY2(args.at(0).toString().endsWith("/album_detail/77"), qPrintable(args.at(0).toString()));
    QCOMPARE(args.at(1).toString(), QStringLiteral("side"));
    // Leaves time for a second signal or an unwanted browser to show up before the counts are
    // checked.
    QTest::qWait(1000);
    QCOMPARE(r->count("pageBeforePopup"), 1);
    // No second browser appeared and the main page stayed.
    QCOMPARE(widget->url(), site.httpUrl("/"));
    QCOMPARE(r->count("pageAfterCreated"), 1);
    widget->close();
}

// Each row gives a script and the exact QVariant, type included, that its return value must turn
// into.
void TestBrowserWidget::scriptResults_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("string") << 3 << "return \"abc\";" << QVariant(QStringLiteral("abc"));
    QTest::newRow("unicode string") << 4 << "return '晴天 Café';" << QVariant(QString::fromUtf8("晴天 Café"));
    QTest::newRow("int") << 7 << "return 1+1;" << QVariant(2);
    QTest::newRow("negative id") << -12 << "return -5;" << QVariant(-5);
    QTest::newRow("double") << 8 << "return 2.5;" << QVariant(2.5);
    // 4294967296 is 2 to the power of 32 and does not fit a 32-bit int, so a whole number of this
    // size is reported as a double.
    QTest::newRow("large number is double") << 9 << "return 4294967296;" << QVariant(4294967296.0);
    QTest::newRow("bool") << 10 << "return true;" << QVariant(true);
    // null and a missing return value both arrive as an invalid QVariant, yet they are reported:
    // the script has an answer.
    QTest::newRow("null") << 11 << "return null;" << QVariant();
    QTest::newRow("no return") << 12 << "var a = 1;" << QVariant();
    // Elements inside objects and arrays are converted one by one, so 1 stays an int beside the
    // double 2.5.
    QVariantMap map;
    map.insert("a", 1);
    map.insert("b", QVariantList{true, 2.5});
    QTest::newRow("object") << 13 << "return {a:1, b:[true, 2.5]};" << QVariant(map);
    QVariantMap nested;
    nested.insert("list", QVariantList{QVariantList{1, 2}, QVariantMap{{"x", QStringLiteral("y")}}});
    // A null member keeps its key in the map, with an invalid value.
    nested.insert("n", QVariant());
    QTest::newRow("nested") << 14 << "return {list:[[1,2],{x:'y'}], n:null};" << QVariant(nested);
    QTest::newRow("page value") << 15 << "return document.title;" << QVariant(QStringLiteral("Fixture site"));
}

void TestBrowserWidget::scriptResults()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(QVariant, expected);

    // A page of its own for every row: a row runs alone or with any others
    // (ctest runs the suite in shares).
    std::unique_ptr<Recorder> r;
    std::unique_ptr<QCefNorWidget> widget = open(site.httpUrl("/"), &r);
    QVERIFY(widget);
    QVariant value;
    QVERIFY2(runScript(widget.get(), r.get(), id, code, &value), qPrintable(code));
    // Validity and type are compared before the value because QVariant's own comparison converts
    // numbers: an int 2 equals a double 2.0 and would hide a wrong type.
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(value.userType(), expected.userType());
        QCOMPARE(value, expected);
    }
    widget->close();
}

// The messages are compared word for word, so the texts here must match those thrown by the page
// function.
void TestBrowserWidget::scriptExceptions_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::newRow("one argument") << "window.__report_js_result__(1)" << "Invalid argument; expecting 2 argument";
    QTest::newRow("three arguments") << "window.__report_js_result__(1, 2, 3)"
                                     << "Invalid argument; expecting 2 argument";
    QTest::newRow("string first") << "window.__report_js_result__('1', 2)"
                                  << "Invalid argument; argument 1 must be a double";
}

void TestBrowserWidget::scriptExceptions()
{
    QFETCH(QString, call);
    QFETCH(QString, message);
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/"), &r);
    QVERIFY(widget);
    QVariant value;
    // Turns the exception into an ordinary result: the message if the thrown object has one,
    // otherwise the thrown value as text. A call that does not throw yields 'no exception', which
    // fails the comparison.
    const QString code = "try { " + call + "; return 'no exception'; } catch (e) { return String(e && e.message !== undefined ? e.message : e); }";
    QVERIFY(runScript(widget.get(), r.get(), 20, code, &value));
    QCOMPARE(value.toString(), message);
    // The wrong call sent nothing.
    QCOMPARE(r->count("pageReportJavaScriptResult"), 1);
    widget->close();
}

// The second script runs after the throwing one, so once result 31 is in, a result 30 should have
// come already. The short wait below leaves room for a late one.
void TestBrowserWidget::scriptThatThrowsReportsNothing()
{
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/"), &r);
    QVERIFY(widget);
    QVERIFY(widget->executeJavaScript(30, "throw new Error('boom');"));
    QVariant value;
    QVERIFY(runScript(widget.get(), r.get(), 31, "return 31;", &value));
    QTest::qWait(300);
    QVERIFY(!r->result(30, &value));
    widget->close();
}

void TestBrowserWidget::scriptInEveryFrame()
{
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/"), &r);
    QVERIFY(widget);
    QVariant value;
    // Adds two child frames, which with the main frame makes the three that are waited for next.
    QVERIFY(runScript(widget.get(), r.get(), 1,
                      "['/album_detail/5', '/playlist_detail/6'].forEach(function (p) {"
                      "  var f = document.createElement('iframe'); f.src = p; document.body.appendChild(f); });"
                      "return 0;",
                      &value));
    QVERIFY(waitFor([&] { return widget->browser()->GetFrameCount() == 3; }));
    QTest::qWait(500); // the child documents get their script contexts
    // The id counts up from 100, one per frame. Three frames use 100, 101 and 102, so nothing may
    // arrive for 103.
    QCOMPARE(widget->executeJavaScriptAllFrames(100, "return location.pathname;"), 1);
    // Four results are expected: the one from the script that added the frames and one from each
    // of the three frames.
    QVERIFY(waitFor([&] { return r->count("pageReportJavaScriptResult") >= 4; }, 10000));
    QStringList paths;
    for (int id = 100; id <= 102; ++id) {
        QVERIFY2(r->result(id, &value), qPrintable(QString::number(id)));
        paths.append(value.toString());
    }
    // The main frame comes first. The order of the child frames is not fixed, so the list is
    // sorted before the full comparison.
    QCOMPARE(paths.first(), QStringLiteral("/"));
    paths.sort();
    QCOMPARE(paths, (QStringList{"/", "/album_detail/5", "/playlist_detail/6"}));
    QVERIFY(!r->result(103, &value));
    widget->close();
}

void TestBrowserWidget::requestFilter_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("filterOn");
    QTest::addColumn<int>("completeOn");
    QTest::addColumn<QString>("expectedKey"); // null: nothing reported
    QTest::addColumn<bool>("expectHeaders");

    const QStringList audio{".mp3", ".m4a"};
    // The audio address ends in ".m4a?x=.mp3" and so contains both keys. The order of the list
    // decides, not the position in the address: ".mp3" is reported although ".m4a" stands before
    // it.
    QTest::newRow("list order wins") << audio << 1 << 0 << ".mp3" << false;
    QTest::newRow("reversed order") << QStringList{".m4a", ".mp3"} << 1 << 0 << ".m4a" << false;
    // The keys are matched with their case, so a null expected key stands for complete silence
    // here, even with both switches on.
    QTest::newRow("case-sensitive") << QStringList{".MP3", ".M4A"} << 1 << 1 << QString() << false;
    QTest::newRow("filter off") << audio << 0 << 0 << QString() << false;
    // loadCompleteOn has no effect by itself, because just those requests that the filter has
    // matched are reported when complete.
    QTest::newRow("header report needs the filter") << audio << 0 << 1 << QString() << false;
    QTest::newRow("header report") << audio << 1 << 1 << ".mp3" << true;
}

void TestBrowserWidget::requestFilter()
{
    QFETCH(QStringList, keys);
    QFETCH(int, filterOn);
    QFETCH(int, completeOn);
    QFETCH(QString, expectedKey);
    QFETCH(bool, expectHeaders);

    // An m4a song whose audio address carries ".mp3" in its query.
    const quint32 rid = FixtureSite::songId(FixtureSite::M4aSong, 45001);
    const QString page = site.httpUrl(QString("/play_detail/%1?x=.mp3").arg(rid));
    std::unique_ptr<Recorder> r;
    // The switches are set through open(), so they already apply while the page loads.
    auto widget = open(page, &r, [&](QCefWidget *w) {
        w->requestFilterKeys = keys;
        w->requestFilterOn = filterOn;
        w->loadCompleteOn = completeOn;
    });
    QVERIFY(widget);
    // Clears the log after the page load, so that the single audio request expected below can only
    // come from the click.
    site.reset();
    QVariant value;
    // Returns the number of play buttons found. It must be 1, or the click might have hit another
    // song.
    QVERIFY(runScript(widget.get(), r.get(), 1000,
                      "var b = document.getElementsByClassName('icon-icon_play_'); b[0].click(); return b.length;",
                      &value));
    QCOMPARE(value.toInt(), 1);
    QCOMPARE(site.waitForRequests("/audio/").size(), 1);
    const QString audioUrl = site.httpUrl(QString("/audio/%1.m4a?x=.mp3").arg(rid));
    if (expectedKey.isNull()) {
        // That nothing is reported can only be shown by waiting: a wrong signal from the IO thread
        // has a second to arrive.
        QTest::qWait(1000);
        QCOMPARE(r->count("pageBeforeResourceLoad"), 0);
        QCOMPARE(r->count("pageResourceLoadComplete"), 0);
    } else {
        // The page's own address carries ".mp3" too; look at the audio request.
        QVariantList args;
        QVERIFY(waitFor([&] {
            for (const Recorder::Event &e : r->events("pageBeforeResourceLoad")) {
                if (e.args.at(2).toString().contains("/audio/"))
                    args = e.args;
            }
            return !args.isEmpty();
        }));
        QCOMPARE(args.at(0).toString(), expectedKey);
        QCOMPARE(args.at(1).toString(), QStringLiteral("GET"));
        QCOMPARE(args.at(2).toString(), audioUrl);
        // The signal is emitted off the main thread, so a slot connected directly to it must not
        // touch widgets.
        QVERIFY(r->thread("pageBeforeResourceLoad") != QThread::currentThread());
    }
    if (expectHeaders) {
        QVariantList args;
        QVERIFY(waitFor([&] {
            for (const Recorder::Event &e : r->events("pageResourceLoadComplete")) {
                if (e.args.at(2).toString().contains("/audio/"))
                    args = e.args;
            }
            return !args.isEmpty();
        }));
        QCOMPARE(args.at(0).toString(), expectedKey);
        QCOMPARE(args.at(2).toString(), audioUrl);
        const QStrMultiMap response = args.at(5).value<QStrMultiMap>();
        QVERIFY2(!response.isEmpty(), "no response headers");
        bool contentType = false;
        // Header names have no fixed case in HTTP, so the names are compared without regard to it.
        // The value must match exactly.
        for (auto it = response.cbegin(); it != response.cend(); ++it)
            contentType = contentType || (it.key().compare("Content-Type", Qt::CaseInsensitive) == 0
                                          && it.value() == QLatin1String("audio/mp4"));
        QVERIFY(contentType);
        QVERIFY(r->thread("pageResourceLoadComplete") != QThread::currentThread());
    }
    widget->close();
}

void TestBrowserWidget::captureXhrBody_data()
{
    // The options make the site deliver the same body in different ways. The captured bytes must
    // not depend on how the body was cut up.
    QTest::addColumn<QString>("options");
    QTest::newRow("one piece") << QString();
    QTest::newRow("many chunks") << "&chunk=7&delay=1";
    QTest::newRow("chunked transfer") << "&chunked=1&chunk=100";
}

void TestBrowserWidget::captureXhrBody()
{
    QFETCH(QString, options);
    const QString key = QStringLiteral("/api/www/playlist/playListInfo?pid=");
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/playlist_detail/45"), &r, [&](QCefWidget *w) {
        // The first key does not occur in the address, so the report has to name the second one,
        // showing that the whole list is searched.
        w->responseFilterKeys = QStringList{QStringLiteral("/nothing/"), key};
        w->responseFilterOn = 1;
    });
    QVERIFY(widget);
    QVariant token;
    QVERIFY(runScript(widget.get(), r.get(), 1, "return kwToken();", &token));
    QVERIFY(!token.toString().isEmpty());
    // The address is fixed down to its reqId, so the plain fetch below can ask for exactly the
    // same thing.
    const QString path = "/api/www/playlist/playListInfo?pid=45&pn=2&rn=20&httpsStatus=1&reqId=fixed-1" + options;
    QVariant status;
    // The request is synchronous (third argument false), so the status is known when the script
    // returns.
    QVERIFY(runScript(widget.get(), r.get(), 2,
                      "var x = new XMLHttpRequest(); x.open('GET', '" + path + "', false);"
                      "x.setRequestHeader('Csrf', kwToken()); x.send(); return x.status;",
                      &status));
    QCOMPARE(status.toInt(), 200);
    QVERIFY(waitFor([&] { return r->count("pageResponseFilterComplete") > 0; }));
    const QVariantList args = r->events("pageResponseFilterComplete").first().args;
    QCOMPARE(args.at(0).toString(), key);
    QCOMPARE(args.at(1).toString(), QStringLiteral("GET"));
    QCOMPARE(args.at(2).toString(), site.httpUrl(path));
    // Repeats the request outside the browser. The page's token is sent as cookie and as header,
    // because the separate network manager has no cookies of its own.
    const QByteArray expected =
        fetch(site.httpUrl(path), {{"Cookie", "kw_token=" + token.toString().toUtf8()}, {"Csrf", token.toString().toUtf8()}});
    QVERIFY(expected.contains("\"musicList\""));
    // Compared byte for byte: a lost, doubled or reordered piece shows up here.
    QCOMPARE(args.at(4).toByteArray(), expected);
    QCOMPARE(args.at(5).toInt(), 200); // the status comes along
    QVERIFY(r->thread("pageResponseFilterComplete") != QThread::currentThread());
    widget->close();
}

void TestBrowserWidget::captureNavigationBody_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("one piece") << QString();
    QTest::newRow("many chunks") << "?chunk=5&delay=1";
}

// Here the watched response is the page's own document, the very first request, so the keys have
// to be in place before the widget is shown.
void TestBrowserWidget::captureNavigationBody()
{
    QFETCH(QString, query);
    const QString path = "/album_detail/12" + query;
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl(path), &r, [&](QCefWidget *w) {
        w->responseFilterKeys = QStringList{QStringLiteral("/album_detail/")};
        w->responseFilterOn = 1;
    });
    QVERIFY(widget);
    QVERIFY(waitFor([&] { return r->count("pageResponseFilterComplete") > 0; }));
    const QVariantList args = r->events("pageResponseFilterComplete").first().args;
    QCOMPARE(args.at(0).toString(), QStringLiteral("/album_detail/"));
    QCOMPARE(args.at(2).toString(), site.httpUrl(path));
    QCOMPARE(args.at(3).toInt(), int(RT_MAIN_FRAME));
    const QByteArray expected = fetch(site.httpUrl(path));
    // Makes sure the comparison body is the real page and not an empty or error answer, which
    // could match by accident.
    QVERIFY(expected.contains(QString::fromUtf8("专辑 12").toUtf8()));
    QCOMPARE(args.at(4).toByteArray(), expected);
    widget->close();
}

void TestBrowserWidget::hiddenViewSetsHeaders()
{
    site.reset();
    // Used the way a task uses its view: hidden, no parent, a tool window,
    // parked off screen, never shown.
    auto *view = new ProbeView(site.httpUrl("/album_detail/31"), true, nullptr, Qt::Tool);
    parkOffscreen(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("QCefHideExtWidget"));
    QVERIFY(!view->isVisible());
    QVERIFY(!view->isEnabled());
    // Off screen, at the size the browser is created with.
    QCOMPARE(view->geometry(), QRect(-10240, -10240, 1024, 768));
    QCOMPARE(view->started, 0); // nothing happens before the event loop runs
    // Both are awaited because the load end and the captured body reach the view on separate ways,
    // in no fixed order.
    QVERIFY(waitFor([&] { return !view->loadEnds.isEmpty() && !view->captured.isEmpty(); }));
    QCOMPARE(view->started, 1);
    QVERIFY(!view->browserExistedAtStart);
    QCOMPARE(view->loadEnds.first(), 200);
    QCOMPARE(view->captured.first(), site.httpUrl("/album_detail/31"));
    // Its page is laid out at that size too, not at a larger one.
    Recorder recorder(view);
    QVariant viewport;
    // The recorder was attached after the page load, so it holds what comes from here on, which is
    // enough for the script's result.
    QVERIFY(runScript(view, &recorder, 41, "return innerWidth + 'x' + innerHeight;", &viewport));
    QCOMPARE(viewport.toString(), QStringLiteral("1024x768"));
    QVERIFY(!view->isVisible());
    // The header hook must have run at least once before its thread flag means anything, as that
    // flag starts out true.
    QVERIFY(view->headerCalls.load() >= 1);
    QVERIFY(view->ioThreadOnly.load());
    const QJsonArray requests = site.waitForRequests("/album_detail/31");
    QVERIFY(!requests.isEmpty());
    const QJsonObject headers = requests.first().toObject().value("headers").toObject();
    QCOMPARE(headers.value("X-Probe").toString(), QStringLiteral("hidden-view"));
    // The header went out as UTF-8 bytes; the site reads header bytes as Latin-1.
    QCOMPARE(headers.value("Csrf").toString(), QString::fromLatin1(QString::fromUtf8("token-雨").toUtf8()));
    view->close();
    delete view;
}

void TestBrowserWidget::silentDownload_data()
{
    // The mode travels as a plain int and is cast back to FixtureSite::SongMode in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("progressOn");
    // A status of 0 is a transfer in progress, 1 a complete one and -2 an interrupted one.
    QTest::addColumn<int>("finalStatus");

    QTest::newRow("complete with progress") << int(FixtureSite::AudioSmallPieces) << 1 << 1;
    QTest::newRow("complete, final report only") << int(FixtureSite::AudioSmallPieces) << 0 << 1;
    QTest::newRow("interrupted") << int(FixtureSite::AudioDrop) << 1 << -2;
}

void TestBrowserWidget::silentDownload()
{
    QFETCH(int, mode);
    QFETCH(int, progressOn);
    QFETCH(int, finalStatus);

    const quint32 rid = FixtureSite::songId(FixtureSite::SongMode(mode), 3001);
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/"), &r, [&](QCefWidget *w) { w->downloadProgressOn = progressOn; });
    QVERIFY(widget);
    // Each row writes to a directory named after its mode and progress switch, so no row finds the
    // file of another.
    const QString target = tempDir.filePath(QString("dl-%1-%2/Ann-Rain.mp3.temp").arg(mode).arg(progressOn));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    const QString audioUrl = site.httpUrl(QString("/audio/%1.mp3").arg(rid));
    QVERIFY(widget->startDownload(audioUrl, target));
    QCOMPARE(widget->downloadUrl, audioUrl);
    // The widget keeps the path with native separators, while the reports further down carry it as
    // it was passed in.
    QCOMPARE(widget->downloadPath, QDir::toNativeSeparators(target));
    // The reports up to the first one that is not "in progress": that one
    // is what the download views act on. (Chromium may go on retrying a
    // broken transfer by itself afterwards; the views have ended by then.)
    auto untilFirstEnd = [&] {
        // Copies reports up to and including the first with a status other than 0. For statuses 0,
        // 0, -2, 0 it returns the first three, leaving out what a later retry adds.
        QVector<Recorder::Event> upTo;
        for (const Recorder::Event &e : r->events("pageDownloadUpdated")) {
            upTo.append(e);
            if (e.args.at(2).toInt() != 0)
                break;
        }
        return upTo;
    };
    QVERIFY(waitFor([&] {
        const auto events = untilFirstEnd();
        return !events.isEmpty() && events.last().args.at(2).toInt() != 0;
    }, 60000));
    const auto events = untilFirstEnd();
    const QVariantList last = events.last().args;
    QCOMPARE(last.at(0).toString(), audioUrl);
    QCOMPARE(last.at(1).toString(), target);
    QCOMPARE(last.at(2).toInt(), finalStatus);
    const qint64 size = FixtureSite::audioSize(rid);
    int inProgress = 0;
    // Starts below zero, so that a first report with 0 bytes received passes the comparison.
    qint64 lastReceived = -1;
    for (const Recorder::Event &e : events) {
        if (e.args.at(2).toInt() != 0)
            continue;
        ++inProgress;
        // The total size has to be right from the first progress report on, not just at the end.
        QCOMPARE(e.args.at(3).toLongLong(), size);
        // A broken transfer that Chromium retries without validators starts
        // again from zero: only a download that runs through counts up all
        // the way.
        if (finalStatus == 1)
            QVERIFY(e.args.at(4).toLongLong() >= lastReceived);
        QVERIFY(e.args.at(4).toLongLong() <= size);
        lastReceived = e.args.at(4).toLongLong();
        QVERIFY(e.args.at(5).toInt() >= 0 && e.args.at(5).toInt() <= 100);
    }
    // With the progress switch off, the final report must be the only one.
    if (progressOn == 0)
        QCOMPARE(inProgress, 0);
    else
        QVERIFY(inProgress > 0);
    if (finalStatus == 1) {
        QCOMPARE(last.at(3).toLongLong(), size);
        QCOMPARE(last.at(4).toLongLong(), size);
        QCOMPARE(last.at(5).toInt(), 100);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FixtureSite::audioFile(rid));
    } else {
        // An interrupted transfer must have stopped short of the full size, or the break was not
        // tested.
        QVERIFY(last.at(4).toLongLong() < size);
    }
    QCOMPARE(r->thread("pageDownloadUpdated"), QThread::currentThread());
    widget->close();
}

// Closes the browser by hand and checks that the widget lets go of it at once, while the browser
// itself ends later.
void TestBrowserWidget::closeSequence()
{
    std::unique_ptr<Recorder> r;
    auto widget = open(site.httpUrl("/playlist_detail/45"), &r);
    QVERIFY(widget);
    // A raw pointer, used only while the widget still holds the client. It does not keep the
    // client alive and must not be used after closeBrowser().
    QCefClient *client = widget->client().get();
    QVERIFY(client);
    QCOMPARE(client->browsers().size(), std::size_t(1));
    QVERIFY(QCefBrowserApp::instance()->hasLiveObject(client));
    // Lets late signals of the page load arrive first. One that came after the count below would
    // look like a signal sent after closing.
    QTest::qWait(300);
    const int before = r->total();
    QCOMPARE(widget->closeBrowser(), 0);
    QVERIFY(!widget->browser());
    QVERIFY(!widget->client());
    QVERIFY(!widget->delegate());
    QVERIFY(!widget->executeJavaScript(1, "return 1;"));
    QCOMPARE(widget->url(), QString());
    // Answers -1 as it does before a browser exists, and an address given now is not loaded.
    QCOMPARE(widget->loadUrl(site.httpUrl("/")), -1);
    // The browser closes on later pumps; its client leaves the live objects
    // but nothing reaches the widget any more, not even the close callbacks.
    QVERIFY(liveClientsGone());
    QTest::qWait(500);
    QCOMPARE(r->total(), before);
    QCOMPARE(r->count("pageDoClose"), 0);
    QCOMPARE(r->count("pageBeforeClose"), 0);
    // With no client left the quit wait returns at once.
    QElapsedTimer timer;
    timer.start();
    // Called directly, without quitting, to measure how long the wait for remaining clients takes.
    QCefContext::instance()->onAboutToQuit();
    QVERIFY(timer.elapsed() < 200);
}

// Deletes a widget in the middle of heavy traffic, three times over. Passing means no crash and no
// client left behind.
void TestBrowserWidget::destroyWhileWatchedRequestsRun()
{
    for (int round = 0; round < 3; ++round) {
        auto *widget = new QCefHideExtWidget(site.httpUrl("/"), true, nullptr, Qt::Tool);
        parkOffscreen(widget);
        // The request filter, the header report and the body capture are all on, so each of their
        // ways from the IO thread to the widget is in use at the moment of deletion.
        widget->requestFilterKeys = QStringList{QStringLiteral("/audio/")};
        widget->requestFilterOn = 1;
        widget->loadCompleteOn = 1;
        widget->responseFilterKeys = QStringList{QStringLiteral("/audio/")};
        widget->responseFilterOn = 1;
        // The direct connection below counts on the IO thread, hence the atomic. The counter is
        // captured by reference and outlives both the deletion and the wait after it.
        std::atomic<int> watched{0};
        connect(widget, &QCefWidget::pageBeforeResourceLoad, widget,
                [&watched](QString, QString, QString, int) { ++watched; }, Qt::DirectConnection);
        int loaded = 0;
        connect(widget, &QCefWidget::pageLoadEnd, widget, [&loaded](int) { ++loaded; });
        QVERIFY(waitFor([&] { return loaded > 0; }));
        // Starts four requests every 5 ms with a growing number in the address, so that no two
        // addresses are the same. The script returns at once and the timer goes on.
        QVERIFY(widget->executeJavaScript(1,
                                          "var n = 0; setInterval(function () {"
                                          "  for (var i = 0; i < 4; ++i) fetch('/audio/45001.mp3?n=' + (n++))"
                                          "    .then(function (r) { return r.arrayBuffer(); }).catch(function () {});"
                                          "}, 5); return 0;"));
        // The limit is 20, 25 and 30 in the three rounds, so the deletion falls at a different
        // point of the traffic each time.
        QVERIFY(waitFor([&] { return watched.load() > 20 + round * 5; }));
        delete widget; // while requests keep coming on the IO thread
        // Gives callbacks still under way time to run, now that the widget is gone.
        QTest::qWait(200);
    }
    QVERIFY(liveClientsGone());
}

int main(int argc, char **argv)
{
    // Has to come before QApplication is constructed, because the shared OpenGL context attribute
    // has no effect once the application exists.
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    // A fresh directory for each run, so no cookies or cached pages carry over. Declared outside
    // the block below, it is removed after the context that uses it has been destroyed.
    QTemporaryDir cache;
    int result = 1;
    {
        // The inner block ends the runtime while the application still exists. Inside it the test
        // object is declared last, so it goes before the context.
        QCefContext context;
        context.setSubprocessPath(QStringLiteral(RENDER_EXECUTABLE));
        context.setCachePath(cache.path());
        // Any result but 0 means there is no runtime to test with, so the program ends with a
        // failure code before a single test has run.
        if (context.initialise() != 0) {
            std::fprintf(stderr, "the browser runtime did not start\n");
            return 1;
        }
        TestBrowserWidget test;
        result = testshare::exec(&test, argc, argv);
    }
    return result;
}

#include "tst_browserwidget.moc"
