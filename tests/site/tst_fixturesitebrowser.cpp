// The fixture site's pages in a real Chromium: their own scripts must ask
// the list interfaces with the token, and the song page's play button must
// request the audio file, as the task views expect.

#include "fixturesite.h"

#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

// A page that accepts the site's self-signed certificate.
class SitePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool certificateError(const QWebEngineCertificateError &error) override
    {
        return QUrl(error.url()).host() == QLatin1String("127.0.0.1");
    }
};

// Builds a script that clicks the first element of class cls and gives back the number of such
// elements, 0 when there is none. The collection is live and its length is read after the click,
// so an element that the click removes or adds changes the count. cls goes unescaped into a quoted
// string and must hold no quote.
QString scriptClicking(const QString &cls)
{
    return QStringLiteral("(function(){var e = document.getElementsByClassName('%1');"
                          "if (e.length > 0) { e[0].click(); } return e.length;})()")
        .arg(cls);
}

} // namespace

// Runs each test against one shared site, with a browser session of its own. A test loads a page,
// lets the page's scripts act, then compares what the site logged with what the page shows. The
// helpers turn the engine's asynchronous calls into waits that keep the event loop running.
class TestFixtureSiteBrowser : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;
    // Must outlive the page built on it; init() creates the pair and cleanup() deletes it.
    QWebEngineProfile *profile = nullptr;
    SitePage *page = nullptr;

    // True only if the load finished successfully within 20 s; both a timeout and a failed load
    // give false.
    bool load(const QString &url)
    {
        // The spy is connected before the load starts, so the signal cannot be missed.
        QSignalSpy done(page, &QWebEnginePage::loadFinished);
        page->load(QUrl(url));
        return done.wait(20000) && done.first().first().toBool();
    }
    // Runs the script in the page and waits up to 10 s for its value. On a timeout the result is
    // an invalid QVariant, which toInt() reads as 0 and toString() as an empty string.
    QVariant run(const QString &script)
    {
        QVariant result;
        bool finished = false;
        page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            finished = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!finished && clock.elapsed() < 10000)
            QTest::qWait(20);
        return result;
    }
    // The first request the site saw whose path contains `part`, waiting up to 10 s.
    QJsonObject waitForRequest(const QString &part)
    {
        // With no match the empty object makes later lookups yield 0 or an empty string, so a
        // comparison with status 200 fails.
        const QJsonArray seen = site.waitForRequests(part);
        return seen.isEmpty() ? QJsonObject() : seen.first().toObject();
    }
    // The value of the kw_token cookie the request carried: "a=1; kw_token=AB" gives "AB". The
    // name must stand at the start or after a semicolon, so a longer name that ends in kw_token
    // does not match. Without the cookie the result is empty.
    QString tokenCookieOf(const QJsonObject &request) const
    {
        const QString cookie = request["headers"].toObject()["Cookie"].toString();
        const QRegularExpression re(QStringLiteral("(?:^|;\\s*)kw_token=([^;]*)"));
        return re.match(cookie).captured(1);
    }

private slots:
    // Qt Test runs this once before the tests, and a failure here keeps them all from running.
    void initTestCase()
    {
        QVERIFY2(site.start(), qPrintable(site.errorString()));
    }

    void init()
    {
        // A fresh off-the-record session for every test: no cookies yet.
        profile = new QWebEngineProfile(this);
        page = new SitePage(profile, this);
        // The tests count requests from zero, so none from an earlier test or data row may remain.
        QVERIFY(site.reset());
    }

    void cleanup()
    {
        // The page goes first, because a profile must not be destroyed while a page still uses it.
        delete page;
        page = nullptr;
        delete profile;
        profile = nullptr;
    }

    void singerPageAsksFirstPage_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void singerPageAsksFirstPage()
    {
        QFETCH(bool, tls);
        const QString path = QStringLiteral("/singer_detail/2021");
        QVERIFY(load(tls ? site.httpsUrl(path) : site.httpUrl(path)));
        const QJsonObject request = waitForRequest(QStringLiteral("/api/www/artist/artistMusic?"));
        QVERIFY(!request.isEmpty());
        // Only the start of the query is compared; parameters after rn are left open.
        QVERIFY(request["path"].toString().startsWith(
            QStringLiteral("/api/www/artist/artistMusic?artistid=2021&pn=1&rn=20")));
        QCOMPARE(request["status"].toInt(), 200);
        const QString token = tokenCookieOf(request);
        // Checked first, since a missing cookie and a missing header would otherwise compare as
        // equal.
        QVERIFY(!token.isEmpty());
        QCOMPARE(request["headers"].toObject()["Csrf"].toString(), token);
        QCOMPARE(request["scheme"].toString(), tls ? QStringLiteral("https") : QStringLiteral("http"));
        // The page shows the answer's songs.
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("document.getElementsByClassName('song_item').length")).toInt(),
                                  20, 10000);
        // Index 0 exists here because the wait above has already seen 20 songs.
        QCOMPARE(run(QStringLiteral("document.getElementsByClassName('name_out')[0].textContent")).toString().isEmpty(),
                 false);
    }

    // Without an id in the address the page's script picks list 93 and asks for 30 songs, which is
    // also the number of items awaited below.
    void rankPageAsksDefaultList()
    {
        QVERIFY(load(site.httpUrl(QStringLiteral("/rankList"))));
        const QJsonObject request = waitForRequest(QStringLiteral("/api/www/bang/bang/musicList?"));
        QVERIFY(request["path"].toString().startsWith(
            QStringLiteral("/api/www/bang/bang/musicList?bangId=93&pn=1&rn=30")));
        QCOMPARE(request["status"].toInt(), 200);
        QCOMPARE(request["headers"].toObject()["Csrf"].toString(), tokenCookieOf(request));
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("document.getElementsByClassName('song_item').length")).toInt(),
                                  30, 10000);
    }

    void catalogPagesAskNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("album") << "/album_detail/45";
        QTest::newRow("playlist") << "/playlist_detail/45";
        QTest::newRow("single rank") << "/rankList/93";
    }
    void catalogPagesAskNothing()
    {
        QFETCH(QString, path);
        QVERIFY(load(site.httpUrl(path)));
        // The absence of a request cannot be awaited, so the scripts get half a second in which to
        // send one.
        QTest::qWait(500);
        QCOMPARE(site.requests(QStringLiteral("/api/")).size(), 0);
        // No retry is needed: with no list request made, the songs must already be in the page.
        QCOMPARE(run(QStringLiteral("document.getElementsByClassName('song_item').length")).toInt() > 0, true);
    }

    void tokenSetOncePerSession()
    {
        QVERIFY(load(site.httpUrl(QStringLiteral("/album_detail/45"))));
        QVERIFY(load(site.httpUrl(QStringLiteral("/playlist_detail/45"))));
        // "_detail/" matches both page addresses; the checks below rely on the log being in order
        // of arrival.
        const QJsonArray seen = site.requests(QStringLiteral("_detail/"));
        QCOMPARE(seen.size(), 2);
        QVERIFY(tokenCookieOf(seen[0].toObject()).isEmpty());
        QVERIFY(!tokenCookieOf(seen[1].toObject()).isEmpty());
        // An exact match also shows that scripts can read the cookie, that it is the only one they
        // see, and that the second page did not replace it.
        QCOMPARE(run(QStringLiteral("document.cookie")).toString(),
                 QStringLiteral("kw_token=") + tokenCookieOf(seen[1].toObject()));
    }

    void interfaceNavigationWithHeaders()
    {
        // What the list views do: load the interface address as a page, with
        // the token in the "Csrf" header; the cookie comes from the jar.
        QVERIFY(load(site.httpUrl(QStringLiteral("/album_detail/45"))));
        // Works because the session has a single cookie: "kw_token=AB" splits into "kw_token" and
        // "AB".
        const QString token = run(QStringLiteral("document.cookie.split('=')[1]")).toString();
        QVERIFY(!token.isEmpty());
        // The token was obtained over http and is used over https; cookies are kept by host, not
        // by port, so the jar can supply it here.
        QWebEngineHttpRequest request(QUrl(site.httpsUrl(
            QStringLiteral("/api/www/album/albumInfo?albumId=45&pn=2&rn=20&httpsStatus=1&reqId=x"))));
        request.setHeader("Csrf", token.toLatin1());
        QSignalSpy done(page, &QWebEnginePage::loadFinished);
        page->load(request);
        // Waits only for the load to end; the status logged by the site decides the outcome.
        QVERIFY(done.wait(20000));
        const QJsonObject seen = waitForRequest(QStringLiteral("albumInfo"));
        QCOMPARE(seen["status"].toInt(), 200);
        QCOMPARE(seen["scheme"].toString(), QStringLiteral("https"));
        QCOMPARE(tokenCookieOf(seen), token);
    }

    void playRequestsAudio_data()
    {
        // Each row gives the song, the number of play buttons expected and the audio paths the
        // click must request. An empty list means that no request may follow.
        QTest::addColumn<quint32>("rid");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("audio");
        const quint32 s = 45003;
        QTest::newRow("mp3") << s << 1 << QStringList{QStringLiteral("/audio/%1.mp3").arg(s)};
        const quint32 m4a = FixtureSite::songId(FixtureSite::M4aSong, s);
        QTest::newRow("m4a") << m4a << 1 << QStringList{QStringLiteral("/audio/%1.m4a").arg(m4a)};
        const quint32 two = FixtureSite::songId(FixtureSite::TwoAudioRequests, s);
        QTest::newRow("two requests") << two << 1
                                      << QStringList{QStringLiteral("/audio/%1.m4a").arg(two),
                                                     QStringLiteral("/audio/%1.mp3").arg(two)};
        QTest::newRow("no button") << FixtureSite::songId(FixtureSite::NoPlayButton, s) << 0 << QStringList();
        QTest::newRow("dead button") << FixtureSite::songId(FixtureSite::DeadPlayButton, s) << 1 << QStringList();
        const quint32 big = FixtureSite::songId(FixtureSite::AudioBig, 204800);
        QTest::newRow("200 MB, not read whole") << big << 1 << QStringList{QStringLiteral("/audio/%1.mp3").arg(big)};
    }
    void playRequestsAudio()
    {
        QFETCH(quint32, rid);
        QFETCH(int, buttons);
        QFETCH(QStringList, audio);
        QVERIFY(load(site.httpUrl(QStringLiteral("/play_detail/%1").arg(rid))));
        // Nothing may be requested before the click, so whatever is logged later comes from it.
        QCOMPARE(site.requests(QStringLiteral("/audio/")).size(), 0);
        QCOMPARE(run(scriptClicking(QStringLiteral("icon-icon_play_"))).toInt(), buttons);
        if (audio.isEmpty()) {
            // Time for an unwanted request to show up before its absence is checked.
            QTest::qWait(1000);
            QCOMPARE(site.requests(QStringLiteral("/audio/")).size(), 0);
        } else {
            const QJsonArray seen = site.waitForRequests(QStringLiteral("/audio/"), audio.size());
            // Requests made at once reach the site in any order.
            QStringList paths;
            for (const QJsonValue &request : seen)
                paths.append(request.toObject()["path"].toString());
            // With both lists sorted, arrival order does not matter: .mp3 before .m4a for the same
            // song becomes .m4a, .mp3 on both sides.
            paths.sort();
            audio.sort();
            QCOMPARE(paths, audio);
        }
        // Clear the play list and confirm, as the song view does at its end.
        QCOMPARE(run(scriptClicking(QStringLiteral("clear_btn"))).toInt(), 1);
        // Has to follow the click on clear_btn, as it confirms the clearing.
        QCOMPARE(run(scriptClicking(QStringLiteral("sure"))).toInt(), 1);
        // Read once without a retry, so the confirming click must have emptied the queue by now.
        QCOMPARE(run(QStringLiteral("document.getElementById('queue').children.length")).toInt(), 0);
    }
};

int main(int argc, char **argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and the attribute takes effect only if set before
    // the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, while Qt is still up.
    TestFixtureSiteBrowser test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fixturesitebrowser.moc"
