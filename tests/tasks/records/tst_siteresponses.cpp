/*
 * Pins down how the site's JSON answers become song records and catalogs. One table feeds single
 * song objects to the song parser, and another feeds whole answers to the album, rank and singer
 * parsers, including broken and wrongly typed ones. The remaining tests look at the song list over
 * several answers: a song whose Id is already listed is replaced where it stands, and a new one
 * goes to the end. Answers are mostly built by small helpers, so each test shows just the fields
 * it depends on.
 */
#include "articleinfo.h"
#include "cataloginfo.h"
#include "siteresponses.h"
#include "siteurl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

enum Parser { Album, Rank, Singer };

// Takes an int because the test tables carry the parser in an int column; any value other than
// Album and Rank goes to the singer parser.
void parseWith(int parser, CatalogInfo &catalog, const QByteArray &body)
{
    switch (parser) {
    case Album:
        parseAlbumResponse(catalog, body);
        break;
    case Rank:
        parseRankResponse(catalog, body);
        break;
    default:
        parseSingerResponse(catalog, body);
        break;
    }
}

// Keeps the list order, so comparing the result checks where songs stand as well as which ones are
// there.
QStringList idsOf(const CatalogInfo &catalog)
{
    QStringList ids;
    for (const ArticleInfo &a : catalog.articles)
        ids << a.Id;
    return ids;
}

// A list answer; the songs go under "data.<listKey>".
QByteArray listAnswer(const char *listKey, const QJsonArray &songs, const QJsonObject &extra = {})
{
    // The songs go in after the extra fields, so an extra field named like listKey would be
    // overwritten.
    QJsonObject data = extra;
    data.insert(QLatin1String(listKey), songs);
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

QJsonObject song(int rid, const QString &name, const QString &artist = QString(),
                 const QString &album = QString())
{
    QJsonObject object{{"rid", rid}, {"name", name}};
    // Null and empty differ here: a null artist leaves the key out of the JSON, while "" writes an
    // empty one. The same goes for album.
    if (!artist.isNull())
        object.insert("artist", artist);
    if (!album.isNull())
        object.insert("album", album);
    return object;
}

} // namespace

// The tests share no state: each builds its own records, so any of them can run alone.
class TestSiteResponses : public QObject
{
    Q_OBJECT

private slots:
    void parseSiteSong_data();
    void parseSiteSong();
    void catalogAnswer_data();
    void catalogAnswer();
    void songsCarryCatalog();
    void repeatedSongReplacedInPlace_data();
    void repeatedSongReplacedInPlace();
    void repeatedRidInOneAnswer();
    void firstOfLoadedDuplicatesReplaced();
    void largePageTwice();
};

// Singer and album keep their old values when the answer has none, but title and fee flag do not:
// an empty object clears "OldT" and turns the flag from true to false. A value of the wrong type
// counts as missing.
void TestSiteResponses::parseSiteSong_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("album");
    QTest::addColumn<bool>("notListen");

    // The record starts with Title "OldT", Singer "OldS", Album "OldA",
    // NotListen true.
    QTest::newRow("all fields")
        << QByteArray(R"({"rid":5,"name":" Rain  Song ","artist":"Ann","album":"W","isListenFee":true})")
        << "5" << "Rain Song" << "Ann" << "W" << true;
    QTest::newRow("empty artist and album keep the old ones")
        << QByteArray(R"({"rid":5,"name":"x","artist":"","album":""})")
        << "5" << "x" << "OldS" << "OldA" << false;
    // Two spaces are not empty, so they replace "OldS" before the clean-up reduces them to
    // nothing.
    QTest::newRow("blank artist is taken and simplified away")
        << QByteArray(R"({"rid":5,"name":"x","artist":"  ","album":" B "})")
        << "5" << "x" << "" << "B" << false;
    QTest::newRow("missing everything") << QByteArray("{}") << "0" << "" << "OldS" << "OldA" << false;
    QTest::newRow("rid as text") << QByteArray(R"({"rid":"5"})") << "0" << "" << "OldS" << "OldA" << false;
    QTest::newRow("fractional rid") << QByteArray(R"({"rid":5.5})") << "0" << "" << "OldS" << "OldA" << false;
    // 3000000000 is above 2147483647, the largest 32-bit int, so the id falls back to 0 instead of
    // wrapping round.
    QTest::newRow("rid above 32 bits") << QByteArray(R"({"rid":3000000000})") << "0" << "" << "OldS" << "OldA" << false;
    QTest::newRow("huge rid") << QByteArray(R"({"rid":1e300})") << "0" << "" << "OldS" << "OldA" << false;
    QTest::newRow("largest rid") << QByteArray(R"({"rid":2147483647})") << "2147483647" << "" << "OldS" << "OldA" << false;
    QTest::newRow("negative rid") << QByteArray(R"({"rid":-7})") << "-7" << "" << "OldS" << "OldA" << false;
    // The notation does not matter, only the value: 1e3 is the whole number 1000.
    QTest::newRow("exponent rid") << QByteArray(R"({"rid":1e3})") << "1000" << "" << "OldS" << "OldA" << false;
    QTest::newRow("wrong types")
        << QByteArray(R"({"rid":null,"name":12,"artist":[],"album":{},"isListenFee":"true"})")
        << "0" << "" << "OldS" << "OldA" << false;
    QTest::newRow("fee flag as number") << QByteArray(R"({"rid":1,"isListenFee":1})")
                                        << "1" << "" << "OldS" << "OldA" << false;
}

// Fills the record beforehand so that kept, replaced and cleared fields can be told apart. The
// parser is called with a leading :: because this slot has the same name and would hide it.
void TestSiteResponses::parseSiteSong()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(QString, album);
    QFETCH(bool, notListen);

    ArticleInfo a;
    a.Title = QStringLiteral("OldT");
    a.Singer = QStringLiteral("OldS");
    a.Album = QStringLiteral("OldA");
    // Starts as true, so a row expecting false proves that the flag was written.
    a.NotListen = true;
    a.Index = 3;
    a.CatalogTitle = QStringLiteral(" Cat ");
    ::parseSiteSong(a, QJsonDocument::fromJson(json).object());

    QCOMPARE(a.Id, id);
    QCOMPARE(a.Title, title);
    QCOMPARE(a.Singer, singer);
    QCOMPARE(a.Album, album);
    QCOMPARE(a.NotListen, notListen);
    // The parser leaves the position alone; it is not part of the song object.
    QCOMPARE(a.Index, 3);
    QCOMPARE(a.CatalogTitle, QStringLiteral("Cat")); // the whole record is simplified

    QCOMPARE(a.Url, siteHttpsUrl(QStringLiteral("/play_detail/") + id));
    // Scheme and path are checked apart from siteHttpsUrl, since a mistake in that helper would
    // show on both sides of the comparison above.
    const QUrl url(a.Url);
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/play_detail/") + id);
}

// The three old columns are put into the catalog before parsing; id, title, total and ids are what
// it must hold afterwards.
void TestSiteResponses::catalogAnswer_data()
{
    QTest::addColumn<int>("parser");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("oldId");
    QTest::addColumn<QString>("oldTitle");
    QTest::addColumn<int>("oldTotal");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("ids");

    // Carries the fields of all three kinds of answer at once, with different values, so each
    // parser shows which ones it reads: total 2 against num "9", and songs 1 and 2 against song 3.
    const QByteArray full = R"({"data":{"id":"77","name":" Best  of ","album":"Alb","num":"9","total":2,
        "musicList":[{"rid":1,"name":"a"},{"rid":2,"name":"b"}],"list":[{"rid":3,"name":"c"}]}})";

    QTest::newRow("album: all fields") << int(Album) << full << "" << "" << 0
                                       << "77" << "Best of" << 2 << QStringList{"1", "2"};
    // Id, title and total are filled only where the catalog has none, yet the songs are added all
    // the same.
    QTest::newRow("album: own values kept") << int(Album) << full << "1" << "T" << 5
                                            << "1" << "T" << 5 << QStringList{"1", "2"};
    QTest::newRow("album: numeric id ignored")
        << int(Album) << QByteArray(R"({"data":{"id":77,"name":"N"}})") << "" << "" << 0
        << "" << "N" << 0 << QStringList{};
    // An empty name counts as no name, so the album field supplies the title.
    QTest::newRow("album: title from album name")
        << int(Album) << QByteArray(R"({"data":{"name":"","album":" Alb "}})") << "" << "" << 0
        << "" << "Alb" << 0 << QStringList{};
    QTest::newRow("album: fractional total")
        << int(Album) << QByteArray(R"({"data":{"total":2.5}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    // 1e10 does not fit an int, so the total stays 0.
    QTest::newRow("album: huge total")
        << int(Album) << QByteArray(R"({"data":{"total":1e10}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    QTest::newRow("album: total as text")
        << int(Album) << QByteArray(R"({"data":{"total":"2"}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    // The catalog's texts are simplified even when nothing could be read, and the old total of 3
    // stays.
    QTest::newRow("album: not JSON, still simplified")
        << int(Album) << QByteArray("<html>busy</html>") << " 4 " << " My  list " << 3
        << "4" << "My list" << 3 << QStringList{};
    QTest::newRow("album: empty body") << int(Album) << QByteArray() << "" << "" << 0
                                       << "" << "" << 0 << QStringList{};
    QTest::newRow("album: top-level array")
        << int(Album) << QByteArray(R"([{"data":{"id":"1","musicList":[{"rid":1}]}}])") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    QTest::newRow("album: data not an object")
        << int(Album) << QByteArray(R"({"data":[{"id":"1"}]})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    QTest::newRow("album: song list not an array")
        << int(Album) << QByteArray(R"({"data":{"musicList":{"rid":1}}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    // The elements 1 and "x" are each read as an empty song with Id 0. The second replaces the
    // first under the rule for repeated Ids, which leaves "0" and "4".
    QTest::newRow("album: song elements not objects")
        << int(Album) << QByteArray(R"({"data":{"musicList":[1,"x",{"rid":4}]}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{"0", "4"};
    // Cutting three characters leaves the list, data and the outer object open. The musicList
    // before them is complete, but nothing is taken from a document that does not parse.
    QTest::newRow("album: truncated JSON")
        << int(Album) << full.left(full.size() - 3) << "" << "" << 0 << "" << "" << 0 << QStringList{};

    // The total comes from num, a text here, so it is 9 and not the 2 of the total field.
    QTest::newRow("rank: total from text, no id or title")
        << int(Rank) << full << "" << "" << 0 << "" << "" << 9 << QStringList{"1", "2"};
    QTest::newRow("rank: total as number ignored")
        << int(Rank) << QByteArray(R"({"data":{"num":300,"musicList":[{"rid":8}]}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{"8"};
    // The whole text must be a number: the leading 12 is not used.
    QTest::newRow("rank: total text not a number")
        << int(Rank) << QByteArray(R"({"data":{"num":"12x"}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    QTest::newRow("rank: own total kept")
        << int(Rank) << QByteArray(R"({"data":{"num":"300"}})") << "" << "" << 7
        << "" << "" << 7 << QStringList{};
    QTest::newRow("rank: not JSON") << int(Rank) << QByteArray("\x01\x02") << "" << "" << 0
                                    << "" << "" << 0 << QStringList{};

    // Reads list instead of musicList, hence song 3 alone, and takes the numeric total.
    QTest::newRow("singer: list and total, no id or title")
        << int(Singer) << full << "" << "" << 0 << "" << "" << 2 << QStringList{"3"};
    QTest::newRow("singer: music list ignored")
        << int(Singer) << QByteArray(R"({"data":{"musicList":[{"rid":1}]}})") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
    QTest::newRow("singer: top-level array")
        << int(Singer) << QByteArray(R"([{"data":{"total":3,"list":[{"rid":1}]}}])") << "" << "" << 0
        << "" << "" << 0 << QStringList{};
}

void TestSiteResponses::catalogAnswer()
{
    QFETCH(int, parser);
    QFETCH(QByteArray, body);
    QFETCH(QString, oldId);
    QFETCH(QString, oldTitle);
    QFETCH(int, oldTotal);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(int, total);
    QFETCH(QStringList, ids);

    CatalogInfo catalog;
    catalog.Id = oldId;
    catalog.Title = oldTitle;
    catalog.ArtCount = oldTotal;
    parseWith(parser, catalog, body);
    QCOMPARE(catalog.Id, id);
    QCOMPARE(catalog.Title, title);
    QCOMPARE(catalog.ArtCount, total);
    QCOMPARE(idsOf(catalog), ids);
}

void TestSiteResponses::songsCarryCatalog()
{
    CatalogInfo catalog;
    // Set before parsing, because the songs receive the catalog's address while the answer is
    // read.
    catalog.setUrl(QStringLiteral("http://127.0.0.1/album_detail/12"));
    parseAlbumResponse(catalog, listAnswer("musicList", {song(1, "a", "Ann", "X")},
                                           {{"name", "  Album  One "}}));
    QCOMPARE(catalog.articles.size(), 1);
    const ArticleInfo &a = catalog.articles.first();
    QCOMPARE(a.CatalogUrl, catalog.Url);
    // The catalog had no title before, so the song carries the one that came in the same answer,
    // already simplified.
    QCOMPARE(a.CatalogTitle, QStringLiteral("Album One"));
    QCOMPARE(a.Singer, QStringLiteral("Ann"));
    QCOMPARE(a.Album, QStringLiteral("X"));
    QCOMPARE(a.Url, siteHttpsUrl(QStringLiteral("/play_detail/1")));
}

// The same rule is checked for each parser; only the key that holds the songs differs.
void TestSiteResponses::repeatedSongReplacedInPlace_data()
{
    QTest::addColumn<int>("parser");
    QTest::addColumn<QByteArray>("listKey");
    QTest::newRow("album") << int(Album) << QByteArray("musicList");
    QTest::newRow("rank") << int(Rank) << QByteArray("musicList");
    QTest::newRow("singer") << int(Singer) << QByteArray("list");
}

// The first answer gives 4, 5 and the second brings 6, 5. Song 5 keeps the second place although
// it now comes last, and 6 is appended, giving 4, 5, 6.
void TestSiteResponses::repeatedSongReplacedInPlace()
{
    QFETCH(int, parser);
    QFETCH(QByteArray, listKey);

    CatalogInfo catalog;
    parseWith(parser, catalog, listAnswer(listKey, {song(4, "four"), song(5, "first", "Ann", "Alb")}));
    // The answers built here have no such field, so the value can vanish only if the whole record
    // is replaced.
    catalog.articles[1].AudioExt = QStringLiteral("m4a");
    // An empty artist would leave "Ann" in place if the old record were parsed into again; an
    // empty singer afterwards shows that a fresh one was used.
    parseWith(parser, catalog, listAnswer(listKey, {song(6, "six"), song(5, "second", "")}));

    QCOMPARE(idsOf(catalog), (QStringList{"4", "5", "6"}));
    const ArticleInfo &five = catalog.articles.at(1);
    QCOMPARE(five.Title, QStringLiteral("second"));
    // The later record replaces the earlier one whole: nothing is merged.
    QCOMPARE(five.Singer, QString());
    QCOMPARE(five.Album, QString());
    QCOMPARE(five.AudioExt, QString());
}

// The rule also holds within one answer: the later song 5 takes over the first place with title
// "c", and no third entry appears.
void TestSiteResponses::repeatedRidInOneAnswer()
{
    CatalogInfo catalog;
    parseAlbumResponse(catalog, listAnswer("musicList", {song(5, "a"), song(6, "b"), song(5, "c")}));
    QCOMPARE(idsOf(catalog), (QStringList{"5", "6"}));
    QCOMPARE(catalog.articles.at(0).Title, QStringLiteral("c"));
}

// Loading keeps both entries with Id 5. A new answer then replaces the first match only, and the
// second stays as loaded.
void TestSiteResponses::firstOfLoadedDuplicatesReplaced()
{
    CatalogInfo catalog;
    catalog.load(QJsonDocument::fromJson(
                     R"({"articles":[{"Id":"5","Title":"x"},{"Id":"5","Title":"y"}]})")
                     .object());
    parseSingerResponse(catalog, listAnswer("list", {song(5, "new")}));
    QCOMPARE(catalog.articles.size(), 2);
    QCOMPARE(catalog.articles.at(0).Title, QStringLiteral("new"));
    QCOMPARE(catalog.articles.at(1).Title, QStringLiteral("y"));
}

void TestSiteResponses::largePageTwice()
{
    // 300 distinct rids in a scrambled order.
    QJsonArray page;
    // 1100 leads because the catalog holds it before the first answer; the other 299 follow in
    // page order.
    QStringList expectedIds{QStringLiteral("1100")};
    QString titleOf1100;
    for (int i = 0; i < 300; ++i) {
        // 7919 shares no factor with 300, so the remainders run through 0 to 299 without repeats:
        // i = 0, 1, 2, 3 gives 1000, 1119, 1238, 1057.
        const int rid = 1000 + (i * 7919) % 300;
        page.append(song(rid, QStringLiteral("s%1").arg(i)));
        if (rid == 1100)
            titleOf1100 = QStringLiteral("s%1").arg(i);
        else
            expectedIds << QString::number(rid);
    }
    CatalogInfo catalog;
    catalog.articles.append(ArticleInfo());
    catalog.articles.last().Id = QStringLiteral("1100");
    catalog.articles.last().Title = QStringLiteral("kept place");

    // The count is a text because the rank parser ignores a numeric num.
    const QByteArray body = listAnswer("musicList", page, {{"num", "300"}});
    // In the second round every song is already listed, so the order and the number of entries
    // must not change.
    for (int round = 0; round < 2; ++round) {
        parseRankResponse(catalog, body);
        QCOMPARE(idsOf(catalog), expectedIds);
        QCOMPARE(catalog.articles.first().Title, titleOf1100);
        QCOMPARE(catalog.ArtCount, 300);
    }
}

QTEST_APPLESS_MAIN(TestSiteResponses)
#include "tst_siteresponses.moc"
