// The browser widgets on a site that behaves like many real ones: every
// response forbids caching, the "kw_token" cookie comes once per session or
// anew on every page visit, pages write cookies of their own from script,
// and several hidden views work at once in one profile. Also widgets closed
// or deleted at awkward moments.

#include "testshare.h"
#include "fixturesite.h"
#include "hiddenbrowser.h"
#include "qcefbrowserapp.h"
#include "qcefcontext.h"
#include "qcefcookiejar.h"
#include "qcefhideextwidget.h"

#include <cef_client.h>

#include <QtTest>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

// A hidden view as the task views use one. For requests whose address
// contains "/api/www/" it sets "Csrf" to the token the cookie store holds
// for that address, read on the runtime's IO thread, and remembers it.
class SiteView : public QCefHideExtWidget
{
public:
    struct Report
    {
        QString url;
        int type;
        QStringList setCookies;
    };

    explicit SiteView(const QString &url)
        : QCefHideExtWidget(url, true, nullptr, Qt::Tool)
    {
        connect(this, &QCefWidget::pageLoadEnd, this, [this](int status) { loadEnds.append(status); });
        connect(this, &QCefWidget::pageLoadError, this, [this](int code, QString, QString) { loadErrors.append(code); });
        connect(this, &QCefWidget::pageReportJavaScriptResult, this,
                [this](int id, QVariant value) { results.append({id, value}); });
        connect(this, &QCefWidget::pageResourceLoadComplete, this,
                [this](QString, QString, QString url, int type, QStrMultiMap, QStrMultiMap res) {
                    reports.append({url, type, res.values(QStringLiteral("Set-Cookie"))});
                });
        requestFilterKeys = QStringList{QStringLiteral("/")};
        requestFilterOn = 1;
        loadCompleteOn = 1;
        parkOffscreen(this);
    }
    ~SiteView() override { closeBrowser(); }

    ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override
    {
        const QString url = QString::fromStdString(request->GetURL().ToString());
        if (url.contains(QLatin1String("/api/www/"))) {
            const QString token = QCefCookieJar::cookieValue(url, QStringLiteral("kw_token"));
            request->SetHeaderByName("Csrf", token.toStdString(), true);
            QMutexLocker lock(&m_mutex);
            tokensRead.append(token);
            if (!CefCurrentlyOn(TID_IO))
                readOffIoThread = true;
        }
        return QCefHideExtWidget::OnBeforeResourceLoad(browser, frame, request, callback);
    }

    QStringList tokens() const
    {
        QMutexLocker lock(&m_mutex);
        return tokensRead;
    }
    QList<Report> reportsFor(const QString &urlPart) const
    {
        QList<Report> list;
        for (const Report &report : reports) {
            if (report.url.contains(urlPart))
                list.append(report);
        }
        return list;
    }

    QList<int> loadEnds;
    QList<int> loadErrors;
    QList<QPair<int, QVariant>> results;
    QList<Report> reports;
    std::atomic<bool> readOffIoThread{false};

private:
    mutable QMutex m_mutex;
    QStringList tokensRead;
};

QString cookieOf(const QString &cookieHeader, const QString &name)
{
    for (const QString &part : cookieHeader.split(QLatin1Char(';'))) {
        const QString pair = part.trimmed();
        if (pair.startsWith(name + QLatin1Char('=')))
            return pair.mid(name.size() + 1);
    }
    return QString();
}

} // namespace

class TestBrowserSites : public QObject
{
    Q_OBJECT

private:
    FixtureSite noStore;   // no-store everywhere, token once per session, script cookies
    FixtureSite everyVisit; // no-store everywhere, token anew on every page, script cookies

    bool liveClientsGone()
    {
        return waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000);
    }
    static bool loaded(const SiteView *view) { return !view->loadEnds.isEmpty() || !view->loadErrors.isEmpty(); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void applicationPreparedForTheBrowser();
    void loadEndOfEveryCommittedDocument_data();
    void loadEndOfEveryCommittedDocument();
    void tokenReadOnTheIoThreadMatchesTheWire_data();
    void tokenReadOnTheIoThreadMatchesTheWire();
    void setCookieReportsBelongToTheirResponse();
    void scriptCookieIsNoResponseHeader();
    void lateBrowserOfAClosedWidgetIsClosed();
    void closedBeforeFirstPolishNeverGetsABrowser();
    void toHtmlAfterCloseOrDeletionNeverCallsBack_data();
    void toHtmlAfterCloseOrDeletionNeverCallsBack();
    void scriptResultWithIdOutOfRangeIsDropped();
};

void TestBrowserSites::initTestCase()
{
    QVERIFY2(noStore.start({"--nostore", "--page-cookies"}), qPrintable(noStore.errorString()));
    QVERIFY2(everyVisit.start({"--nostore", "--token=visit", "--page-cookies"}),
             qPrintable(everyVisit.errorString()));
    QVERIFY(QCefContext::instance());
}

void TestBrowserSites::cleanupTestCase()
{
    QVERIFY(liveClientsGone());
}

void TestBrowserSites::applicationPreparedForTheBrowser()
{
    // main() asked the browser layer before the application existed.
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    QVERIFY(!QCefContext::prepareApplication()); // too late now: says so
}

void TestBrowserSites::loadEndOfEveryCommittedDocument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status"); // expected pageLoadEnd status; -1: pageLoadError

    QTest::newRow("song page") << "/play_detail/45001" << 200;
    QTest::newRow("404 song page") << "/play_detail/600000001" << 0;
    QTest::newRow("500 song page") << "/play_detail/700000001" << 0;
    QTest::newRow("catalog page") << "/album_detail/20" << 200;
    QTest::newRow("refused connection") << QString() << -1;
}

void TestBrowserSites::loadEndOfEveryCommittedDocument()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QString url = noStore.httpUrl(path);
    QTcpServer closed;
    if (path.isEmpty()) {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QString("http://127.0.0.1:%1/play_detail/45001").arg(closed.serverPort());
        closed.close();
    }
    auto view = std::make_unique<SiteView>(url);
    QVERIFY(waitFor([&] { return loaded(view.get()); }));
    if (status < 0) {
        QCOMPARE(view->loadEnds, QList<int>());
        QCOMPARE(view->loadErrors.size(), 1);
    } else {
        QCOMPARE(view->loadErrors, QList<int>());
        QCOMPARE(view->loadEnds, QList<int>{status});
    }
    view->close();
}

void TestBrowserSites::tokenReadOnTheIoThreadMatchesTheWire_data()
{
    QTest::addColumn<bool>("tokenEveryVisit");
    QTest::newRow("token once per session") << false;
    QTest::newRow("token anew on every visit") << true;
}

void TestBrowserSites::tokenReadOnTheIoThreadMatchesTheWire()
{
    // The singer page asks the list interface itself; the view replaces its
    // "Csrf" header with the token the cookie store holds. The site refuses
    // the request (403) unless that equals the "kw_token" of the "Cookie"
    // line that went out.
    QFETCH(bool, tokenEveryVisit);
    FixtureSite &site = tokenEveryVisit ? everyVisit : noStore;
    site.reset();
    auto view = std::make_unique<SiteView>(site.httpUrl("/singer_detail/21"));
    for (int visit = 1; visit <= 2; ++visit) {
        if (visit == 2) {
            view->loadEnds.clear();
            view->loadUrl(site.httpUrl("/singer_detail/22"));
        }
        QVERIFY(waitFor([&] { return !view->loadEnds.isEmpty(); }));
        const QJsonArray requests = site.waitForRequests("/api/www/artist/artistMusic", visit);
        QCOMPARE(requests.size(), visit);
        QVERIFY(waitFor([&] { return view->tokens().size() >= visit; }));
        const QJsonObject request = requests.at(visit - 1).toObject();
        const QJsonObject headers = request.value("headers").toObject();
        const QString sent = cookieOf(headers.value("Cookie").toString(), "kw_token");
        QVERIFY(!sent.isEmpty());
        QCOMPARE(headers.value("Csrf").toString(), sent);
        QCOMPARE(view->tokens().at(visit - 1), sent);
        QVERIFY(waitFor([&] { return site.requests("/api/www/artist/artistMusic").at(visit - 1)
                                         .toObject().value("status").toInt() != 0; }));
        QCOMPARE(site.requests("/api/www/artist/artistMusic").at(visit - 1).toObject().value("status").toInt(), 200);
    }
    if (tokenEveryVisit) {
        QVERIFY(view->tokens().at(0) != view->tokens().at(1)); // the site really changed it
    }
    QVERIFY(!view->readOffIoThread.load());
    view->close();
}

void TestBrowserSites::setCookieReportsBelongToTheirResponse()
{
    // Two views of one profile load pages of one host at the same time; each
    // response sets a cookie of its own. No view may report the other's
    // cookie, nor the one the pages write by script, as a response header.
    // Run on a host no other test uses, so no earlier request is in flight.
    const QString host = QStringLiteral("localhost:%1").arg(noStore.port());
    auto a = std::make_unique<SiteView>("http://" + host + "/album_detail/45?setcookie=only_a:1&wait=300");
    auto b = std::make_unique<SiteView>("http://" + host + "/album_detail/46?setcookie=only_b:2&wait=300");
    QVERIFY(waitFor([&] { return loaded(a.get()) && loaded(b.get()); }));
    QVERIFY(waitFor([&] { return !a->reportsFor("/album_detail/45").isEmpty()
                                 && !b->reportsFor("/album_detail/46").isEmpty(); }));
    auto foreign = [](const SiteView *view, const QString &mine) {
        QStringList wrong;
        for (const SiteView::Report &report : view->reports) {
            for (const QString &value : report.setCookies) {
                const QString name = value.section('=', 0, 0);
                // kw_token is set by page documents only; only_x by its own page.
                const bool ok = (name == "kw_token" && report.type == RT_MAIN_FRAME)
                    || (name == mine && report.url.contains("setcookie=" + mine));
                if (!ok)
                    wrong.append(report.url + " -> " + value);
            }
        }
        return wrong;
    };
    QCOMPARE(foreign(a.get(), "only_a"), QStringList());
    QCOMPARE(foreign(b.get(), "only_b"), QStringList());
    a->close();
    b->close();
    a.reset();
    b.reset();
    QVERIFY(liveClientsGone());

    // Alone, a response's own cookie is reported, without attributes.
    auto c = std::make_unique<SiteView>("http://" + host + "/album_detail/47?setcookie=only_c:3");
    QVERIFY(waitFor([&] { return !c->reportsFor("/album_detail/47").isEmpty(); }));
    const QStringList values = c->reportsFor("/album_detail/47").first().setCookies;
    QVERIFY2(values.contains("only_c=3"), qPrintable(values.join(" | ")));
    QCOMPARE(foreign(c.get(), "only_c"), QStringList());
    c->close();
}

void TestBrowserSites::scriptCookieIsNoResponseHeader()
{
    // Every page of this site writes "Hm_lpvt_site" from script while its
    // document loads; no response ever sent it.
    auto view = std::make_unique<SiteView>(everyVisit.httpUrl("/playlist_detail/45"));
    QVERIFY(waitFor([&] { return !view->loadEnds.isEmpty(); }));
    QVERIFY(waitFor([&] { return !view->reportsFor("/playlist_detail/45").isEmpty(); }));
    view->loadEnds.clear();
    view->loadUrl(everyVisit.httpUrl("/album_detail/45"));
    QVERIFY(waitFor([&] { return !view->reportsFor("/album_detail/45").isEmpty(); }));
    for (const SiteView::Report &report : view->reports) {
        for (const QString &value : report.setCookies)
            QVERIFY2(!value.startsWith("Hm_lpvt_site="), qPrintable(report.url + " -> " + value));
    }
    view->close();
}

void TestBrowserSites::lateBrowserOfAClosedWidgetIsClosed()
{
    QVERIFY(liveClientsGone());
    auto *view = new QCefHideExtWidget(noStore.httpUrl("/album_detail/3"), true, nullptr, Qt::Tool);
    parkOffscreen(view);
    view->ensurePolished(); // the browser is asked for; it comes later
    QCOMPARE(view->browserState(), int(QCefWidget::BrowserRequested));
    view->close();
    QVERIFY(view->isBrowserClosed());
    // The browser that arrives now has no widget: it is closed at once, so
    // its client goes and nothing waits for it at quit.
    QVERIFY(liveClientsGone());
    QCOMPARE(view->browserState(), int(QCefWidget::BrowserRequested));
    delete view;
}

void TestBrowserSites::closedBeforeFirstPolishNeverGetsABrowser()
{
    QVERIFY(liveClientsGone());
    auto *view = new QCefHideExtWidget(noStore.httpUrl("/album_detail/4"), true, nullptr, Qt::Tool);
    parkOffscreen(view);
    view->close();
    view->ensurePolished();
    QCOMPARE(view->browserState(), int(QCefWidget::NoBrowser));
    QCOMPARE(QCefBrowserApp::instance()->liveObjectCount(), 0);
    delete view;
}

void TestBrowserSites::toHtmlAfterCloseOrDeletionNeverCallsBack_data()
{
    QTest::addColumn<bool>("deleteWidget");
    QTest::newRow("closed") << false;
    QTest::newRow("deleted") << true;
}

void TestBrowserSites::toHtmlAfterCloseOrDeletionNeverCallsBack()
{
    QFETCH(bool, deleteWidget);
    auto *view = new SiteView(noStore.httpUrl("/album_detail/5"));
    QVERIFY(waitFor([&] { return !view->loadEnds.isEmpty(); }));
    // Asked while open, answered fine.
    QString html;
    QVERIFY(view->toHtml([&html](const QString &text) { html = text; }));
    QVERIFY(waitFor([&] { return !html.isEmpty(); }));
    QVERIFY(html.contains(QString::fromUtf8("专辑 5")));

    int late = 0;
    QVERIFY(view->toHtml([&late](const QString &) { ++late; }));
    if (deleteWidget) {
        delete view;
        view = nullptr;
    } else {
        view->close();
    }
    QVERIFY(liveClientsGone()); // the page and its browser are gone
    QCoreApplication::processEvents();
    QCOMPARE(late, 0);
    delete view;
}

void TestBrowserSites::scriptResultWithIdOutOfRangeIsDropped()
{
    auto view = std::make_unique<SiteView>(noStore.httpUrl("/album_detail/6"));
    QVERIFY(waitFor([&] { return !view->loadEnds.isEmpty(); }));
    // The page calls the result function itself with ids no script of ours
    // has; results arrive in the order of the calls, so once id 7 is in,
    // the others were dropped.
    QVERIFY(view->executeJavaScript(7, "window.__report_js_result__(1e20, 'big');"
                                       "window.__report_js_result__(-1e20, 'negative');"
                                       "window.__report_js_result__(1.5, 'fraction');"
                                       "window.__report_js_result__(NaN, 'nan');"
                                       "window.__report_js_result__(-3, 'in range');"
                                       "return 'mine';"));
    QVERIFY(waitFor([&] {
        for (const auto &result : view->results)
            if (result.first == 7)
                return true;
        return false;
    }));
    QCOMPARE(view->results.size(), 2);
    QCOMPARE(view->results.at(0).first, -3);
    QCOMPARE(view->results.at(0).second.toString(), QString("in range"));
    QCOMPARE(view->results.at(1).second.toString(), QString("mine"));
    view->close();
}

int main(int argc, char **argv)
{
    QCefContext::prepareApplication();
    QApplication application(argc, argv);
    QTemporaryDir cache;
    int result = 1;
    {
        QCefContext context;
        context.setSubprocessPath(QStringLiteral(RENDER_EXECUTABLE));
        context.setCachePath(cache.path());
        if (context.initialise() != 0) {
            std::fprintf(stderr, "the browser runtime did not start\n");
            return 1;
        }
        TestBrowserSites test;
        result = testshare::exec(&test, argc, argv);
    }
    return result;
}

#include "tst_browsersites.moc"
