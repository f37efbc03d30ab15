// The runtime over a real Qt WebEngine against the fixture site on
// loopback: pumping, threads, browser life span, load and display
// callbacks, request interception, response capture, headers, downloads,
// favicons, source and popups.

#include "testshare.h"
#include "coretestapp.h"
#include "coretestclient.h"
#include "fixturesite.h"

#include "cef_app.h"
#include "runtimecontext.h"
#include "runtimepage.h"
#include "trafficwatcher.h"

#include <QtTest>

#include <QApplication>
#include <QJsonArray>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QPointer>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWindow>
#include <algorithm>
#include <QTemporaryDir>

namespace {

// Drives one runtime, started in initTestCase() and shut down in cleanupTestCase(), through
// browsers that the tests open and close one after another. A test sets up a CoreTestClient,
// passes it to open(), and waits in the Qt event loop while the client records callbacks with
// their arguments and threads. It then compares that record with what the fixture site logged or
// is known to serve. main() must let the runtime take over sub-process starts before any test
// object exists. Profile, cookies and cache are shared by the tests, so those that read the site's
// log reset it first.
QString q(const CefString &s)
{
    return QString::fromStdString(s.utf8());
}

// Lists the recorded events in order, one per line with their arguments, for example
// "OnLoadStart(1,true)". It serves as the message of a failed check, where the order of callbacks
// usually explains the failure.
QString eventNames(CefRefPtr<CoreTestClient> client)
{
    QStringList names;
    for (const CoreEvent &event : client->events()) {
        QStringList args;
        for (const QVariant &arg : event.args)
            args.append(arg.toString());
        names.append(event.name + "(" + args.join(",") + ")");
    }
    return names.join("\n");
}

// Polls done while the main thread's event loop keeps running. The runtime is pumped from that
// thread, so a plain sleep would hold back the very callbacks being waited for. Returns false when
// the time is up.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

// The order of members matters here: app holds a pointer to pump, so pump is declared first and
// destroyed last. Adding a test means adding its slot, and a _data slot of the same name if it has
// rows.
class TestRuntimeCore : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;
    FixtureSite noStoreSite; // every response forbids caching
    // Holds the browser cache and the downloaded files alike. It belongs to the test object, which
    // main() destroys only after the tests have run, so the folder is removed after CefShutdown.
    QTemporaryDir cacheDir;
    CorePump pump;
    CefRefPtr<CoreTestApp> app;

    // A browser on url; returns its client once OnAfterCreated came.
    CefRefPtr<CoreTestClient> open(const QString &url, CefRefPtr<CoreTestClient> client = nullptr)
    {
        // Tests that need a header, a cancelled request, a captured body or a download path set it
        // on their own client before calling open(). The first request can leave before open()
        // returns, so setting it afterwards could be too late.
        if (!client)
            client = new CoreTestClient;
        CefWindowInfo info;
        info.bounds = {0, 0, 800, 600};
        const bool accepted = CefBrowserHost::CreateBrowser(info, client.get(), url.toStdString(),
                                                            CefBrowserSettings(), nullptr, nullptr);
        if (!accepted || !waitFor([&] { return client->browser() != nullptr; }))
            return nullptr;
        return client;
    }
    // Ends on success and on failure alike, so a failed load does not run into the time limit; the
    // caller checks which of the two came. The count covers everything the client has recorded so
    // far, not just events after this call.
    bool waitLoadEnd(CefRefPtr<CoreTestClient> client, int count = 1)
    {
        return waitFor([&] { return client->count("OnLoadEnd") + client->count("OnLoadError") >= count; });
    }
    // CloseBrowser only asks for the close, so this waits until it is done. Does nothing when the
    // client has no browser. A failing QVERIFY here leaves only this helper: the failure is
    // recorded, but the calling test runs on.
    void close(CefRefPtr<CoreTestClient> client)
    {
        auto browser = client->browser();
        if (!browser)
            return;
        browser->GetHost()->CloseBrowser(true);
        QVERIFY(waitFor([&] { return client->count("OnBeforeClose") > 0; }));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandLine_data();
    void commandLine();

    void createBrowserReturnsBeforeAfterCreated();
    void callbacksRunInsideThePumpOnTheUiThread();
    void loadCallbacks_data();
    void loadCallbacks();
    void uncachedHttpErrorEndsWithUnknownStatus();
    void scriptDialogsOfAPageWithoutBrowserNeverBlock();
    void failedLoadReportsError();
    void closeEndsWithOnBeforeClose();
    void viewInHiddenHostPaintsOnlyOnceShown_data();
    void viewInHiddenHostPaintsOnlyOnceShown();

    void beforeResourceLoadSeesEveryRequest();
    void headersSetBeforeLoadReachTheSite();
    void cancelledRequestNeverLeaves();
    void responseBodiesAreCapturedExactly_data();
    void responseBodiesAreCapturedExactly();
    void cookiesInLoadCompleteHeaders();
    void profileSettingsReachTheSite();
    void downloads_data();
    void downloads();
    void downloadNotContinuedIsCancelled();
    void concurrentDownloadsKeepToTheirBrowsers_data();
    void concurrentDownloadsKeepToTheirBrowsers();
    void faviconToPng();
    void sourceOfTheMainFrame();
    void popupsAskOnBeforePopup_data();
    void popupsAskOnBeforePopup();
};

void TestRuntimeCore::initTestCase()
{
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY2(noStoreSite.start({"--nostore"}), qPrintable(noStoreSite.errorString()));
    QVERIFY(cacheDir.isValid());
    app = new CoreTestApp(&pump);
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.external_message_pump = 1;
    settings.cache_path = cacheDir.filePath("cache").toStdString();
    settings.persist_session_cookies = 1;
    // profileSettingsReachTheSite() compares the User-Agent header the site received with this
    // exact text and expects Accept-Language to begin with the language below. Change them
    // together.
    settings.user_agent = "MelodropTest/1.0 AppleWebKit/537.36 Chrome/87";
    settings.accept_language_list = "zh-CN";
    settings.locale = "zh-CN";
    QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> words;
    for (const QString &a : arguments)
        words.push_back(a.toStdString());
    // argv points into the strings of words, so words must be complete before the first pointer is
    // taken: a later push_back could move the strings and leave the pointers dangling.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    QVERIFY(CefInitialize(CefMainArgs(int(argv.size()), argv.data()), settings, app.get(), nullptr));
    // CefInitialize can return before the context is ready. Waiting here lets every test create
    // browsers straight away.
    QVERIFY(waitFor([&] { return app->contextInitialized(); }));
}

void TestRuntimeCore::cleanupTestCase()
{
    // CEF wants all browsers closed before it shuts down, which is one reason the tests end with
    // close(). The reference to app is dropped only afterwards, while pump still exists.
    CefShutdown();
    app = nullptr;
}

void TestRuntimeCore::commandLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("switches"); // name=value
    QTest::addColumn<QStringList>("arguments");

    // A switch without a value is written "a=", because commandLine() builds name, equals sign and
    // value for every switch it reads back.
    QTest::newRow("plain") << "prog --a --b=1 x" << "prog" << QStringList{"a=", "b=1"} << QStringList{"x"};
    QTest::newRow("single dash") << "prog -type=renderer" << "prog" << QStringList{"type=renderer"}
                                 << QStringList{};
    // Quotes may surround a whole word or only a part of it, as in --cache="a b". They keep the
    // space inside the word and are not part of the result.
    QTest::newRow("quotes group") << "\"C:\\Program Files\\m.exe\" --cache=\"a b\" \"c d\""
                                  << "C:\\Program Files\\m.exe" << QStringList{"cache=a b"}
                                  << QStringList{"c d"};
    // The bare "--" is itself dropped. After it even --y is an ordinary argument, so the only
    // switch is x.
    QTest::newRow("double dash ends switches") << "p --x -- --y z" << "p" << QStringList{"x="}
                                               << QStringList{"--y", "z"};
    // Only the first equals sign separates name and value: the switch is k and its value is a=b.
    QTest::newRow("value with equals") << "p --k=a=b" << "p" << QStringList{"k=a=b"} << QStringList{};
    QTest::newRow("empty") << "" << "" << QStringList{} << QStringList{};
    QTest::newRow("shell characters stay text") << "p --x=$(rm) ;ls" << "p" << QStringList{"x=$(rm)"}
                                                << QStringList{";ls"};
}

void TestRuntimeCore::commandLine()
{
    QFETCH(QString, text);
    QFETCH(QString, program);
    QFETCH(QStringList, switches);
    QFETCH(QStringList, arguments);

    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(text.toStdString());
    QCOMPARE(q(line->GetProgram()), program);
    CefCommandLine::SwitchMap map;
    line->GetSwitches(map);
    QStringList seen;
    for (const auto &pair : map)
        seen.append(q(pair.first) + "=" + q(pair.second));
    // Switches are compared as a set, since the map returns them in its own order and not that of
    // the row. Arguments are compared unsorted further down, because their order has a meaning.
    QStringList expected = switches;
    expected.sort();
    seen.sort();
    QCOMPARE(seen, expected);
    for (const QString &s : switches) {
        const QString name = s.section('=', 0, 0);
        QVERIFY(line->HasSwitch(name.toStdString()));
        // A switch must be found under its bare name and also with the leading dashes.
        QVERIFY(line->HasSwitch(("--" + name).toStdString()));
        QCOMPARE(q(line->GetSwitchValue(name.toStdString())), s.section('=', 1));
    }
    CefCommandLine::ArgumentList args;
    line->GetArguments(args);
    QStringList seenArgs;
    for (const auto &a : args)
        seenArgs.append(q(a));
    QCOMPARE(seenArgs, arguments);

    // The string form reads back to the same command line.
    CefRefPtr<CefCommandLine> again = CefCommandLine::CreateCommandLine();
    // A wrongly quoted string would show up in these counts or in the program. In the "quotes
    // group" row, for instance, the argument "c d" written without quotes would come back as two
    // arguments instead of one, and the program path would end at its space.
    again->InitFromString(line->GetCommandLineString());
    CefCommandLine::SwitchMap map2;
    again->GetSwitches(map2);
    QCOMPARE(map2.size(), map.size());
    CefCommandLine::ArgumentList args2;
    again->GetArguments(args2);
    QCOMPARE(args2.size(), args.size());
    QCOMPARE(q(again->GetProgram()), program);
}

void TestRuntimeCore::createBrowserReturnsBeforeAfterCreated()
{
    // Creates the browser by hand, because open() waits for OnAfterCreated and would hide the
    // moment this test is about, the one right after CreateBrowser returns.
    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    CefWindowInfo info;
    QVERIFY(CefBrowserHost::CreateBrowser(info, client.get(), site.httpUrl("/").toStdString(),
                                          CefBrowserSettings(), nullptr, nullptr));
    // Nothing is handed over while CreateBrowser runs.
    QCOMPARE(client->count("OnAfterCreated"), 0);
    QVERIFY(waitFor([&] { return client->count("OnAfterCreated") == 1; }));
    QVERIFY(waitLoadEnd(client));
    // OnAfterCreated comes before anything else about the browser.
    QCOMPARE(client->events().first().name, QString("OnAfterCreated"));
    QVERIFY(client->browser()->GetHost()->GetWindowHandle() != 0);
    // A null client is refused.
    QVERIFY(!CefBrowserHost::CreateBrowser(info, nullptr, "about:blank", CefBrowserSettings(), nullptr, nullptr));
    close(client);
}

void TestRuntimeCore::callbacksRunInsideThePumpOnTheUiThread()
{
    const int pumpsBefore = pump.pumpCount();
    auto client = open(site.httpUrl("/rankList"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // The completion of a resource may be reported after the load has ended. Without this wait the
    // list checked below might contain no such event.
    QVERIFY(waitFor([&] { return client->count("OnResourceLoadComplete") > 0; }));
    close(client);
    QVERIFY(pump.pumpCount() > pumpsBefore);
    QVERIFY(pump.requestCount() > 0);
    // These are the recorded names that must come on the IO thread. Any other name must come on
    // the UI thread and inside the pump, so a further IO callback recorded by CoreTestClient has
    // to be added here or the loop below fails on it.
    static const QStringList ioCallbacks = {"GetResourceRequestHandler", "OnBeforeResourceLoad",
                                            "GetResourceResponseFilter", "OnResourceLoadComplete",
                                            "FilterReleased"};
    const auto events = client->events();
    // Keeps the loop from passing on a list that is empty or nearly so.
    QVERIFY(events.size() > 5);
    for (const CoreEvent &event : events) {
        if (ioCallbacks.contains(event.name)) {
            QVERIFY2(event.onIo && !event.onUi, qPrintable(event.name));
        } else {
            QVERIFY2(event.onUi && event.inPump, qPrintable(event.name));
        }
    }
}

void TestRuntimeCore::loadCallbacks_data()
{
    QTest::addColumn<bool>("noStore");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    QTest::newRow("page") << false << "/playlist_detail/45" << 200;
    QTest::newRow("404 page") << false << "/play_detail/600000001" << 404;
    QTest::newRow("500 page") << false << "/play_detail/700000001" << 500;
    QTest::newRow("plain 404") << false << "/no/such/thing" << 404;
    // On the ordinary site a page that may not be stored still ends with 200 when it succeeds. Its
    // counterpart, an error page that may not be stored, is tested in
    // uncachedHttpErrorEndsWithUnknownStatus().
    QTest::newRow("no-store page") << false << "/playlist_detail/45?nostore=1" << 200;
    // A site that forbids caching everywhere: the status cannot be read back.
    // A success is 200; a load Qt counts as failed that still committed its
    // document ends all the same, with 0 (status unknown), never with 200.
    QTest::newRow("no-store site: page") << true << "/playlist_detail/45" << 200;
    QTest::newRow("no-store site: song page") << true << "/play_detail/45001" << 200;
    QTest::newRow("no-store site: 404 song page") << true << "/play_detail/600000001" << 0;
    QTest::newRow("no-store site: 500 song page") << true << "/play_detail/700000001" << 0;
    QTest::newRow("no-store site: plain 404") << true << "/no/such/thing" << 0;
}

void TestRuntimeCore::loadCallbacks()
{
    QFETCH(bool, noStore);
    QFETCH(QString, path);
    QFETCH(int, status);

    const QString url = (noStore ? noStoreSite : site).httpUrl(path);
    auto client = open(url);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // The second state change, which says that loading is over, comes after OnLoadEnd, so waiting
    // for the load end alone would be too early.
    QVERIFY(waitFor([&] { return client->events("OnLoadingStateChange").size() >= 2; }));

    const int stateOn = client->indexOf("OnLoadingStateChange");
    const int start = client->indexOf("OnLoadStart");
    const int end = client->indexOf("OnLoadEnd");
    QVERIFY2(end > 0, qPrintable(eventNames(client)));
    // Searching from the load end finds the change to "not loading". A search from the start would
    // find the first change again, the one that announced the load.
    const int stateOff = client->indexOf("OnLoadingStateChange", end);
    QVERIFY(stateOn >= 0 && start > stateOn && end > start && stateOff > end);
    QCOMPARE(client->events()[stateOn].args[1].toBool(), true);
    QCOMPARE(client->events()[stateOff].args[1].toBool(), false);
    QCOMPARE(client->events()[start].args[1].toBool(), true); // main frame

    const CoreEvent loadEnd = client->events("OnLoadEnd").first();
    QCOMPARE(loadEnd.args[1].toBool(), true);
    QCOMPARE(loadEnd.args[2].toInt(), status);
    // An HTTP error is still a document that arrived: the 404 and 500 rows must end with
    // OnLoadEnd, and OnLoadError is left to loads that brought no document.
    QCOMPARE(client->count("OnLoadError"), 0);

    const auto addresses = client->events("OnAddressChange");
    QVERIFY(!addresses.isEmpty());
    QCOMPARE(addresses.last().args[2].toString(), url);
    QCOMPARE(q(client->browser()->GetMainFrame()->GetURL()), url);
    QVERIFY(waitFor([&] { return client->count("OnTitleChange") > 0; }));
    close(client);
}

void TestRuntimeCore::uncachedHttpErrorEndsWithUnknownStatus()
{
    // An error page the browser may not keep cannot tell its status; its
    // document came all the same.
    const QString url = site.httpUrl("/no/such/thing?nostore=1");
    auto client = open(url);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    QCOMPARE(client->count("OnLoadError"), 0);
    // The same path without the nostore option is the "plain 404" row of loadCallbacks(), which
    // ends with 404. Here the status is reported as 0, not as a guess.
    QCOMPARE(client->events("OnLoadEnd").first().args[2].toInt(), 0);
    close(client);
}

void TestRuntimeCore::scriptDialogsOfAPageWithoutBrowserNeverBlock()
{
    // A page object whose browser is gone (or not there yet) still runs
    // scripts, the runtime's own bridge calls among them. None may open a
    // dialog: the main thread would wait in it.
    auto *page = new RuntimePage(RuntimeContext::instance()->profile());
    bool dialogSeen = false;
    // A script dialog would run its own event loop inside waitFor(). The timer fires in that loop
    // too, closes the dialog and notes that it was seen, so a failure ends with a message instead
    // of a hang.
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogSeen = true;
            modal->close();
        }
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && qobject_cast<QDialog *>(top)) {
                dialogSeen = true;
                top->close();
            }
        }
    });
    watchdog.start(20);
    const QString marker = TrafficWatcher::marker();
    // The fourth call passes the runtime's own marker as the prompt message, the way its bridge
    // does. The marker goes through a one-element JSON array whose brackets are then cut off,
    // which leaves a quoted and escaped literal for the script.
    const QString script = QString(
        "alert('a');"
        "var c = confirm('c');"
        "var p = prompt('p', 'default');"
        "var b = prompt(%1, JSON.stringify({k: 'done', url: location.href, method: 'GET', status: 200}));"
        "document.title = 'ran:' + c + ':' + p + ':' + b;")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{marker}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    page->setHtml("<html><body><script>" + script + "</script></body></html>", QUrl(site.httpUrl("/x")));
    QVERIFY(waitFor([&] { return page->title().startsWith("ran:"); }));
    // The title is set by the last statement, so it proves that all four calls returned. confirm
    // gave false, and both the ordinary prompt and the bridge's prompt gave null, not the default
    // text.
    QCOMPARE(page->title(), QString("ran:false:null:null"));
    QVERIFY(!dialogSeen);
    delete page;
}

void TestRuntimeCore::failedLoadReportsError()
{
    // A port nobody listens on: the load fails.
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one. The server is closed again
    // before the load, so the number is known but a connection to it is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString url = QString("http://127.0.0.1:%1/x").arg(port);
    auto client = open(url);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    QCOMPARE(client->count("OnLoadEnd"), 0);
    const CoreEvent error = client->events("OnLoadError").first();
    // CEF reports network failures as negative codes, which keeps them apart from HTTP statuses.
    // The failed address must be named as well, since no document came to tell it.
    QVERIFY(error.args[2].toInt() < 0);
    QCOMPARE(error.args[4].toString(), url);
    close(client);
}

void TestRuntimeCore::closeEndsWithOnBeforeClose()
{
    auto client = open(site.httpUrl("/album_detail/45"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // This reference is kept across the close, so that the browser object can still be asked
    // below. It must then call itself invalid and have no window handle.
    auto browser = client->browser();
    const int id = browser->GetIdentifier();
    browser->GetHost()->CloseBrowser(true);
    // Nothing closes while CloseBrowser runs.
    QCOMPARE(client->count("DoClose"), 0);
    QVERIFY(waitFor([&] { return client->count("OnBeforeClose") == 1; }));
    const auto events = client->events();
    const int doClose = client->indexOf("DoClose");
    QVERIFY(doClose >= 0);
    QCOMPARE(events.last().name, QString("OnBeforeClose"));
    QCOMPARE(events.last().args[0].toInt(), id);
    QVERIFY(!browser->IsValid());
    QCOMPARE(browser->GetHost()->GetWindowHandle(), CefWindowHandle(0));
    // Later pumps bring nothing more for the closed browser.
    QTest::qWait(300);
    // events is a copy taken before the wait, so an event that arrived in the meantime would make
    // the sizes differ.
    QCOMPARE(client->events().size(), events.size());
}

void TestRuntimeCore::viewInHiddenHostPaintsOnlyOnceShown_data()
{
    QTest::addColumn<bool>("hostShown");

    QTest::newRow("host never shown yet") << false;
    QTest::newRow("host shown") << true;
}

void TestRuntimeCore::viewInHiddenHostPaintsOnlyOnceShown()
{
    QFETCH(bool, hostShown);

    QWindow topLevel;
    topLevel.resize(700, 500);
    auto *host = new QWindow(&topLevel);
    host->resize(640, 480);
    // winId() makes Qt create the native window now, without showing it. The browser needs that
    // handle as its parent, and in the row with the hidden host nothing else would have created
    // it.
    host->winId();
    if (hostShown) {
        host->show();
        topLevel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&topLevel, 60000));
    }
    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    CefWindowInfo info;
    info.parent_window = CefWindowHandle(host->winId());
    info.bounds = {0, 0, 640, 480};
    info.style = 0x10000000; // visible inside its host
    QVERIFY(CefBrowserHost::CreateBrowser(info, client.get(), site.httpUrl("/").toStdString(),
                                          CefBrowserSettings(), nullptr, nullptr));
    QVERIFY(waitFor([&] { return client->browser() != nullptr; }));
    QVERIFY(waitLoadEnd(client));
    // The handle belongs to a widget of this same process, so Qt can find the widget and the test
    // can read its state directly.
    QWidget *view = QWidget::find(WId(client->browser()->GetHost()->GetWindowHandle()));
    QVERIFY(view);
    QVERIFY(view->isVisible());
    // In both rows the view counts as visible; only its painting depends on the host. Updates are
    // off while the host has never been shown and on when it has.
    QCOMPARE(view->updatesEnabled(), hostShown);

    // Either way the page is a shown one of the size asked for, whose
    // animation frames run.
    client->browser()->GetMainFrame()->ExecuteJavaScript(
        "requestAnimationFrame(function () { requestAnimationFrame(function () {"
        " console.log('view:' + document.visibilityState + ' ' + innerWidth + 'x' + innerHeight); }); });",
        "", 0);
    // The message is written in the second of two nested animation frames, so it arrives only if
    // frames really run, even while the view itself does not paint.
    QVERIFY(waitFor([&] {
        for (const CoreEvent &event : client->events("OnConsoleMessage")) {
            if (event.args.value(2).toString().startsWith("view:"))
                return true;
        }
        return false;
    }));
    QString report;
    for (const CoreEvent &event : client->events("OnConsoleMessage")) {
        if (event.args.value(2).toString().startsWith("view:"))
            report = event.args.value(2).toString();
    }
    // 640x480 comes from the bounds given at creation. The top-level window is 700x500, so a view
    // that took its size from the wrong window would be noticed.
    QCOMPARE(report, QString("view:visible 640x480"));

    // Once its host shows, the view paints.
    host->show();
    topLevel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&topLevel, 60000));
    // In the row with the hidden host this is the change from off to on. In the other row updates
    // are on already and the wait ends at once.
    QVERIFY(waitFor([&] { return view->updatesEnabled(); }));
    // The view goes before its host window does.
    QPointer<QWidget> closing(view);
    close(client);
    // closing turns null when the widget is deleted. topLevel is a local that deletes host when
    // the function returns, so the view has to be gone by then.
    QVERIFY(waitFor([&] { return closing.isNull(); }));
}

void TestRuntimeCore::beforeResourceLoadSeesEveryRequest()
{
    QVERIFY(site.reset());
    auto client = open(site.httpUrl("/singer_detail/45"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // The page's script asks for the artist list itself, possibly after the load has ended.
    // Waiting for it makes sure the log holds a script's request besides the page.
    QVERIFY(waitFor([&] { return !site.requests("/api/www/artist").isEmpty(); }));
    const QStringList requested = client->requestedUrls();
    const QJsonArray seen = site.requests();
    QVERIFY(seen.size() >= 2);
    for (const QJsonValue &value : seen) {
        const QString path = value.toObject().value("path").toString();
        // Checks one direction only: whatever reached the site must have been shown to the client
        // first. The reverse need not hold, as a request answered from the cache never gets to the
        // site.
        QVERIFY2(requested.contains(site.httpUrl(path)), qPrintable(path));
    }
    // Every request was handled on the IO thread.
    for (const CoreEvent &event : client->events("OnBeforeResourceLoad"))
        QVERIFY(event.onIo && !event.onUi);
    close(client);
}

void TestRuntimeCore::headersSetBeforeLoadReachTheSite()
{
    QVERIFY(site.reset());
    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    client->setHeaderFor("/api/www/artist", "X-Probe", "artist-42");
    // A value outside ASCII checks that the header travels as UTF-8. Both headers are set before
    // open(), because the page's own request is the first to leave.
    client->setHeaderFor("/singer_detail/", "X-Page", "页面");
    client = open(site.httpUrl("/singer_detail/45"), client);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    QVERIFY(waitFor([&] { return !site.requests("/api/www/artist").isEmpty(); }));
    const QJsonObject api = site.requests("/api/www/artist").first().toObject().value("headers").toObject();
    QCOMPARE(api.value("X-Probe").toString(), QString("artist-42"));
    // The page's own header is still there.
    QVERIFY(api.contains("Csrf"));
    const QJsonObject page = site.requests("/singer_detail/").first().toObject().value("headers").toObject();
    // The log shows each received byte as one character, so the first character of the value,
    // three bytes in UTF-8, appears as three. Going back through Latin-1 restores the bytes, which
    // are then decoded as UTF-8.
    QCOMPARE(QString::fromUtf8(page.value("X-Page").toString().toLatin1()), QString("页面"));
    // A header set for one address must not turn up on a request for another.
    QVERIFY(!page.contains("X-Probe"));
    close(client);
}

void TestRuntimeCore::cancelledRequestNeverLeaves()
{
    QVERIFY(site.reset());
    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    client->cancelRequestsWith("/api/www/artist");
    client = open(site.httpUrl("/singer_detail/46"), client);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // Shows that the request was made and offered to the client exactly once. Otherwise the empty
    // log below could simply mean that the page never asked.
    QVERIFY(waitFor([&] {
        return client->requestedUrls().filter("/api/www/artist").size() == 1;
    }));
    // There is no event for something that does not happen, so the test gives a stray request time
    // to arrive before it looks.
    QTest::qWait(500);
    QVERIFY(site.requests("/api/www/artist").isEmpty());
    QVERIFY(!site.requests("/singer_detail/46").isEmpty());
    close(client);
}

void TestRuntimeCore::responseBodiesAreCapturedExactly_data()
{
    QTest::addColumn<QString>("how");  // nav, fetch, xhr-text, xhr-buffer, xhr-blob
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rid");      // audio: expected bytes are the song's file; 0: fetched directly
    QTest::addColumn<int>("type");

    QTest::newRow("navigation html") << "nav" << "/playlist_detail/45" << 0 << int(RT_MAIN_FRAME);
    // Very small pieces check that a body is put together without loss or repetition at the
    // joints.
    QTest::newRow("navigation in small chunks") << "nav" << "/album_detail/45?chunked=1&chunk=7" << 0
                                                << int(RT_MAIN_FRAME);
    QTest::newRow("navigation 404 text") << "nav" << "/no/such/page" << 0 << int(RT_MAIN_FRAME);
    QTest::newRow("fetch binary") << "fetch" << "/audio/11.mp3" << 11 << int(RT_XHR);
    QTest::newRow("fetch in many chunks") << "fetch" << "/audio/999.mp3?chunked=1&chunk=333" << 999
                                          << int(RT_XHR);
    QTest::newRow("xhr text of binary") << "xhr-text" << "/audio/998.mp3" << 998 << int(RT_XHR);
    QTest::newRow("xhr arraybuffer") << "xhr-buffer" << "/audio/12.mp3?chunk=1000" << 12 << int(RT_XHR);
    QTest::newRow("xhr blob") << "xhr-blob" << "/audio/13.mp3" << 13 << int(RT_XHR);
}

void TestRuntimeCore::responseBodiesAreCapturedExactly()
{
    QFETCH(QString, how);
    QFETCH(QString, path);
    QFETCH(int, rid);
    QFETCH(int, type);

    const QString url = site.httpUrl(path);
    QByteArray expected;
    // The expected bytes come from a source other than the runtime: the fixture's own generator
    // for audio, or a direct request through Qt's network classes for pages.
    if (rid > 0) {
        expected = FixtureSite::audioFile(quint32(rid));
    } else {
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
        QVERIFY(waitFor([&] { return reply->isFinished(); }));
        expected = reply->readAll();
        delete reply;
    }
    // Without this, a failed direct request would make an empty capture look right.
    QVERIFY(!expected.isEmpty());

    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    // Leaves out the query, so "/album_detail/45?chunked=1&chunk=7" is captured under
    // "/album_detail/45". The full address is compared later.
    const QString key = path.section('?', 0, 0);
    client->captureBodiesOf(key);
    // For a navigation the opened page is itself the response to capture. For the other kinds a
    // start page is loaded first and a script in it then asks for the path.
    if (how == "nav") {
        client = open(url, client);
        QVERIFY(client);
    } else {
        client = open(site.httpUrl("/"), client);
        QVERIFY(client);
        QVERIFY(waitLoadEnd(client));
        QString code;
        // How the page reads the response must not matter: a binary file read as text is decoded
        // for the script, but the captured bytes have to stay those the site sent.
        if (how == "fetch")
            code = QString("fetch('%1').then(function (r) { return r.arrayBuffer(); });").arg(path);
        else
            code = QString("var x = new XMLHttpRequest(); x.open('GET', '%1'); x.responseType = '%2'; x.send();")
                       .arg(path, how == "xhr-buffer" ? "arraybuffer" : how == "xhr-blob" ? "blob" : "");
        client->browser()->GetMainFrame()->ExecuteJavaScript(code.toStdString(), "", 0);
    }
    QVERIFY2(waitFor([&] { return !client->bodies().isEmpty(); }), qPrintable(eventNames(client)));
    const CapturedBody body = client->bodies().first();
    QCOMPARE(body.url, url);
    QCOMPARE(body.resourceType, type);
    // The sizes are compared first because their numbers make a readable failure. The contents are
    // only checked for equality, which avoids printing a whole audio file.
    QCOMPARE(body.body.size(), expected.size());
    QVERIFY(body.body == expected);
    QVERIFY(body.initOnIo);
    QVERIFY(body.allOnIo);
    QVERIFY(body.releasedOnIo);
    // A body above 64 KiB must reach the filter in more than one piece, so the capture is known to
    // have joined pieces here.
    if (expected.size() > 65536)
        QVERIFY(body.chunks > 1);
    // The load completes after the filter is gone.
    QVERIFY(waitFor([&] {
        for (const CompletedLoad &load : client->completed())
            if (load.url == url)
                return true;
        return false;
    }));
    // Other requests may have completed earlier, so the search for the completion begins where the
    // filter was released. If none follows, indexOf gives -1 and the check fails.
    QVERIFY(client->indexOf("FilterReleased") < client->indexOf("OnResourceLoadComplete",
                                                                  client->indexOf("FilterReleased")));
    close(client);
}

void TestRuntimeCore::cookiesInLoadCompleteHeaders()
{
    auto client = open(site.httpUrl("/"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // Forget the site's token so that the next page sets a new one.
    client->browser()->GetMainFrame()->ExecuteJavaScript(
        "document.cookie = 'kw_token=; Max-Age=0; Path=/';", "", 0);
    // Nothing reports that the cookie is gone from the store, so a short fixed wait stands between
    // deleting it and loading the next page.
    QTest::qWait(300);
    QVERIFY(site.reset());
    // Drops what the client recorded for the start page, as the line before does for the site's
    // log. From here on both tell only of the page loaded next.
    client->clear();
    const QString pageUrl = site.httpUrl("/rankList");
    client->browser()->GetMainFrame()->LoadURL(pageUrl.toStdString());
    QVERIFY(waitFor([&] { return !site.requests("/api/www/bang").isEmpty(); }));

    QString token;
    // The wait ends when the page's load is complete, whether or not a token was found. A missing
    // token is then reported by the next check together with the list of events. From
    // "kw_token=abc; Path=/" the two section() calls leave "abc".
    QVERIFY(waitFor([&] {
        for (const CompletedLoad &load : client->completed()) {
            if (load.url != pageUrl)
                continue;
            for (const auto &header : load.responseHeaders)
                if (header.first == "Set-Cookie" && header.second.startsWith("kw_token="))
                    token = header.second.section(';', 0, 0).section('=', 1);
            return true;
        }
        return false;
    }));
    QVERIFY2(!token.isEmpty(), qPrintable(eventNames(client)));
    // The page's request went out without the token.
    const QJsonObject pageRequest = site.requests("/rankList").first().toObject();
    // The token came with the answer to this request, so the request cannot have carried it. This
    // also shows that the old cookie was really replaced.
    QVERIFY(!pageRequest.value("headers").toObject().value("Cookie").toString().contains("kw_token=" + token));

    // The list request carried it, and its report says so.
    const QString apiCookie = site.requests("/api/www/bang").first().toObject().value("headers").toObject()
                                  .value("Cookie").toString();
    QVERIFY(apiCookie.contains("kw_token=" + token));
    QString reported;
    int apiStatus = 0;
    QVERIFY(waitFor([&] {
        for (const CompletedLoad &load : client->completed()) {
            if (!load.url.contains("/api/www/bang"))
                continue;
            apiStatus = load.status;
            for (const auto &header : load.requestHeaders)
                if (header.first == "Cookie")
                    reported = header.second;
            return true;
        }
        return false;
    }));
    QCOMPARE(apiStatus, 200);
    // The Cookie header reported to the client must equal the one the site received, in content
    // and order, not merely contain the token.
    QCOMPARE(reported, apiCookie);
    close(client);
}

void TestRuntimeCore::profileSettingsReachTheSite()
{
    QVERIFY(site.reset());
    auto client = open(site.httpUrl("/album_detail/47"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    const QJsonObject headers = site.requests("/album_detail/47").first().toObject().value("headers").toObject();
    QCOMPARE(headers.value("User-Agent").toString(), QString("MelodropTest/1.0 AppleWebKit/537.36 Chrome/87"));
    // Only the beginning is fixed, since the header may list more after the first language.
    QVERIFY2(headers.value("Accept-Language").toString().startsWith("zh-CN"),
             qPrintable(headers.value("Accept-Language").toString()));
    close(client);
}

void TestRuntimeCore::downloads_data()
{
    QTest::addColumn<int>("rid");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("end"); // complete, interrupted
    QTest::addColumn<bool>("sizeKnown");

    // The song number also selects how the site serves the file: whole, slowly, without a length,
    // chunked or cut off. The kind and a serial number per row go into songId().
    QTest::newRow("complete") << int(FixtureSite::songId(FixtureSite::NormalSong, 21)) << "" << "complete" << true;
    QTest::newRow("slow, with progress")
        << int(FixtureSite::songId(FixtureSite::AudioSlow, 22)) << "?delay=400" << "complete" << true;
    // Without a length from the server the size stays unknown until the end, so downloads()
    // expects no total and no percentage for this row and the next.
    QTest::newRow("no length") << int(FixtureSite::songId(FixtureSite::AudioNoLength, 23)) << "" << "complete"
                               << false;
    QTest::newRow("chunked") << int(FixtureSite::songId(FixtureSite::AudioChunked, 24)) << "" << "complete"
                             << false;
    QTest::newRow("dropped connection")
        << int(FixtureSite::songId(FixtureSite::AudioDrop, 25)) << "" << "interrupted" << true;
}

void TestRuntimeCore::downloads()
{
    QFETCH(int, rid);
    QFETCH(QString, query);
    QFETCH(QString, end);
    QFETCH(bool, sizeKnown);

    // The song number in the path gives each row a folder of its own. The test does not create
    // that folder; the download has to.
    const QString target = cacheDir.filePath(QString("down/%1/song.mp3.temp").arg(rid));
    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    client->setDownloadPath(target);
    client = open(site.httpUrl("/"), client);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    const QString url = site.httpUrl(QString("/audio/%1.%2%3").arg(rid).arg(FixtureSite::audioExt(quint32(rid)), query));
    client->browser()->GetHost()->StartDownload(url.toStdString());
    // A report that is no longer in progress is the last word on a download, whether it completed
    // or broke off. Which of the two it was is checked after the loop.
    QVERIFY(waitFor([&] {
        const auto reports = client->downloads();
        return !reports.isEmpty() && !reports.last().inProgress;
    }, 60000));
    QCOMPARE(client->count("OnBeforeDownload"), 1);
    QVERIFY(client->indexOf("OnBeforeDownload") < client->indexOf("OnDownloadUpdated"));
    const auto reports = client->downloads();
    const qint64 size = FixtureSite::audioSize(quint32(rid));
    qint64 lastReceived = -1;
    for (const DownloadReport &report : reports) {
        QVERIFY(report.onUi);
        QCOMPARE(report.url, url);
        // The runtime may report the path with the platform's separators, while target was built
        // with forward slashes.
        QCOMPARE(QDir::fromNativeSeparators(report.path), target);
        // Chromium restarts an interrupted download by itself, from zero
        // when the server gave no validator.
        if (end == "complete")
            QVERIFY(report.received >= lastReceived);
        lastReceived = report.received;
        // The size is known from the first report on, or never: a report
        // without it would read as "the server sent no length".
        if (report.inProgress && sizeKnown) {
            QCOMPARE(report.total, size);
            // The percentage is rounded down by integer division: 50000 of 120000 bytes is 41.
            QCOMPARE(report.percent, int(report.received * 100 / size));
        } else if (report.inProgress && report.received > 0 && report.received < size) {
            // (When the last byte is in, Chromium takes the received count
            // as the total.)
            QCOMPARE(report.total, 0);
            // With an unknown size the percentage is -1 and not 0, which would read as a known
            // size with nothing received yet.
            QCOMPARE(report.percent, -1);
        }
    }
    const DownloadReport last = reports.last();
    if (end == "complete") {
        QVERIFY(last.complete && !last.canceled);
        QCOMPARE(last.received, size);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == FixtureSite::audioFile(quint32(rid)));
        // The engine keeps nothing of a finished download: a session of
        // thousands of songs would keep a record of each.
        QVERIFY(waitFor([] {
            const auto items = RuntimeContext::instance()->profile()->findChildren<QWebEngineDownloadItem *>();
            return std::none_of(items.begin(), items.end(), [](const QWebEngineDownloadItem *item) {
                return item->state() == QWebEngineDownloadItem::DownloadCompleted;
            });
        }, 30000));
    } else {
        // An interrupted download has stopped without being complete, yet it is not cancelled
        // either: cancelling is something this side does, and here the site dropped the
        // connection.
        QVERIFY(!last.complete && !last.canceled && !last.inProgress);
        QVERIFY(last.received < size);
    }
    // The delayed transfer must bring reports along the way and not only at its beginning and end.
    if (QTest::currentDataTag() == QLatin1String("slow, with progress"))
        QVERIFY(reports.size() > 3);
    close(client);
}

void TestRuntimeCore::downloadNotContinuedIsCancelled()
{
    // This client gets no download path, unlike those of the other download tests, so
    // OnBeforeDownload is left without being continued.
    auto client = open(site.httpUrl("/"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    client->browser()->GetHost()->StartDownload(site.httpUrl("/audio/31.mp3").toStdString());
    QVERIFY(waitFor([&] { return client->count("OnBeforeDownload") == 1; }));
    QTest::qWait(500);
    // A download that was not continued must bring no reports at all, not even one about its end.
    // The wait before gives such a report time to arrive.
    QCOMPARE(client->count("OnDownloadUpdated"), 0);
    close(client);
}


void TestRuntimeCore::concurrentDownloadsKeepToTheirBrowsers_data()
{
    // Two browsers download at once; the site cuts one transfer off (or its
    // browser goes away mid-way). Each browser hears of its own download
    // only: the whole one ends complete with every byte, the broken one
    // does not end complete. Two downloads of one address are both whole.
    QTest::addColumn<QString>("cut");     // how the other transfer ends: site options, empty: whole
    QTest::addColumn<bool>("sameUrl");    // both ask the same address
    QTest::addColumn<bool>("samePath");   // both are continued into the same file
    QTest::addColumn<bool>("afterCut");   // the whole one starts when the broken one has ended

    QTest::newRow("other file, connection reset") << "reset=30000" << false << false << false;
    // Both transfers are told to write to the same path. The byte comparison at the end then shows
    // whether the broken one spoiled the file of the whole one.
    QTest::newRow("same file name, connection reset") << "reset=30000" << false << true << false;
    QTest::newRow("same address and file name") << "" << true << true << false;
    QTest::newRow("starts as the broken one ends") << "reset=30000" << false << false << true;
}

void TestRuntimeCore::concurrentDownloadsKeepToTheirBrowsers()
{
    QFETCH(QString, cut);
    QFETCH(bool, sameUrl);
    QFETCH(bool, samePath);
    QFETCH(bool, afterCut);

    // Gives each row its own songs and folder: the code of the tag's first letter plus the tag's
    // length. "other file, connection reset" gives 300 + 111 + 28 = 439, and its broken song uses
    // 489. A new row needs a tag whose number does not clash with these.
    const quint32 serial = 300 + quint32(QTest::currentDataTag()[0]) + quint32(qstrlen(QTest::currentDataTag()));
    const quint32 wholeRid = FixtureSite::songId(FixtureSite::NormalSong, serial);
    const quint32 brokenRid = sameUrl ? wholeRid : FixtureSite::songId(FixtureSite::NormalSong, serial + 50);
    // The site is asked for exactly this many bytes, and the same number is expected later as
    // received count, total and file length. In chunks of 4096 that makes 30 pieces.
    const qint64 size = 120000;
    // Pieces with pauses keep both transfers running side by side.
    const QString pace = QString("size=%1&chunk=4096&delay=15").arg(size);
    const QString wholeUrl = site.httpUrl(QString("/audio/%1.mp3?%2").arg(wholeRid).arg(pace));
    const QString brokenUrl = sameUrl ? wholeUrl
                                      : site.httpUrl(QString("/audio/%1.mp3?%2&%3").arg(brokenRid).arg(pace, cut));
    const QString folder = cacheDir.filePath(QString("concurrent/%1").arg(serial));
    const QString wholePath = folder + "/whole.mp3.temp";
    const QString brokenPath = samePath ? wholePath : folder + "/broken.mp3.temp";

    CefRefPtr<CoreTestClient> whole = new CoreTestClient;
    CefRefPtr<CoreTestClient> broken = new CoreTestClient;
    whole->setDownloadPath(wholePath);
    broken->setDownloadPath(brokenPath);
    whole = open(site.httpUrl("/"), whole);
    broken = open(site.httpUrl("/"), broken);
    QVERIFY(whole && broken);
    QVERIFY(waitLoadEnd(whole) && waitLoadEnd(broken));

    // True once the newest report is no longer in progress, for any kind of end. A client without
    // reports has not ended; it has not begun.
    auto ended = [](const CefRefPtr<CoreTestClient> &client) {
        const auto reports = client->downloads();
        return !reports.isEmpty() && !reports.last().inProgress;
    };
    auto hasBytes = [](const CefRefPtr<CoreTestClient> &client) {
        const auto reports = client->downloads();
        return !reports.isEmpty() && reports.last().received > 0;
    };

    broken->browser()->GetHost()->StartDownload(brokenUrl.toStdString());
    if (afterCut) {
        // The broken download's end and the other's start meet.
        QVERIFY(waitFor([&] { return ended(broken); }, 120000));
        whole->browser()->GetHost()->StartDownload(wholeUrl.toStdString());
    } else {
        // The second download starts only when bytes of the first have arrived, and the wait after
        // it asks the same of the second. This makes sure that both have really begun.
        QVERIFY(waitFor([&] { return hasBytes(broken); }, 60000));
        whole->browser()->GetHost()->StartDownload(wholeUrl.toStdString());
        QVERIFY(waitFor([&] { return hasBytes(whole); }, 60000));
    }
    if (cut.startsWith("stall")) {
        // Both are under way; the broken one's browser goes (its download
        // is cancelled) while the other goes on.
        close(broken);
    }
    QVERIFY(waitFor([&] { return ended(whole); }, 120000));
    if (!cut.startsWith("stall"))
        QVERIFY(waitFor([&] { return ended(broken); }, 120000));

    // Every report a browser got is of its own download.
    const auto wholeReports = whole->downloads();
    for (const DownloadReport &report : wholeReports) {
        QCOMPARE(report.url, wholeUrl);
        QCOMPARE(QDir::fromNativeSeparators(report.path), wholePath);
    }
    const auto brokenReports = broken->downloads();
    QVERIFY(!brokenReports.isEmpty());
    for (const DownloadReport &report : brokenReports) {
        QCOMPARE(report.url, brokenUrl);
        QCOMPARE(QDir::fromNativeSeparators(report.path), brokenPath);
        // Only a download that the site does not cut off may ever be reported as complete.
        QVERIFY(!report.complete || cut.isEmpty());
    }
    // In the row with the same address and file name the reports of both browsers look alike, so
    // the checks on address and path cannot tell them apart. Here each browser must have been
    // asked exactly once.
    QCOMPARE(whole->count("OnBeforeDownload"), 1);
    QCOMPARE(broken->count("OnBeforeDownload"), 1);

    // The whole one ended complete, with every byte, in its file.
    const DownloadReport last = wholeReports.last();
    QVERIFY(last.complete && !last.canceled);
    QCOMPARE(last.received, size);
    QCOMPARE(last.total, size);
    QFile file(wholePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The content belongs to one song number, so bytes of the other song in this file would be
    // noticed even if the length were right.
    QVERIFY(file.readAll() == FixtureSite::audioBytes(wholeRid, 0, size));
    // The broken one did not, and said why: interrupted by the site, or
    // cancelled with its browser (no report needed). A second download of
    // the address is whole as well.
    if (cut.isEmpty()) {
        const DownloadReport end = brokenReports.last();
        QVERIFY(end.complete);
        QCOMPARE(end.received, size);
        if (!samePath) {
            QFile other(brokenPath);
            QVERIFY(other.open(QIODevice::ReadOnly));
            QVERIFY(other.readAll() == FixtureSite::audioBytes(wholeRid, 0, size));
        }
        close(broken);
    } else if (!cut.startsWith("stall")) {
        const DownloadReport end = brokenReports.last();
        QVERIFY(!end.complete && !end.canceled && !end.inProgress);
        close(broken);
    }
    close(whole);
}

namespace {

// Keeps the result of one DownloadImage call for the test to read. The test holds its own
// reference, so the object outlives the runtime's use of it.
class ImageCallback : public CefDownloadImageCallback
{
public:
    void OnDownloadImageFinished(const CefString &imageUrl, int httpStatusCode, CefRefPtr<CefImage> image) override
    {
        url = q(imageUrl);
        status = httpStatusCode;
        // No image leaves decoded null, and the call still counts as done. faviconToPng() relies
        // on this for the address that is not the page's icon.
        if (image) {
            int width = 0;
            int height = 0;
            CefRefPtr<CefBinaryValue> png = image->GetAsPNG(1.0f, true, width, height);
            if (png) {
                // The buffer has exactly the size of the PNG data and is filled by the next call,
                // so it need not be cleared first.
                QByteArray bytes(int(png->GetSize()), Qt::Uninitialized);
                png->GetData(bytes.data(), std::size_t(bytes.size()), 0);
                decoded = QImage::fromData(bytes, "PNG");
            }
        }
        // Records the thread and the pump state while the callback runs; asked later, from the
        // test, they would say nothing about it.
        onUi = CefCurrentlyOn(TID_UI) && CorePump::insidePump();
        done = true;
    }

    bool done = false;
    bool onUi = false;
    QString url;
    // Starts at -1, a value that is neither a status nor the 0 expected for a refused address, so
    // a callback that never set it cannot pass.
    int status = -1;
    QImage decoded;

    IMPLEMENT_REFCOUNTING(ImageCallback);
};

// Counts the visits instead of just noting one, so that sourceOfTheMainFrame() can tell a single
// delivery from a repeated one.
class SourceVisitor : public CefStringVisitor
{
public:
    void Visit(const CefString &string) override
    {
        ++visits;
        text = q(string);
        onUi = CefCurrentlyOn(TID_UI) && CorePump::insidePump();
    }

    int visits = 0;
    bool onUi = false;
    QString text;

    IMPLEMENT_REFCOUNTING(SourceVisitor);
};

} // namespace

void TestRuntimeCore::faviconToPng()
{
    auto client = open(site.httpUrl("/"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // The icon address may be reported after the load has ended, so it gets a wait of its own.
    QVERIFY(waitFor([&] { return client->count("OnFaviconURLChange") > 0; }));
    const QStringList icons = client->events("OnFaviconURLChange").last().args[1].toStringList();
    QCOMPARE(icons, QStringList{site.httpUrl("/favicon.ico")});

    CefRefPtr<ImageCallback> callback = new ImageCallback;
    // The 0 sets no limit on the size, so the icon is expected back with its own 16 by 16 pixels.
    client->browser()->GetHost()->DownloadImage(icons.first().toStdString(), true, 0, true, callback.get());
    QVERIFY(waitFor([&] { return callback->done; }));
    QVERIFY(callback->onUi);
    QCOMPARE(callback->url, icons.first());
    QCOMPARE(callback->status, 200);
    QCOMPARE(callback->decoded.size(), QSize(16, 16));
    // The site's icon is one plain colour.
    QCOMPARE(callback->decoded.pixel(7, 7), qRgb(0xd0, 0x30, 0x40));

    // An address that is not the page's icon brings no image.
    CefRefPtr<ImageCallback> other = new ImageCallback;
    client->browser()->GetHost()->DownloadImage(site.httpUrl("/other.png").toStdString(), true, 0, false,
                                                other.get());
    // The callback must come for a refused address as well, with status 0 and no image. A caller
    // waiting for it would otherwise wait for ever.
    QVERIFY(waitFor([&] { return other->done; }));
    QVERIFY(other->decoded.isNull());
    QCOMPARE(other->status, 0);
    close(client);
}

void TestRuntimeCore::sourceOfTheMainFrame()
{
    auto client = open(site.httpUrl("/playlist_detail/45"));
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    CefRefPtr<SourceVisitor> visitor = new SourceVisitor;
    client->browser()->GetMainFrame()->GetSource(visitor.get());
    QVERIFY(waitFor([&] { return visitor->visits > 0; }));
    // Leaves time for a second visit, which the count would then reveal.
    QTest::qWait(200);
    QCOMPARE(visitor->visits, 1);
    QVERIFY(visitor->onUi);
    QVERIFY(visitor->text.contains("<h1 class=\"title\">"));
    QVERIFY(visitor->text.contains("class=\"song_item\""));
    close(client);
}

void TestRuntimeCore::popupsAskOnBeforePopup_data()
{
    QTest::addColumn<bool>("allow");
    QTest::newRow("cancelled") << false;
    QTest::newRow("allowed") << true;
}

void TestRuntimeCore::popupsAskOnBeforePopup()
{
    QFETCH(bool, allow);
    CefRefPtr<CoreTestClient> client = new CoreTestClient;
    client->setAllowPopups(allow);
    client = open(site.httpUrl("/"), client);
    QVERIFY(client);
    QVERIFY(waitLoadEnd(client));
    // Clears the log after the start page has loaded, so a request for the album page can only
    // come from the popup.
    QVERIFY(site.reset());
    const QString target = site.httpUrl("/album_detail/48");
    client->browser()->GetMainFrame()->ExecuteJavaScript(
        QString("window.open('/album_detail/48', 'songWindow');").toStdString(), "", 0);
    QVERIFY(waitFor([&] { return client->count("OnBeforePopup") == 1; }));
    const CoreEvent popup = client->events("OnBeforePopup").first();
    QVERIFY(popup.onUi && popup.inPump);
    QCOMPARE(popup.args[0].toString(), target);
    QCOMPARE(popup.args[1].toString(), QString("songWindow"));
    QVERIFY(popup.args[2].toInt() != WOD_UNKNOWN);
    if (!allow) {
        // A popup that opened in spite of the refusal would need a moment to appear, so both
        // checks for nothing come after a pause.
        QTest::qWait(1000);
        QVERIFY(client->popups().isEmpty());
        QVERIFY(site.requests("/album_detail/48").isEmpty());
    } else {
        QVERIFY(waitFor([&] { return client->popups().size() == 1; }));
        QVERIFY(client->popups().first()->IsPopup());
        QVERIFY(waitFor([&] { return !site.requests("/album_detail/48").isEmpty(); }));
        // Load callbacks of the popup name the popup browser.
        const int popupId = client->popups().first()->GetIdentifier();
        // The opener's client also records the events of its popups. The browser number in the
        // first argument tells them apart, and one load end must carry the popup's.
        QVERIFY(waitFor([&] {
            for (const CoreEvent &e : client->events("OnLoadEnd"))
                if (e.args[0].toInt() == popupId)
                    return true;
            return false;
        }));
        // The popup is a browser of its own, so it is closed here and waited for before its opener
        // is closed.
        client->popups().first()->GetHost()->CloseBrowser(true);
        QVERIFY(waitFor([&] { return client->popups().isEmpty(); }));
    }
    close(client);
}

int main(int argc, char **argv)
{
    // Started again by the runtime as its renderer sub-process.
    const int subProcess = CefExecuteProcess(CefMainArgs(argc, argv), nullptr, nullptr);
    // A negative result means that this is the main process, which goes on to run the tests. A
    // sub-process has finished its work by now and must return its exit code without creating an
    // application or a test object.
    if (subProcess >= 0)
        return subProcess;
    CefPrepareApplication();
    QApplication application(argc, argv);
    TestRuntimeCore test;
    return testshare::exec(&test, argc, argv);
}

#include "tst_runtimecore.moc"
