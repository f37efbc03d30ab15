// Tests of the fixture music site and its launcher: the other test suites
// rely on the site answering exactly as described in tests/site/README.md.

#include "fixturesite.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtEndian>

namespace {

// One response read off a raw connection, with what happened to the stream.
struct RawReply {
    // Stays 0 when the connection fails or no full header block arrives. Tests that expect a real
    // status code therefore fail on such a reply without a separate error field.
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;                      // de-chunked
    // Set when the wait for data fails while the socket is no longer connected. If it is false
    // after a request, the idle limit ran out with the connection still open, and that is how a
    // stalled transfer is told from a dropped one.
    bool closed = false;                  // the site closed the connection
    // What counts as the end depends on the framing: the zero-size chunk for a chunked body, the
    // exact byte count for Content-Length, and the closing of the connection when neither is
    // given. For HEAD it means that no body bytes followed the headers.
    bool complete = false;                // the body's end was announced and reached
    bool chunked = false;
    int chunkCount = 0;
    // A read that brings the end of the headers counts only if bytes follow the blank line. The
    // number depends on how the network groups the data, so tests can compare it with a loose
    // lower bound but not with an exact value.
    int reads = 0; // socket reads that brought body bytes
};

// Sends one GET (or HEAD) with "Connection: close" over a plain or TLS
// socket and reads until the site closes or nothing comes for idleMs.
RawReply rawRequest(quint16 port, bool tls, const QByteArray &path, int idleMs = 3000,
                    const QByteArray &method = "GET", const QByteArray &extraHeaders = QByteArray())
{
    RawReply r;
    QSslSocket socket;
    // Without this the socket would follow the application's proxy setting, and a proxy could
    // stand between the test and the loopback address.
    socket.setProxy(QNetworkProxy::NoProxy);
    if (tls) {
        // The site's certificate is self-signed, as tlsCertificateNamesLoopback() checks, so a
        // verifying client would fail the handshake.
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(5000))
            return r;
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return r;
    }
    // The last "\r\n" here ends the header block, so each line in extraHeaders must bring its own
    // "\r\n". Without it the blank line would be missing and the site would go on waiting for the
    // rest of the request.
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nConnection: close\r\n" + extraHeaders + "\r\n");
    QByteArray raw;
    int headerEnd = -1;
    for (;;) {
        // Bytes already buffered are taken first, because waitForReadyRead() waits for new data
        // and could sit out the whole limit with an answer at hand. It returns false both on a
        // timeout and on a disconnect, and the socket state tells the two apart. The limit applies
        // to each wait and not to the whole answer, so a slow transfer may last much longer as
        // long as its pauses stay below idleMs.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(idleMs)) {
            r.closed = socket.state() != QAbstractSocket::ConnectedState;
            break;
        }
        raw += socket.readAll();
        // headerEnd is set inside the second condition, so the blank line is searched for again in
        // all of raw until it is found, even if it arrived split over two reads. After that each
        // read is body data.
        if (headerEnd >= 0)
            ++r.reads;
        else if ((headerEnd = raw.indexOf("\r\n\r\n")) >= 0 && raw.size() > headerEnd + 4)
            ++r.reads;
    }
    if (headerEnd < 0)
        headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return r;
    // Lines are split at '\n' and the '\r' left at their ends is trimmed away later. A status line
    // "HTTP/1.1 206 Partial Content" gives 206 from its second word; a missing word gives an empty
    // array and so status 0.
    const QList<QByteArray> lines = raw.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    r.status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped. Names are stored in lower case, so
        // lookups must use lower case too. A repeated header overwrites the earlier one, which
        // leaves the last value in the map.
        if (colon > 0)
            r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    QByteArray rest = raw.mid(headerEnd + 4);
    // A HEAD answer announces the length of a body it does not send, so the length check below
    // would report it as incomplete.
    if (method == "HEAD") {
        r.complete = rest.isEmpty();
        return r;
    }
    // Undoes the chunked framing. With "64\r\n", 100 bytes and "\r\n", eol is 2, the hexadecimal
    // size is 100, the chunk needs 2 + 2 + 100 + 2 = 106 bytes, and the next one starts at pos
    // 106.
    if (r.headers.value("transfer-encoding") == "chunked") {
        r.chunked = true;
        int pos = 0;
        for (;;) {
            const int eol = rest.indexOf("\r\n", pos);
            if (eol < 0)
                break;
            bool ok = false;
            const int size = rest.mid(pos, eol - pos).toInt(&ok, 16);
            // A chunk cut off in the middle, or one without its closing "\r\n", ends the loop and
            // adds nothing to the body. The body thus holds whole chunks, and complete stays false
            // because the zero-size chunk was not reached.
            if (!ok || rest.size() < eol + 2 + size + 2)
                break;
            if (size == 0) {
                r.complete = true;
                break;
            }
            r.body += rest.mid(eol + 2, size);
            ++r.chunkCount;
            pos = eol + 2 + size + 2;
        }
    } else if (r.headers.contains("content-length")) {
        r.body = rest;
        // The comparison is exact, so too few bytes and too many both leave complete false.
        r.complete = rest.size() == r.headers.value("content-length").toLongLong();
    } else {
        r.body = rest;
        // With no length announced, closing is the one sign of the end. A transfer that the site
        // breaks off then looks the same as a finished one, which the row "drop without length" in
        // audioTransfers_data() expects.
        r.complete = r.closed;
    }
    return r;
}

struct HttpReply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray &name) const
    {
        // Header names are compared without regard to case and the first match wins. An absent
        // header and an empty one both give an empty array.
        for (const auto &pair : headers)
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                return pair.second;
        return QByteArray();
    }
};

HttpReply httpGet(QNetworkAccessManager &manager, const QString &url,
                  const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkRequest request{QUrl(url)};
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // Peer verification is switched off for this request alone and not for the whole process. The
    // setting has no effect on plain http addresses.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(ssl);
    QNetworkReply *reply = manager.get(request);
    // The spy is connected before the finished check, so the signal cannot be missed. wait() runs
    // the event loop, which the network access needs to make progress. If nothing finishes within
    // 20 seconds, the reply is read as it stands and then deleted, and without a received status
    // line the status is 0.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(20000);
    HttpReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    delete reply;
    return r;
}

QString tokenOf(const QByteArray &setCookie)
{
    // parseCookies() separates the value from attributes such as Path, and it copes with several
    // cookies in one header value. The result is empty when no cookie has exactly this name.
    const auto cookies = QNetworkCookie::parseCookies(setCookie);
    for (const auto &c : cookies)
        if (c.name() == "kw_token")
            return QString::fromLatin1(c.value());
    return QString();
}

QJsonObject jsonOf(const QByteArray &body)
{
    // A body that is not a JSON object gives an empty object. Chained lookups on it end in empty
    // strings and arrays instead of failing, so a test can ask a refused answer for its song count
    // and get 0.
    return QJsonDocument::fromJson(body).object();
}

struct Interface {
    QString path; // with the id key and "="
    QString listKey;
    // True when the total comes as a string under "num", false when it comes as a number under
    // "total".
    bool totalAsText;
};

Interface interfaceOf(const QString &kind)
{
    if (kind == QLatin1String("playlist"))
        return {QStringLiteral("/api/www/playlist/playListInfo?pid="), QStringLiteral("musicList"), false};
    if (kind == QLatin1String("album"))
        return {QStringLiteral("/api/www/album/albumInfo?albumId="), QStringLiteral("musicList"), false};
    if (kind == QLatin1String("rank"))
        return {QStringLiteral("/api/www/bang/bang/musicList?bangId="), QStringLiteral("musicList"), true};
    // The fallback for each kind not named above. "singer" lands here, and so would a misspelt
    // kind, without any error.
    return {QStringLiteral("/api/www/artist/artistMusic?artistid="), QStringLiteral("list"), false};
}

} // namespace

class TestFixtureSite : public QObject
{
    Q_OBJECT

private:
    // One site process serves the whole suite. It is started in initTestCase(), and init() resets
    // its state before each test.
    FixtureSite site;
    QNetworkAccessManager *manager = nullptr;    // a browser session: keeps cookies
    // Kept apart from manager so that a kw_token which a page left in that manager's cookie jar
    // stays out of the interface requests.
    QNetworkAccessManager *apiManager = nullptr; // sends the cookie it is told to
    // Not a value handed out by the site: the interface accepts a cookie and a Csrf header that
    // agree, as the row "match" in interfaceChecksToken_data() shows. That lets interface tests
    // run without visiting a page first.
    const QByteArray token = "TESTTOKEN01";

    // Headers that pass the site's interface check.
    QList<QPair<QByteArray, QByteArray>> authHeaders() const
    {
        return {{"Cookie", "kw_token=" + token}, {"Csrf", token}};
    }
    HttpReply api(const QString &pathAndQuery)
    {
        return httpGet(*apiManager, site.httpUrl(pathAndQuery), authHeaders());
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the other test functions, so later tests can rely on a
        // running site and a known port.
        QVERIFY2(site.start(), qPrintable(site.errorString()));
        QVERIFY(site.port() > 0);
        QCOMPARE(site.host(), QStringLiteral("127.0.0.1:%1").arg(site.port()));
    }

    void init()
    {
        // Qt Test calls init() before each data row as well as before each test function. Each row
        // thus starts with an empty cookie jar, which pageSetsTokenOnce() needs for its first
        // request to be answered with a new token.
        delete manager;
        manager = new QNetworkAccessManager(this);
        manager->setProxy(QNetworkProxy::NoProxy);
        delete apiManager;
        apiManager = new QNetworkAccessManager(this);
        apiManager->setProxy(QNetworkProxy::NoProxy);
        // Clears the request log and the answer counters in the site. Without it, the counts in
        // the log tests and options such as "_empty1" would depend on the tests that ran before.
        QVERIFY(site.reset());
    }

    void cleanupTestCase()
    {
        delete manager;
        manager = nullptr;
        delete apiManager;
        apiManager = nullptr;
        site.stop();
        QVERIFY(!site.isRunning());
    }

    // -- launcher -----------------------------------------------------------

    void launcherUrls()
    {
        QCOMPARE(site.httpUrl("/rankList"), QStringLiteral("http://127.0.0.1:%1/rankList").arg(site.port()));
        QCOMPARE(site.httpsUrl("/a?b=1"), QStringLiteral("https://127.0.0.1:%1/a?b=1").arg(site.port()));
    }

    void siteEndsWhenInputCloses()
    {
        QProcess process;
        // Error output goes straight to the test's own output, which leaves standard output as the
        // channel to read the port line from.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("python3"),
                      {QDir(FixtureSite::siteDir()).filePath("site.py"), "--port", "0"});
        QVERIFY(process.waitForStarted(5000));
        // One wake-up may bring part of a line, so this goes on until a full line is there or
        // nothing has come for 15 seconds.
        while (!process.canReadLine() && process.waitForReadyRead(15000)) {
        }
        QVERIFY(process.readLine().startsWith("PORT "));
        // Closing the child's standard input must be enough to end it. The system also closes that
        // pipe when the parent dies, so a crashed test run leaves no site process behind.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(5000));
    }

    void twoSitesGetTwoPorts()
    {
        FixtureSite other;
        QVERIFY(other.start());
        QVERIFY(other.port() != site.port());
        other.stop();
        QVERIFY(!other.isRunning());
        // Stopping the second site must not disturb the first, which has to keep answering on its
        // own port.
        QCOMPARE(rawRequest(site.port(), false, "/rankList").status, 200);
    }

    // -- pages and the token cookie -------------------------------------------

    void pageSetsTokenOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("rank overview") << "/rankList";
        QTest::newRow("single rank") << "/rankList/93";
        QTest::newRow("playlist") << "/playlist_detail/45";
        QTest::newRow("album") << "/album_detail/45";
        QTest::newRow("singer") << "/singer_detail/3";
        QTest::newRow("song") << "/play_detail/45001";
    }
    void pageSetsTokenOnce()
    {
        QFETCH(QString, path);
        const HttpReply first = httpGet(*manager, site.httpUrl(path));
        QCOMPARE(first.status, 200);
        const QByteArray setCookie = first.header("Set-Cookie");
        const QString value = tokenOf(setCookie);
        QVERIFY2(value.size() >= 8, setCookie.constData());
        // A HttpOnly cookie would be hidden from page scripts, and a script must read the token to
        // copy it into the Csrf header.
        QVERIFY(!setCookie.toLower().contains("httponly"));
        QVERIFY(setCookie.contains("Path=/"));
        QVERIFY(first.header("Cache-Control").contains("max-age=0"));

        // The cookie jar now sends it back: no new token.
        const HttpReply second = httpGet(*manager, site.httpUrl(path));
        QCOMPARE(second.status, 200);
        QVERIFY(second.header("Set-Cookie").isEmpty());
        // A fresh browser session gets a different token.
        QNetworkAccessManager other;
        other.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(tokenOf(httpGet(other, site.httpUrl(path)).header("Set-Cookie")) != value);
    }

    void interfaceChecksToken_data()
    {
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("csrf"); // "-": no header
        QTest::addColumn<int>("status");
        QTest::newRow("nothing") << QByteArray() << QByteArray("-") << 403;
        QTest::newRow("cookie only") << QByteArray("kw_token=AB12") << QByteArray("-") << 403;
        QTest::newRow("csrf only") << QByteArray() << QByteArray("AB12") << 403;
        QTest::newRow("mismatch") << QByteArray("kw_token=AB12") << QByteArray("AB13") << 403;
        // Cookie and header agree here, yet the answer has to be 403: two equal but empty values
        // do not count as a token. The empty csrf value still sends a header, which is why "-" is
        // needed to mean none.
        QTest::newRow("empty both") << QByteArray("kw_token=") << QByteArray("") << 403;
        QTest::newRow("match") << QByteArray("kw_token=AB12") << QByteArray("AB12") << 200;
        QTest::newRow("match among cookies")
            << QByteArray("a=1; kw_token=AB12; b=2") << QByteArray("AB12") << 200;
        // "xkw_token=AB12" contains the text "kw_token=AB12", so this row fails if the site
        // searches the Cookie header for that text instead of comparing whole cookie names.
        QTest::newRow("other cookie name") << QByteArray("xkw_token=AB12") << QByteArray("AB12") << 403;
    }
    void interfaceChecksToken()
    {
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, csrf);
        QFETCH(int, status);
        // The header lines are built by hand and sent over a raw connection, so that exactly the
        // headers of the row go out, including an empty Csrf.
        QByteArray headers;
        if (!cookie.isEmpty())
            headers += "Cookie: " + cookie + "\r\n";
        if (csrf != "-")
            headers += "Csrf: " + csrf + "\r\n";
        const RawReply r = rawRequest(site.port(), false,
                                      "/api/www/album/albumInfo?albumId=45&pn=1&rn=20", 3000, "GET", headers);
        QCOMPARE(r.status, status);
        // A refused answer must not carry any songs along with its 403. An accepted one holds a
        // full page, 20 of the album's 45 songs.
        QCOMPARE(jsonOf(r.body).value("data").toObject().value("musicList").toArray().size(),
                 status == 200 ? 20 : 0);
    }

    void pageTokenOpensInterface()
    {
        const HttpReply page = httpGet(*manager, site.httpUrl("/album_detail/45"));
        const QByteArray value = tokenOf(page.header("Set-Cookie")).toLatin1();
        QVERIFY(!value.isEmpty());
        // The jar sends the cookie; the header has to match it.
        const QString url = site.httpUrl("/api/www/album/albumInfo?albumId=45&pn=1&rn=20");
        // The three requests differ in the Csrf header alone: missing, equal to the cookie, and
        // one character too long. The first one shows that the cookie by itself, which a browser
        // adds to each request, does not open the interface.
        QCOMPARE(httpGet(*manager, url).status, 403);
        QCOMPARE(httpGet(*manager, url, {{"Csrf", value}}).status, 200);
        QCOMPARE(httpGet(*manager, url, {{"Csrf", value + "X"}}).status, 403);
    }

    // -- list interfaces -----------------------------------------------------

    void paging_data()
    {
        // In these rows the catalog id carries the number of songs in its low digits: 1040 stands
        // for 40 songs, 2021 for 21 and 1000 for none. A row whose id and count do not agree
        // fails.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("rn");
        QTest::addColumn<int>("count");
        QTest::newRow("album of 45") << "album" << "45" << 20 << 45;
        QTest::newRow("album of 40, exact pages") << "album" << "1040" << 20 << 40;
        QTest::newRow("playlist of 7") << "playlist" << "7" << 20 << 7;
        QTest::newRow("rank 93 by 30") << "rank" << "93" << 30 << 93;
        QTest::newRow("rank 16") << "rank" << "16" << 20 << 16;
        QTest::newRow("singer of 21") << "singer" << "2021" << 20 << 21;
        QTest::newRow("empty album") << "album" << "1000" << 20 << 0;
    }
    void paging()
    {
        QFETCH(QString, kind);
        QFETCH(QString, id);
        QFETCH(int, rn);
        QFETCH(int, count);
        const Interface itf = interfaceOf(kind);
        const quint32 number = id.toUInt();
        QSet<qint64> seen;
        // Goes past the last song to check that later pages are empty. For 45 songs by 20 it asks
        // 45 / 20 + 2 = 4 pages with 20, 20, 5 and 0 songs; for exactly 40 songs it also asks 4,
        // with 20, 20, 0 and 0. An empty catalog is asked twice.
        for (int pn = 1; pn <= count / rn + 2; ++pn) {
            const HttpReply r = api(itf.path + id + QStringLiteral("&pn=%1&rn=%2&httpsStatus=1&reqId=x").arg(pn).arg(rn));
            QCOMPARE(r.status, 200);
            const QJsonObject data = jsonOf(r.body).value("data").toObject();
            if (itf.totalAsText) {
                // The JSON type is checked before the value, because a client has to read the two
                // forms differently and a number in place of the text would break it.
                QVERIFY(data.value("num").isString());
                QCOMPARE(data.value("num").toString(), QString::number(count));
            } else {
                QVERIFY(data.value("total").isDouble());
                QCOMPARE(data.value("total").toInt(), count);
            }
            if (kind == "album" || kind == "playlist") {
                QCOMPARE(data.value("id").toString(), id);
                QVERIFY(!data.value("name").toString().isEmpty());
                QVERIFY(!data.value("album").toString().isEmpty());
            }
            const QJsonArray list = data.value(itf.listKey).toArray();
            const int first = (pn - 1) * rn;
            // Clamps what is left to a page. For 45 songs by 20, page 3 starts at 40 and holds 5,
            // and page 4 starts at 60, where 45 - 60 = -15 becomes 0.
            QCOMPARE(list.size(), qBound(0, count - first, rn));
            for (int k = 0; k < list.size(); ++k) {
                const QJsonObject song = list[k].toObject();
                QVERIFY(song.value("rid").isDouble());
                // The id is read as a double because toInt() falls back to its default for values
                // above 2147483647, while a double holds each 32-bit number exactly. The index
                // first + k goes on counting across pages, so songs out of order are caught as
                // well.
                QCOMPARE(quint32(song.value("rid").toDouble()), FixtureSite::catalogSongId(number, first + k));
                QVERIFY(!song.value("name").toString().isEmpty());
                QVERIFY(!song.value("artist").toString().isEmpty());
                QVERIFY(song.value("album").isString());
                // The default of true makes a missing field fail, so the flag has to be present
                // and false.
                QCOMPARE(song.value("isListenFee").toBool(true), false);
                seen.insert(qint64(song.value("rid").toDouble()));
            }
        }
        // The set drops repeated ids, so a song that appears on two pages leaves it smaller than
        // count.
        QCOMPARE(seen.size(), count);
    }

    void songsAreStable()
    {
        const HttpReply a = api("/api/www/playlist/playListInfo?pid=30&pn=1&rn=30");
        const HttpReply b = api("/api/www/playlist/playListInfo?pid=30&pn=1&rn=30");
        QCOMPARE(a.status, 200);
        const QJsonArray la = jsonOf(a.body)["data"].toObject()["musicList"].toArray();
        const QJsonArray lb = jsonOf(b.body)["data"].toObject()["musicList"].toArray();
        QCOMPARE(la, lb);
        bool nonAscii = false;
        QSet<QString> names;
        // Non-ASCII text may stand in the song name or in the artist, while the uniqueness check
        // below looks at song names alone. An empty list cannot pass, since nonAscii would stay
        // false.
        for (const auto &v : la) {
            const QString name = v.toObject()["name"].toString() + v.toObject()["artist"].toString();
            for (QChar c : name)
                nonAscii = nonAscii || c.unicode() > 127;
            names.insert(v.toObject()["name"].toString());
        }
        QVERIFY(nonAscii);
        QCOMPARE(names.size(), la.size());
    }

    void singerSongsCarrySingerName()
    {
        const HttpReply page = httpGet(*manager, site.httpUrl("/singer_detail/2021"));
        const QRegularExpression re(QStringLiteral("class=\"name_out\">([^<]+)<"));
        const auto m = re.match(QString::fromUtf8(page.body));
        QVERIFY(m.hasMatch());
        // Singer 2021 has 21 songs, so page 2 of 20 holds a single one. The artist must therefore
        // match the page's name beyond the first page too.
        const QJsonArray list = jsonOf(api("/api/www/artist/artistMusic?artistid=2021&pn=2&rn=20").body)
                                    ["data"].toObject()["list"].toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].toObject()["artist"].toString(), m.captured(1));
    }

    void catalogOptions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("sizes"); // songs in pages 1, 2, 3 ...
        // -1 means that no usable JSON is expected. With status 200 the body must then fail to
        // parse, as in the row "not json".
        QTest::addColumn<int>("total");
        QTest::newRow("empty") << "album" << "45_empty" << 200 << QList<int>{0, 0, 0} << 45;
        // "_empty2" uses up two answers, not two page numbers. The requests for pages 1 and 2 take
        // both, and page 3 then gives its normal share, 45 - 40 = 5 songs.
        QTest::newRow("first two empty") << "playlist" << "45_empty2" << 200 << QList<int>{0, 0, 5, 0} << 45;
        // The announced total need not match the songs: this catalog reports 30 and delivers 5,
        // while the next row reports 0 and delivers 25. Clients can be tested with totals that are
        // too high or unknown.
        QTest::newRow("total above") << "album" << "5_total30" << 200 << QList<int>{5, 0} << 30;
        QTest::newRow("total unknown") << "rank" << "25_total0" << 200 << QList<int>{20, 5, 0} << 0;
        QTest::newRow("repeat") << "album" << "45_repeat" << 200 << QList<int>{20, 20, 20} << 45;
        QTest::newRow("interface 500") << "album" << "45_status500" << 500 << QList<int>{0} << -1;
        QTest::newRow("interface 404") << "singer" << "45_status404" << 404 << QList<int>{0} << -1;
        QTest::newRow("not json") << "playlist" << "45_notjson" << 200 << QList<int>{0} << -1;
        QTest::newRow("bad id") << "album" << "abc" << 404 << QList<int>{0} << -1;
    }
    void catalogOptions()
    {
        QFETCH(QString, kind);
        QFETCH(QString, id);
        QFETCH(int, status);
        QFETCH(QList<int>, sizes);
        QFETCH(int, total);
        const Interface itf = interfaceOf(kind);
        QSet<qint64> firstPage;
        // Pages are asked in order, one request each. The site counts its answers for options such
        // as "_empty2", so an extra or reordered request would shift the expected sizes.
        for (int i = 0; i < sizes.size(); ++i) {
            const HttpReply r = api(itf.path + id + QStringLiteral("&pn=%1&rn=20").arg(i + 1));
            QCOMPARE(r.status, status);
            // The document is kept instead of using jsonOf(), because the null check below must
            // tell an unparsable body from an empty object.
            const QJsonDocument doc = QJsonDocument::fromJson(r.body);
            const QJsonObject data = doc.object()["data"].toObject();
            QCOMPARE(data[itf.listKey].toArray().size(), sizes[i]);
            if (total >= 0) {
                const QJsonValue t = itf.totalAsText ? QJsonValue(data["num"].toString().toInt()) : data["total"];
                QCOMPARE(t.toInt(-1), total);
            } else if (status == 200) {
                QVERIFY(doc.isNull());
            }
            // For this option each page must bring the same songs as page 1. The first round
            // stores the ids and the later ones are compared with them as sets, so the order
            // within a page is left open.
            if (id.endsWith("repeat")) {
                QSet<qint64> rids;
                for (const auto &v : data[itf.listKey].toArray())
                    rids.insert(qint64(v.toObject()["rid"].toDouble()));
                if (i == 0)
                    firstPage = rids;
                QCOMPARE(rids, firstPage);
            }
        }
    }

    void answerCountersReset()
    {
        const QString url = "/api/www/album/albumInfo?albumId=45_empty1&pn=1&rn=20";
        // The same address gives two different answers: the first is emptied by "_empty1", the
        // second is a normal page of 20. After reset() the count starts again and the page is
        // empty once more.
        QCOMPARE(jsonOf(api(url).body)["data"].toObject()["musicList"].toArray().size(), 0);
        QCOMPARE(jsonOf(api(url).body)["data"].toObject()["musicList"].toArray().size(), 20);
        QVERIFY(site.reset());
        QCOMPARE(jsonOf(api(url).body)["data"].toObject()["musicList"].toArray().size(), 0);
    }

    void albumOptionsNameAndFee()
    {
        const QJsonObject data = jsonOf(api("/api/www/album/albumInfo?albumId=6_noname_fee3&pn=1&rn=20").body)
                                     ["data"].toObject();
        QCOMPARE(data["name"].toString(), QString());
        QVERIFY(!data["album"].toString().isEmpty());
        // The id comes back with its options attached, exactly as it was asked for, and not cut
        // down to the number 6.
        QCOMPARE(data["id"].toString(), QStringLiteral("6_noname_fee3"));
        const QJsonArray list = data["musicList"].toArray();
        QCOMPARE(list.size(), 6);
        // "fee3" counts songs from 1 and k counts from 0, so the third song, k == 2, is the one
        // that carries the fee flag.
        for (int k = 0; k < list.size(); ++k)
            QCOMPARE(list[k].toObject()["isListenFee"].toBool(), k == 2);
    }

    void catalogModeSetsSongIds()
    {
        const QJsonArray list = jsonOf(api("/api/www/playlist/playListInfo?pid=3_mode1&pn=1&rn=20").body)
                                    ["data"].toObject()["musicList"].toArray();
        QCOMPARE(list.size(), 3);
        // The mode changes the song ids themselves, so a catalog opened this way leads to songs
        // that behave in that mode. The number in "_mode1" and the enumerator M4aSong have to keep
        // meaning the same mode.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(quint32(list[k].toObject()["rid"].toDouble()),
                     FixtureSite::catalogSongId(3, k, FixtureSite::M4aSong));
    }

    void answerInSmallPieces()
    {
        // Two requests for the same page, one sent normally and one in delayed 100-byte chunks.
        // The song lists are compared and not the bodies, because the id in the answer repeats the
        // options and so differs between the two.
        const RawReply whole = rawRequest(site.port(), false, "/api/www/album/albumInfo?albumId=45&pn=1&rn=20",
                                          3000, "GET", "Cookie: kw_token=T1\r\nCsrf: T1\r\n");
        const RawReply pieces = rawRequest(site.port(), false,
                                           "/api/www/album/albumInfo?albumId=45_chunk100_delay5_chunked&pn=1&rn=20",
                                           3000, "GET", "Cookie: kw_token=T1\r\nCsrf: T1\r\n");
        QCOMPARE(pieces.status, 200);
        QVERIFY(pieces.chunked);
        QVERIFY(pieces.complete);
        // Rounds up, since the last chunk may be shorter: a body of 2050 bytes gives (2050 + 99) /
        // 100 = 21 chunks.
        QCOMPARE(pieces.chunkCount, int((pieces.body.size() + 99) / 100));
        // Pieces can still be merged on the way, so the check asks for more than a handful of
        // reads and not for one read per chunk.
        QVERIFY(pieces.reads > 5);
        // The same songs, whatever the transfer.
        QCOMPARE(jsonOf(pieces.body)["data"].toObject()["musicList"],
                 jsonOf(whole.body)["data"].toObject()["musicList"]);
    }

    // -- page content ----------------------------------------------------------

    void rankOverviewCarriesMenu()
    {
        const QString html = QString::fromUtf8(httpGet(*manager, site.httpUrl("/rankList")).body);
        const int start = html.indexOf("window.__NUXT__");
        QVERIFY(start >= 0);
        const int end = html.indexOf("</script>", start);
        QVERIFY(end > start);
        const QString script = html.mid(start, end - start);
        // script begins with "window.__NUXT__" at 0, so "return" can be found no earlier than
        // after it.
        const int ret = script.indexOf("return");
        QVERIFY(ret > 0);
        // lastIndexOf() gives -1 when there is no closing brace, which makes the difference
        // negative and fails the check too.
        QVERIFY(script.lastIndexOf('}') - ret >= 64);
        QVERIFY(script.contains("bangMenu:["));
        QVERIFY(script.contains("sourceid:\"93\""));
        // Not all menu entries have a numeric id, so code that reads the menu must treat sourceid
        // as text.
        QVERIFY(script.contains("sourceid:\"g\""));
        // Keys are unquoted, as the site writes them.
        QVERIFY(!script.contains("\"name\":"));
        QVERIFY(html.contains("/api/www/bang/bang/musicList?bangId=93&pn=1&rn=30"));
        QVERIFY(html.contains("fetch("));
    }

    void catalogPagesRenderRows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rows");
        // The page holds the first 20 of 45 songs; the rest can be had through the interface.
        QTest::newRow("album of 45") << "/album_detail/45" << 20;
        QTest::newRow("playlist of 7") << "/playlist_detail/7" << 7;
        QTest::newRow("single rank") << "/rankList/16" << 16;
        QTest::newRow("singer, rows by script") << "/singer_detail/2021" << 0;
    }
    void catalogPagesRenderRows()
    {
        QFETCH(QString, path);
        QFETCH(int, rows);
        const QString html = QString::fromUtf8(httpGet(*manager, site.httpUrl(path)).body);
        QCOMPARE(html.count("class=\"song_item\"><a href=\"/play_detail/"), rows);
        // Only the singer page asks the interface itself.
        QCOMPARE(html.contains("/api/www/"), rows == 0);
    }

    void singerPageAsksPageOne()
    {
        const QString html = QString::fromUtf8(httpGet(*manager, site.httpUrl("/singer_detail/2021")).body);
        QVERIFY(html.contains("class=\"name_out\""));
        // The address is looked for in two parts, before and after the id, so the test does not
        // settle how the script puts the id in between.
        QVERIFY(html.contains("/api/www/artist/artistMusic?artistid="));
        QVERIFY(html.contains("&pn=1&rn=20"));
        QVERIFY(html.contains("XMLHttpRequest"));
        QVERIFY(html.contains("setRequestHeader('Csrf'"));
    }

    void songPageElements_data()
    {
        QTest::addColumn<quint32>("rid");
        QTest::addColumn<int>("status");
        // -1 marks a page that fails. songPageElements() then checks that no play button appears
        // and skips the other elements.
        QTest::addColumn<int>("playButtons");
        QTest::addColumn<QStringList>("audio");
        const quint32 s = 45001;
        QTest::newRow("normal") << s << 200 << 1 << QStringList{QStringLiteral("/audio/%1.mp3").arg(s)};
        const quint32 m4a = FixtureSite::songId(FixtureSite::M4aSong, s);
        QTest::newRow("m4a") << m4a << 200 << 1 << QStringList{QStringLiteral("/audio/%1.m4a").arg(m4a)};
        QTest::newRow("no play") << FixtureSite::songId(FixtureSite::NoPlayButton, s) << 200 << 0 << QStringList();
        // The button is present but no audio address is listed, unlike "no play", where the button
        // itself is missing.
        QTest::newRow("dead play") << FixtureSite::songId(FixtureSite::DeadPlayButton, s) << 200 << 1 << QStringList();
        const quint32 two = FixtureSite::songId(FixtureSite::TwoPlayButtons, s);
        QTest::newRow("two buttons") << two << 200 << 2 << QStringList{QStringLiteral("/audio/%1.mp3").arg(two)};
        // The list is compared in order, so the m4a address has to come before the mp3 one.
        const quint32 twoReq = FixtureSite::songId(FixtureSite::TwoAudioRequests, s);
        QTest::newRow("two requests") << twoReq << 200 << 1
                                      << QStringList{QStringLiteral("/audio/%1.m4a").arg(twoReq),
                                                     QStringLiteral("/audio/%1.mp3").arg(twoReq)};
        QTest::newRow("page 404") << FixtureSite::songId(FixtureSite::SongPage404, s) << 404 << -1 << QStringList();
        QTest::newRow("page 500") << FixtureSite::songId(FixtureSite::SongPage500, s) << 500 << -1 << QStringList();
    }
    void songPageElements()
    {
        QFETCH(quint32, rid);
        QFETCH(int, status);
        QFETCH(int, playButtons);
        QFETCH(QStringList, audio);
        const HttpReply r = httpGet(*manager, site.httpUrl(QStringLiteral("/play_detail/%1").arg(rid)));
        QCOMPARE(r.status, status);
        const QString html = QString::fromUtf8(r.body);
        // Holds for the failing pages as well: a 404 or 500 still has to be an HTML document.
        QVERIFY(html.startsWith("<!DOCTYPE html>"));
        if (playButtons < 0) {
            QVERIFY(!html.contains("icon-icon_play_"));
            return;
        }
        QCOMPARE(html.count("class=\"icon-icon_play_\""), playButtons);
        QCOMPARE(html.count("class=\"clear_btn\""), 1);
        QCOMPARE(html.count("class=\"sure\""), 1);
        // The captured text is parsed as JSON, so the page must write the array with double-quoted
        // strings. The pattern stops at the first ']', which means that an address must not
        // contain one.
        const QRegularExpression re(QStringLiteral("var audioUrls = (\\[[^\\]]*\\]);"));
        const auto m = re.match(html);
        QVERIFY(m.hasMatch());
        QStringList urls;
        for (const auto &v : QJsonDocument::fromJson(m.captured(1).toUtf8()).array())
            urls << v.toString();
        QCOMPARE(urls, audio);
    }

    void songPageQueryReachesAudio()
    {
        const QString html = QString::fromUtf8(httpGet(*manager, site.httpUrl("/play_detail/45001?size=1000&status=404")).body);
        // The query of the song page is handed on unchanged to the audio address, so a test can
        // steer the download by the page address it opens.
        QVERIFY(html.contains("\"/audio/45001.mp3?size=1000&status=404\""));
    }

    // -- audio -----------------------------------------------------------------

    void audioBytes_data()
    {
        QTest::addColumn<quint32>("rid");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<qint64>("size");
        QTest::newRow("normal") << quint32(45001) << false << QByteArray() << FixtureSite::audioSize(45001);
        QTest::newRow("other song") << quint32(93007) << false << QByteArray() << FixtureSite::audioSize(93007);
        QTest::newRow("over tls") << quint32(45002) << true << QByteArray() << FixtureSite::audioSize(45002);
        // For AudioBig the number passed to songId() is the size in KiB, so 300 stands for 307200
        // bytes. That is more than four blocks of 64 KiB and checks the joins between them.
        const quint32 big = FixtureSite::songId(FixtureSite::AudioBig, 300);
        QTest::newRow("300 KiB over blocks") << big << false << QByteArray() << qint64(300 * 1024);
        QTest::newRow("size on demand") << quint32(45001) << false << QByteArray("?size=70000") << qint64(70000);
        QTest::newRow("empty on demand") << quint32(45001) << false << QByteArray("?size=0") << qint64(0);
    }
    void audioBytes()
    {
        QFETCH(quint32, rid);
        QFETCH(bool, tls);
        QFETCH(QByteArray, query);
        QFETCH(qint64, size);
        // The extension is taken from the song id and not fixed, because a song's mode can change
        // it, as M4aSong does.
        const QByteArray path = "/audio/" + QByteArray::number(rid) + '.' + FixtureSite::audioExt(rid).toLatin1() + query;
        const RawReply r = rawRequest(site.port(), tls, path);
        QCOMPARE(r.status, 200);
        QVERIFY(r.complete);
        QCOMPARE(r.headers.value("content-length").toLongLong(), size);
        QCOMPARE(r.body.size(), int(size));
        // The expected bytes come from the launcher's own generator, so this ties the C++ side and
        // the site together. The size option changes how many bytes are sent and not which ones:
        // 70000 bytes must equal the start of the same stream.
        QVERIFY(r.body == FixtureSite::audioBytes(rid, 0, size));
        QVERIFY(r.headers.value("content-type").startsWith("audio/"));
    }

    // "playable=1": a small real song file of the extension's kind instead
    // of the generated bytes (the tagging tests read it with TagLib).
    void playableAudio_data()
    {
        QTest::addColumn<QByteArray>("ext");
        QTest::newRow("mp3") << QByteArray("mp3");
        QTest::newRow("m4a") << QByteArray("m4a");
    }
    void playableAudio()
    {
        QFETCH(QByteArray, ext);
        // The extension comes from the data row and not from audioExt(), so one song id serves
        // both formats.
        const auto path = [&](quint32 rid, const QByteArray &query) {
            return "/audio/" + QByteArray::number(rid) + '.' + ext + query;
        };
        // size=50 is sent on purpose together with playable=1 and has to be ignored: the mp3 still
        // measures 40 * 96 = 3840 bytes.
        const RawReply r = rawRequest(site.port(), false, path(45001, "?playable=1&size=50"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.complete);
        QCOMPARE(r.headers.value("content-length").toLongLong(), qint64(r.body.size()));
        if (ext == "mp3") {
            QCOMPARE(r.headers.value("content-type"), QByteArray("audio/mpeg"));
            // 40 frames of 96 bytes, each with its header and nothing else
            // that looks like one.
            QCOMPARE(r.body.size(), 40 * 96);
            QCOMPARE(r.body.count(QByteArray::fromHex("FFFB14C0")), 40);
            for (int f = 0; f < 40; ++f)
                QVERIFY(r.body.mid(f * 96).startsWith(QByteArray::fromHex("FFFB14C0")));
            // 0xFF is the first byte of each frame header. If it occurs exactly 40 times, no byte
            // inside a frame can be mistaken for the start of another.
            QCOMPARE(r.body.count(char(0xFF)), 40);
        } else {
            QCOMPARE(r.headers.value("content-type"), QByteArray("audio/mp4"));
            // An MP4 file starts with a box whose first 4 bytes are its size, so the type "ftyp"
            // and the brand "M4A " stand at offsets 4 to 11.
            QCOMPARE(r.body.mid(4, 8), QByteArray("ftypM4A "));
            QVERIFY(r.body.indexOf("moov") < r.body.indexOf("mdat"));
            // The media data, last: its box and 40 samples of 64 bytes.
            const int mdat = r.body.lastIndexOf("mdat") - 4;
            // mdat points at the size field, 4 bytes before the type name. The box runs to the end
            // of the file and takes 8 + 40 * 64 = 2568 bytes; the size stored in it counts its own
            // 8-byte header as well.
            QCOMPARE(r.body.size() - mdat, 8 + 40 * 64);
            QCOMPARE(qFromBigEndian<quint32>(r.body.constData() + mdat), quint32(8 + 40 * 64));
        }
        QVERIFY(rawRequest(site.port(), false, path(45002, "?playable=1")).body != r.body);
        // Both ends of a byte range are included, so 100-199 is 100 bytes. The comparison with r
        // works although r was asked with size=50, because that option does not alter a playable
        // file.
        const RawReply part = rawRequest(site.port(), false, path(45001, "?playable=1"), 3000, "GET",
                                         "Range: bytes=100-199\r\n");
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, r.body.mid(100, 100));
    }

    void audioDiffersPerSong()
    {
        // Asks the generator alone, without the site. If two songs had the same bytes, a test
        // could not notice that a download was stored under the wrong song.
        QVERIFY(FixtureSite::audioBytes(45001, 0, 4096) != FixtureSite::audioBytes(45002, 0, 4096));
        // Blocks of 64 KiB do not repeat one another.
        QVERIFY(FixtureSite::audioBytes(45001, 0, 4096) != FixtureSite::audioBytes(45001, 65536, 4096));
    }

    void bigAudioSizeAndRange()
    {
        // 204800 KiB are 200 MiB, or 209715200 bytes. HEAD and a range at the end check such a
        // file without transferring it.
        const quint32 big = FixtureSite::songId(FixtureSite::AudioBig, 204800);
        const QByteArray path = "/audio/" + QByteArray::number(big) + ".mp3";
        const RawReply head = rawRequest(site.port(), false, path, 3000, "HEAD");
        QCOMPARE(head.status, 200);
        QCOMPARE(head.headers.value("content-length").toLongLong(), qint64(200) * 1024 * 1024);
        // The range starts at 209645200 and is left open, so the answer ends at byte 209715199.
        // Its 70000 bytes are more than 65536 and therefore cross a block boundary.
        const qint64 from = qint64(200) * 1024 * 1024 - 70000;
        const RawReply tail = rawRequest(site.port(), false, path, 3000, "GET",
                                         "Range: bytes=" + QByteArray::number(from) + "-\r\n");
        QCOMPARE(tail.status, 206);
        QVERIFY(tail.complete);
        QCOMPARE(tail.headers.value("content-range"),
                 "bytes " + QByteArray::number(from) + '-' + QByteArray::number(from + 69999) + '/'
                     + QByteArray::number(qint64(200) * 1024 * 1024));
        QVERIFY(tail.body == FixtureSite::audioBytes(big, from, 70000));
    }

    // Transfers: how each failure mode looks on the wire.
    void audioTransfers_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("length");   // "fixed", "none", "chunked"
        // -2 stands for the body of an error answer, which is not compared.
        QTest::addColumn<qint64>("received");  // body bytes, -1: the whole file
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("closed");      // the site closed the connection
        QTest::addColumn<int>("minMs");        // at least this long
        const auto audio = [](FixtureSite::SongMode mode) {
            const quint32 rid = FixtureSite::songId(mode, 45001);
            return QByteArray("/audio/" + QByteArray::number(rid) + '.' + FixtureSite::audioExt(rid).toLatin1());
        };
        // The half is taken from song 45001 but used for ids that songId() builds from it with a
        // mode. The rows hold as long as the mode leaves the file size alone and the site rounds
        // the half down in the same way.
        const qint64 half = FixtureSite::audioSize(45001) / 2;
        QTest::newRow("404") << audio(FixtureSite::Audio404) << 404 << "fixed" << qint64(-2) << true << true << 0;
        QTest::newRow("500") << audio(FixtureSite::Audio500) << 500 << "fixed" << qint64(-2) << true << true << 0;
        QTest::newRow("no length") << audio(FixtureSite::AudioNoLength) << 200 << "none" << qint64(-1) << true << true << 0;
        QTest::newRow("chunked") << audio(FixtureSite::AudioChunked) << 200 << "chunked" << qint64(-1) << true << true << 0;
        QTest::newRow("slow") << audio(FixtureSite::AudioSlow) << 200 << "fixed" << qint64(-1) << true << true << 400;
        QTest::newRow("small pieces") << audio(FixtureSite::AudioSmallPieces) << 200 << "fixed" << qint64(-1) << true << true << 0;
        QTest::newRow("drop") << audio(FixtureSite::AudioDrop) << 200 << "fixed" << half << false << true << 0;
        // Sends the same bytes as "drop"; the difference is that the connection stays open, so the
        // client learns nothing until its own limit runs out.
        QTest::newRow("stall") << audio(FixtureSite::AudioStall) << 200 << "fixed" << half << false << false << 0;
        QTest::newRow("drop by query") << QByteArray("/audio/45001.mp3?drop=1000") << 200 << "fixed" << qint64(1000) << false << true << 0;
        QTest::newRow("stall by query, chunked")
            << QByteArray("/audio/45001.mp3?stall=5000&chunked=1") << 200 << "chunked" << qint64(5000) << false << false << 0;
        QTest::newRow("drop without length")
            << QByteArray("/audio/45001.mp3?drop=3000&nolen=1") << 200 << "none" << qint64(3000) << true << true << 0;
        QTest::newRow("status by query") << QByteArray("/audio/45001.mp3?status=503") << 503 << "fixed" << qint64(-2) << true << true << 0;
        // The wait has to stay below the idle limit that audioTransfers() passes, or the request
        // would give up before the answer starts.
        QTest::newRow("wait by query") << QByteArray("/audio/45001.mp3?wait=600") << 200 << "fixed" << qint64(-1) << true << true << 600;
    }
    void audioTransfers()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QString, length);
        QFETCH(qint64, received);
        QFETCH(bool, complete);
        QFETCH(bool, closed);
        QFETCH(int, minMs);
        QElapsedTimer clock;
        clock.start();
        // The limit is shorter than the default so that the stalling rows end sooner. It must
        // still be longer than the pauses in the slow and waiting rows, or those would be cut off.
        const RawReply r = rawRequest(site.port(), false, path, 1500);
        // Just a lower bound is checked, so a slow machine cannot make the test fail.
        QVERIFY(clock.elapsed() >= minMs);
        QCOMPARE(r.status, status);
        QCOMPARE(r.complete, complete);
        QCOMPARE(r.closed, closed);
        const QString shape = r.chunked ? "chunked" : r.headers.contains("content-length") ? "fixed" : "none";
        QCOMPARE(shape, length);
        // The id is read back from the path, so rows with a query and rows with a mode are both
        // compared with the right file.
        const quint32 rid = QRegularExpression(QStringLiteral("/audio/(\\d+)\\."))
                                .match(QString::fromLatin1(path)).captured(1).toUInt();
        const QByteArray file = FixtureSite::audioFile(rid);
        if (received == -1)
            QVERIFY(r.body == file);
        else if (received >= 0)
            QVERIFY(r.body == file.left(int(received)));
    }

    void noStoreOnDemand_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("noStore");
        QTest::newRow("audio") << "/audio/45001.mp3" << false;
        QTest::newRow("audio mode") << QStringLiteral("/audio/%1.mp3").arg(FixtureSite::songId(FixtureSite::AudioNoStore, 45001)) << true;
        QTest::newRow("page by query") << "/album_detail/45?nostore=1" << true;
        QTest::newRow("page") << "/album_detail/45" << false;
        QTest::newRow("interface option") << "/api/www/album/albumInfo?albumId=45_nostore&pn=1" << true;
    }
    void noStoreOnDemand()
    {
        QFETCH(QString, path);
        QFETCH(bool, noStore);
        // api() sends the matching token with each path. The interface row needs it to get 200;
        // the other rows get 200 with it as well.
        const HttpReply r = api(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Cache-Control") == "no-store", noStore);
        if (!noStore)
            QCOMPARE(r.header("Cache-Control"), QByteArray("private, max-age=0"));
    }

    void catalogPageFailure()
    {
        // "_pagestatus404" makes the page fail and leaves the interface alone, whereas
        // "_status404" in catalogOptions_data() makes the interface fail. Both are written into
        // the catalog id in the same way.
        QCOMPARE(httpGet(*manager, site.httpUrl("/album_detail/45_pagestatus404")).status, 404);
        QCOMPARE(httpGet(*manager, site.httpUrl("/playlist_detail/45_pagestatus500")).status, 500);
        // The interface of that catalog still answers.
        QCOMPARE(api("/api/www/album/albumInfo?albumId=45_pagestatus404&pn=1").status, 200);
    }

    // -- TLS and plain on one port -------------------------------------------------

    void tlsAndPlainOnOnePort_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("tls") << true;
    }
    void tlsAndPlainOnOnePort()
    {
        QFETCH(bool, tls);
        const RawReply r = rawRequest(site.port(), tls, "/rankList");
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("window.__NUXT__"));
        // The log is read before the second request below, which asks for the same path and would
        // make it two entries.
        const QJsonArray seen = site.requests("/rankList");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].toObject()["scheme"].toString(), tls ? QStringLiteral("https") : QStringLiteral("http"));
        // The same through Qt's network access, with the certificate unchecked.
        const HttpReply q = httpGet(*manager, tls ? site.httpsUrl("/rankList") : site.httpUrl("/rankList"));
        QCOMPARE(q.status, 200);
    }

    void tlsCertificateNamesLoopback()
    {
        QSslSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        // Lets the handshake finish although no authority vouches for the certificate, so that it
        // can be read and examined afterwards.
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), site.port());
        QVERIFY(socket.waitForEncrypted(5000));
        const QSslCertificate cert = socket.peerCertificate();
        QVERIFY(!cert.isNull());
        QVERIFY(cert.isSelfSigned());
        // The entry must be of the IP address type, since clients connect by address and a host
        // name entry would not match it.
        QVERIFY(cert.subjectAlternativeNames().values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    }

    // -- request log ---------------------------------------------------------------

    void requestLogShowsHeaders()
    {
        httpGet(*manager, site.httpUrl("/rankList?x=1"), {{"X-Probe", "hello"}, {"Csrf", "abc"}});
        // Sent over TLS while the request before it was plain: both must end up in the same log,
        // in the order they were made.
        rawRequest(site.port(), true, "/audio/45001.mp3", 3000, "GET", "Range: bytes=10-19\r\n");
        const QJsonArray all = site.requests();
        QCOMPARE(all.size(), 2);
        const QJsonObject first = all[0].toObject();
        QCOMPARE(first["method"].toString(), QStringLiteral("GET"));
        // The logged path keeps its query, so tests can check the parameters a client has sent.
        QCOMPARE(first["path"].toString(), QStringLiteral("/rankList?x=1"));
        QCOMPARE(first["status"].toInt(), 200);
        // Keys of a QJsonObject are case-sensitive, so the log has to hold the header names in
        // this spelling.
        QCOMPARE(first["headers"].toObject()["X-Probe"].toString(), QStringLiteral("hello"));
        QCOMPARE(first["headers"].toObject()["Csrf"].toString(), QStringLiteral("abc"));
        const QJsonObject second = all[1].toObject();
        QCOMPARE(second["status"].toInt(), 206);
        QCOMPARE(second["headers"].toObject()["Range"].toString(), QStringLiteral("bytes=10-19"));
        QCOMPARE(site.requests("/audio/").size(), 1);
        QVERIFY(site.reset());
        QCOMPARE(site.requests().size(), 0);
    }
};

// Runs the tests with a core application and no display. It supplies the event loop that httpGet()
// waits in.
QTEST_GUILESS_MAIN(TestFixtureSite)
#include "tst_fixturesite.moc"
