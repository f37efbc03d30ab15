// Cookies across a restart of the runtime on the same cache folder. The
// runtime lives once per process, so every run is this executable started
// again in its "cookie run" role: it initialises the runtime on a given cache
// folder, opens a page of the fixture site, optionally stores a long-lived
// cookie and opens a second page, then shuts the runtime down. The test
// reads what each run sent from the site's request log.

#include "coretestapp.h"
#include "coretestclient.h"
#include "fixturesite.h"

#include "cef_app.h"

#include <QtTest>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char CookieRunSwitch[] = "--cookie-run";

bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    return QTest::qWaitFor(done, ms);
}

int mainFrameLoadEnds(const CefRefPtr<CoreTestClient> &client)
{
    int count = 0;
    for (const CoreEvent &event : client->events(QStringLiteral("OnLoadEnd")))
        count += event.args.at(1).toBool() ? 1 : 0;
    return count;
}

int fail(const char *message)
{
    std::fprintf(stderr, "cookie run: %s\n", message);
    return 3;
}

// The child's side. Arguments: --cookie-run <cache folder> <persist session
// cookies 0|1> <first page> [<second page>]. With a second page, the first
// page stores the cookie "kept=yes" for a day and navigates there itself.
int cookieRun(const QStringList &arguments)
{
    const int at = arguments.indexOf(QLatin1String(CookieRunSwitch));
    if (at < 0 || arguments.size() < at + 4)
        return fail("expected: --cookie-run <cache> <0|1> <url> [<url>]");
    const QString cachePath = arguments.at(at + 1);
    const bool persistSession = arguments.at(at + 2) == QLatin1String("1");
    const QString firstUrl = arguments.at(at + 3);
    const QString secondUrl = arguments.value(at + 4);

    CorePump pump;
    CefRefPtr<CoreTestApp> app = new CoreTestApp(&pump);
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.external_message_pump = 1;
    settings.cache_path = cachePath.toStdString();
    settings.persist_session_cookies = persistSession ? 1 : 0;
    std::vector<std::string> words;
    for (const QString &a : arguments)
        words.push_back(a.toStdString());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    if (!CefInitialize(CefMainArgs(int(argv.size()), argv.data()), settings, app.get(), nullptr))
        return fail("CefInitialize refused");
    int result = 0;
    {
        CefRefPtr<CoreTestClient> client = new CoreTestClient;
        CefWindowInfo info;
        info.bounds = {0, 0, 800, 600};
        if (!waitFor([&] { return app->contextInitialized(); })
            || !CefBrowserHost::CreateBrowser(info, client.get(), firstUrl.toStdString(), CefBrowserSettings(),
                                              nullptr, nullptr)
            || !waitFor([&] { return mainFrameLoadEnds(client) >= 1; })) {
            result = fail("the first page did not load");
        } else if (!secondUrl.isEmpty()) {
            const QString code = QStringLiteral("document.cookie = 'kept=yes; Max-Age=86400; Path=/';"
                                                "location.href = '%1';")
                                     .arg(secondUrl);
            client->browser()->GetMainFrame()->ExecuteJavaScript(code.toStdString(), "", 0);
            if (!waitFor([&] { return mainFrameLoadEnds(client) >= 2; }))
                result = fail("the second page did not load");
        }
        if (CefRefPtr<CefBrowser> browser = client->browser()) {
            browser->GetHost()->CloseBrowser(true);
            if (!waitFor([&] { return client->count(QStringLiteral("OnBeforeClose")) > 0; }) && result == 0)
                result = fail("the browser did not close");
        }
    }
    CefShutdown();
    return result;
}

// The "Cookie" header of the first logged request whose path contains
// fragment; a null string when there is no such request.
QString cookieHeaderOf(const FixtureSite &site, const QString &fragment)
{
    const QJsonArray requests = site.requests(fragment);
    if (requests.isEmpty())
        return QString();
    return requests.first().toObject().value("headers").toObject().value("Cookie").toString(QLatin1String(""));
}

// The value of cookie name in a "Cookie" header line; null when absent.
QString cookieValue(const QString &header, const QString &name)
{
    const QStringList pairs = header.split(QLatin1Char(';'));
    for (const QString &pair : pairs) {
        const QString trimmed = pair.trimmed();
        if (trimmed.section(QLatin1Char('='), 0, 0) == name)
            return trimmed.section(QLatin1Char('='), 1);
    }
    return QString();
}

} // namespace

class TestRuntimeCookies : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;

    // Runs this executable as a cookie run; true when it ended with 0.
    bool runChild(const QStringList &runArguments, QString *output)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList{QLatin1String(CookieRunSwitch)} + runArguments);
        const bool ended = child.waitForFinished(120000);
        *output = QString::fromLocal8Bit(child.readAll());
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
            output->append(QStringLiteral("\n(killed: no end within 120 s)"));
            return false;
        }
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

private slots:
    void initTestCase();
    void cookiesAfterRestart_data();
    void cookiesAfterRestart();
};

void TestRuntimeCookies::initTestCase()
{
    QVERIFY2(site.start(), qPrintable(site.errorString()));
}

void TestRuntimeCookies::cookiesAfterRestart_data()
{
    QTest::addColumn<bool>("persistSession");
    QTest::addColumn<bool>("sameFolder");
    QTest::addColumn<bool>("tokenSentAgain");
    QTest::addColumn<bool>("keptSentAgain");

    // The product keeps session cookies, so the site's session token survives.
    QTest::newRow("session cookies kept") << true << true << true << true;
    // Without that setting only the cookie with a lifetime comes back.
    QTest::newRow("session cookies not kept") << false << true << false << true;
    // Cookies belong to the cache folder, not to the machine.
    QTest::newRow("another cache folder") << true << false << false << false;
}

void TestRuntimeCookies::cookiesAfterRestart()
{
    QFETCH(bool, persistSession);
    QFETCH(bool, sameFolder);
    QFETCH(bool, tokenSentAgain);
    QFETCH(bool, keptSentAgain);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString firstCache = folder.filePath(QStringLiteral("cache"));
    const QString secondCache = sameFolder ? firstCache : folder.filePath(QStringLiteral("other-cache"));
    const QString flag = persistSession ? QStringLiteral("1") : QStringLiteral("0");
    QVERIFY(site.reset());

    // First run: a fresh folder, so the site hands out a new token.
    QString output;
    QVERIFY2(runChild({firstCache, flag, site.httpUrl("/album_detail/1?run=first"),
                       site.httpUrl("/playlist_detail/1?run=first")},
                      &output),
             qPrintable(output));
    const QString firstPage = cookieHeaderOf(site, QStringLiteral("/album_detail/1?run=first"));
    QVERIFY2(!firstPage.isNull(), "the first run's page never reached the site");
    QVERIFY2(cookieValue(firstPage, QStringLiteral("kw_token")).isNull(), qPrintable(firstPage));
    const QString secondPage = cookieHeaderOf(site, QStringLiteral("/playlist_detail/1?run=first"));
    const QString token = cookieValue(secondPage, QStringLiteral("kw_token"));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{16}$")).match(token).hasMatch(), qPrintable(secondPage));
    QCOMPARE(cookieValue(secondPage, QStringLiteral("kept")), QStringLiteral("yes"));

    // Second run: a new process, a new runtime.
    QVERIFY2(runChild({secondCache, flag, site.httpUrl("/album_detail/1?run=second")}, &output),
             qPrintable(output));
    const QString restarted = cookieHeaderOf(site, QStringLiteral("/album_detail/1?run=second"));
    QVERIFY2(!restarted.isNull(), "the second run's page never reached the site");
    const QString tokenAgain = cookieValue(restarted, QStringLiteral("kw_token"));
    if (tokenSentAgain)
        QCOMPARE(tokenAgain, token);
    else
        QVERIFY2(tokenAgain.isNull(), qPrintable(restarted));
    QCOMPARE(cookieValue(restarted, QStringLiteral("kept")),
             keptSentAgain ? QStringLiteral("yes") : QString());
}

int main(int argc, char **argv)
{
    // Started again by the runtime as its renderer sub-process.
    const int subProcess = CefExecuteProcess(CefMainArgs(argc, argv), nullptr, nullptr);
    if (subProcess >= 0)
        return subProcess;
    CefPrepareApplication();
    QApplication application(argc, argv);
    if (QCoreApplication::arguments().contains(QLatin1String(CookieRunSwitch)))
        return cookieRun(QCoreApplication::arguments());
    TestRuntimeCookies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtimecookies.moc"
