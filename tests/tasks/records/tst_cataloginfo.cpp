/*
 * Checks how CatalogInfo keeps a list of songs under a common header: merging by song Id,
 * numbering, look-up, and saving and loading as JSON. The tables hold songs as short texts;
 * catalogOf() turns them into a catalog, and rowsOf() turns the result back into texts to compare.
 * The merge is also run on random catalogs against referenceMerge(), a plain version of the same
 * rules. The generator has fixed seeds, so a failing row can be repeated.
 */
#include "cataloginfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Songs are written "Id|Title|Index" in the tables below.
ArticleInfo songOf(const QString &text)
{
    // value() gives an empty text for a missing part, and an empty text converts to 0, so an
    // incomplete entry still makes a song. "|a|0" is a song with an empty Id.
    const QStringList parts = text.split(QLatin1Char('|'));
    ArticleInfo a;
    a.Id = parts.value(0);
    a.Title = parts.value(1);
    a.Index = parts.value(2).toInt();
    return a;
}

// Appends the songs without looking at their Ids, so a table can set up a catalog that holds the
// same Id twice.
CatalogInfo catalogOf(const QStringList &songs)
{
    CatalogInfo c;
    for (const QString &text : songs)
        c.articles.append(songOf(text));
    return c;
}

// The reverse of songOf(). Just Id, Title and Index show up here; tests that care about other
// fields check them separately.
QStringList rowsOf(const CatalogInfo &c)
{
    QStringList rows;
    for (const ArticleInfo &a : c.articles)
        rows << QStringLiteral("%1|%2|%3").arg(a.Id, a.Title).arg(a.Index);
    return rows;
}

// The merge as the records define it, one linear look-up per song.
void referenceMerge(CatalogInfo &own, const CatalogInfo &other)
{
    // Songs appended in this loop are found by later rounds, so an Id that comes twice in the
    // other catalog is appended once and then merged into that new entry.
    for (const ArticleInfo &song : other.articles) {
        int position = -1;
        for (int i = 0; i < own.articles.size(); ++i) {
            if (own.articles[i].Id == song.Id) {
                position = i;
                // The first song with the Id wins; later duplicates in the own list stay as they
                // are.
                break;
            }
        }
        if (position < 0)
            own.articles.append(song);
        else
            own.articles[position].mergeFrom(song);
    }
}

// The generator is passed by reference and moves on, so two calls in a row give different
// catalogs. The order of the draws is part of the test data: changing it changes the catalogs a
// seed stands for.
CatalogInfo randomCatalog(QRandomGenerator &random, int count, int idRange)
{
    CatalogInfo c;
    for (int i = 0; i < count; ++i) {
        ArticleInfo a;
        // Ids lie between 0 and idRange - 1; a small range forces duplicates.
        a.Id = QString::number(random.bounded(idRange));
        // About a third of the titles are empty, so that both branches of the merge, keeping and
        // replacing, are met.
        a.Title = random.bounded(3) == 0 ? QString() : QStringLiteral("t%1").arg(random.generate());
        // The upper bound is exclusive, so the index is -2 to 4 and the count below -1 to 3. Both
        // include values of 0 and less, which a merge has to ignore.
        a.Index = random.bounded(-2, 5);
        a.TrackCount = random.bounded(-1, 4);
        a.NotListen = random.bounded(2) == 1;
        c.articles.append(a);
    }
    return c;
}

} // namespace

class TestCatalogInfo : public QObject
{
    Q_OBJECT

private slots:
    void mergeSongs_data();
    void mergeSongs();
    void mergeHeader_data();
    void mergeHeader();
    void mergeMatchesLinearLookUp_data();
    void mergeMatchesLinearLookUp();
    void mergeWithItself();
    void renumber_data();
    void renumber();
    void setUrl_data();
    void setUrl();
    void findArticle_data();
    void findArticle();
    void findArticleWritesOwnCopy();
    void simplify();
    void jsonRoundTrip();
    void loadMistyped_data();
    void loadMistyped();
    void loadAppends();
    void assign();
};

// Songs are matched by Id. A known song takes the non-empty fields of the other one and keeps its
// place; an unknown one goes to the end.
void TestCatalogInfo::mergeSongs_data()
{
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("other");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("known song merged in place, new one appended")
        << QStringList{"1|a|0", "2|b|0"} << QStringList{"2|B|0", "3|c|0"}
        << QStringList{"1|a|0", "2|B|0", "3|c|0"};
    QTest::newRow("empty fields of the other keep own ones")
        << QStringList{"2|b|5"} << QStringList{"2||0"} << QStringList{"2|b|5"};
    QTest::newRow("into empty catalog")
        << QStringList{} << QStringList{"5|x|1", "4|y|2"} << QStringList{"5|x|1", "4|y|2"};
    QTest::newRow("empty other") << QStringList{"1|a|0"} << QStringList{} << QStringList{"1|a|0"};
    // The first entry is appended as "1|a|3". The second brings title "b" but index 0, which
    // counts as unknown, so "1|b|3" remains.
    QTest::newRow("same id twice in the other")
        << QStringList{} << QStringList{"1|a|3", "1|b|0"} << QStringList{"1|b|3"};
    QTest::newRow("own duplicate: first one merged")
        << QStringList{"1|a|0", "1|x|0"} << QStringList{"1|B|0"} << QStringList{"1|B|0", "1|x|0"};
    // An empty Id is matched like any other: "b" and then "c" replace the title of the same song.
    QTest::newRow("empty ids are one id")
        << QStringList{"|a|0"} << QStringList{"|b|0", "|c|0"} << QStringList{"|c|0"};
    QTest::newRow("ids are case-sensitive")
        << QStringList{"a|x|0"} << QStringList{"A|y|0"} << QStringList{"a|x|0", "A|y|0"};
    QTest::newRow("order of the other kept for new songs")
        << QStringList{"9|z|0"} << QStringList{"3|c|0", "9|Z|0", "1|a|0"}
        << QStringList{"9|Z|0", "3|c|0", "1|a|0"};
}

void TestCatalogInfo::mergeSongs()
{
    QFETCH(QStringList, own);
    QFETCH(QStringList, other);
    QFETCH(QStringList, expected);
    CatalogInfo catalog = catalogOf(own);
    catalog.mergeFrom(catalogOf(other));
    QCOMPARE(rowsOf(catalog), expected);
}

// The header follows the opposite rule to the songs: a value the catalog already has is kept, and
// the other one just fills gaps. Descend is the exception and is always taken from the other
// catalog.
void TestCatalogInfo::mergeHeader_data()
{
    QTest::addColumn<QString>("ownText");
    QTest::addColumn<QString>("otherText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ownCount");
    QTest::addColumn<int>("otherCount");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ownDescend");
    QTest::addColumn<bool>("otherDescend");

    QTest::newRow("own empty: taken") << "" << "x" << "x" << 0 << 30 << 30 << false << true;
    QTest::newRow("own set: kept") << "a" << "x" << "a" << 10 << 30 << 10 << true << false;
    QTest::newRow("other empty: kept") << "a" << "" << "a" << 10 << 0 << 10 << true << true;
    QTest::newRow("both empty") << "" << "" << "" << 0 << 0 << 0 << false << false;
    // Only 0 means that the total is not set, so -1 is taken over, unlike the negative numbers of
    // a song.
    QTest::newRow("negative total is a total") << "" << "y" << "y" << 0 << -1 << -1 << true << false;
}

void TestCatalogInfo::mergeHeader()
{
    QFETCH(QString, ownText);
    QFETCH(QString, otherText);
    QFETCH(QString, text);
    QFETCH(int, ownCount);
    QFETCH(int, otherCount);
    QFETCH(int, count);
    QFETCH(bool, ownDescend);
    QFETCH(bool, otherDescend);

    CatalogInfo own;
    // Id, Url and Title follow the same rule, so one pair of texts from the table serves all
    // three.
    own.Id = ownText;
    own.Url = ownText;
    own.Title = ownText;
    own.ArtCount = ownCount;
    own.Descend = ownDescend;
    CatalogInfo other;
    other.Id = otherText;
    other.Url = otherText;
    other.Title = otherText;
    other.ArtCount = otherCount;
    other.Descend = otherDescend;

    own.mergeFrom(other);
    QCOMPARE(own.Id, text);
    QCOMPARE(own.Url, text);
    QCOMPARE(own.Title, text);
    QCOMPARE(own.ArtCount, count);
    QCOMPARE(own.Descend, otherDescend);
}

void TestCatalogInfo::mergeMatchesLinearLookUp_data()
{
    QTest::addColumn<int>("ownCount");
    QTest::addColumn<int>("otherCount");
    QTest::addColumn<int>("idRange");
    QTest::addColumn<quint32>("seed");

    // With 40 and 60 songs but only 25 possible Ids, both catalogs are bound to contain
    // duplicates.
    QTest::newRow("many duplicates") << 40 << 60 << 25 << 1u;
    QTest::newRow("few duplicates") << 500 << 300 << 5000 << 2u;
    QTest::newRow("mostly known") << 1000 << 300 << 1100 << 3u;
}

void TestCatalogInfo::mergeMatchesLinearLookUp()
{
    QFETCH(int, ownCount);
    QFETCH(int, otherCount);
    QFETCH(int, idRange);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    // Own must be drawn before other, since both use up the same sequence.
    const CatalogInfo own = randomCatalog(random, ownCount, idRange);
    const CatalogInfo other = randomCatalog(random, otherCount, idRange);

    CatalogInfo expected = own;
    referenceMerge(expected, other);
    CatalogInfo merged = own;
    merged.mergeFrom(other);
    // Compared first because it prints both numbers when it fails; the check of the lists below
    // just says that they differ.
    QCOMPARE(merged.articles.size(), expected.articles.size());
    QVERIFY(merged.articles == expected.articles);

    // A second merge of the same answer adds nothing.
    merged.mergeFrom(other);
    referenceMerge(expected, other);
    QVERIFY(merged.articles == expected.articles);
}

void TestCatalogInfo::mergeWithItself()
{
    CatalogInfo catalog = catalogOf({"1|a|2", "2|b|0", "1|c|0"});
    catalog.Title = QStringLiteral("T");
    // Source and target are the same list here, so the merge must cope with its input changing
    // while it is read. The index of the first song stays 2, since the duplicate brings 0.
    catalog.mergeFrom(catalog);
    // The duplicate merges into the first song with its id; nothing is added.
    QCOMPARE(rowsOf(catalog), (QStringList{"1|c|2", "2|b|0", "1|c|0"}));
    QCOMPARE(catalog.Title, QStringLiteral("T"));
}

// Counting up, the index is the position in the list; counting down, it is count - 1 - position,
// so three songs get 2, 1, 0. The old track count must play no part in it, whether it was larger
// or smaller.
void TestCatalogInfo::renumber_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("descend");
    QTest::addColumn<int>("oldTrackCount"); // what the songs held before
    QTest::addColumn<QList<int>>("indexes");

    QTest::newRow("up") << 3 << false << 0 << QList<int>{0, 1, 2};
    QTest::newRow("down") << 3 << true << 0 << QList<int>{2, 1, 0};
    QTest::newRow("one down") << 1 << true << 0 << QList<int>{0};
    QTest::newRow("empty") << 0 << true << 0 << QList<int>{};
    QTest::newRow("fewer songs than counted before") << 2 << false << 40 << QList<int>{0, 1};
    QTest::newRow("more songs than counted before") << 4 << true << 1 << QList<int>{3, 2, 1, 0};
}

void TestCatalogInfo::renumber()
{
    QFETCH(int, count);
    QFETCH(bool, descend);
    QFETCH(int, oldTrackCount);
    QFETCH(QList<int>, indexes);

    CatalogInfo catalog;
    catalog.Url = QStringLiteral("http://127.0.0.1/playlist_detail/9");
    catalog.Title = QStringLiteral("List");
    catalog.Descend = descend;
    for (int i = 0; i < count; ++i) {
        // Index 77 and the "old" texts below are leftovers that renumber() has to overwrite in
        // every song.
        ArticleInfo a = songOf(QStringLiteral("%1|t|77").arg(i));
        a.CatalogUrl = QStringLiteral("old");
        a.CatalogTitle = QStringLiteral("old");
        a.TrackCount = oldTrackCount;
        catalog.articles.append(a);
    }
    catalog.renumber();

    QList<int> got;
    for (const ArticleInfo &a : catalog.articles) {
        got << a.Index;
        // Every song knows how many the catalog numbered.
        QCOMPARE(a.TrackCount, count);
        QCOMPARE(a.CatalogUrl, catalog.Url);
        QCOMPARE(a.CatalogTitle, catalog.Title);
    }
    QCOMPARE(got, indexes);
}

// The Id is the last segment of the path, without query and fragment. A URL that ends in a slash
// has an empty last segment and so an empty Id.
void TestCatalogInfo::setUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("id");

    QTest::newRow("playlist") << "http://127.0.0.1/playlist_detail/123" << "123";
    QTest::newRow("album with query") << "http://127.0.0.1:8080/album_detail/12345?x=1#y" << "12345";
    QTest::newRow("trailing slash") << "http://127.0.0.1/playlist_detail/" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCatalogInfo::setUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, id);
    CatalogInfo catalog;
    // Shows that an Id from an earlier URL does not survive, even if the new URL yields none.
    catalog.Id = QStringLiteral("old");
    catalog.setUrl(url);
    QCOMPARE(catalog.Url, url);
    QCOMPARE(catalog.Id, id);
}

void TestCatalogInfo::findArticle_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("title");

    // Catalog: 1|a, 2|b, 1|c, x|d
    QTest::newRow("first") << "1" << 0 << "a";
    QTest::newRow("middle") << "2" << 1 << "b";
    QTest::newRow("last") << "x" << 3 << "d";
    QTest::newRow("case-sensitive") << "X" << -1 << "";
    QTest::newRow("missing") << "3" << -1 << "";
    QTest::newRow("empty id") << "" << -1 << "";
}

void TestCatalogInfo::findArticle()
{
    QFETCH(QString, id);
    QFETCH(int, position);
    QFETCH(QString, title);

    const CatalogInfo catalog = catalogOf({"1|a|0", "2|b|0", "1|c|0", "x|d|0"});
    // Neither a position in this catalog nor -1, so the check below proves that the position is
    // written on a miss as well.
    int found = 42;
    // The catalog is const, so this uses the const look-up. The pointer has to lead to the song
    // inside the list, not to a copy, which the address check below confirms.
    const ArticleInfo *song = catalog.findArticle(id, &found);
    QCOMPARE(found, position);
    QCOMPARE(song ? song->Title : QString(), title);
    if (song)
        QCOMPARE(song, &catalog.articles.at(position));
    // The position argument may be left out.
    QCOMPARE(catalog.findArticle(id) != nullptr, position >= 0);
}

void TestCatalogInfo::findArticleWritesOwnCopy()
{
    const CatalogInfo original = catalogOf({"1|a|0", "2|b|0"});
    CatalogInfo copy = original;
    // The look-up on a non-const catalog returns a song that can be changed. The change must reach
    // this catalog alone, even if both shared their list data until now.
    ArticleInfo *song = copy.findArticle(QStringLiteral("2"));
    QVERIFY(song);
    song->Title = QStringLiteral("changed");
    QCOMPARE(copy.articles.at(1).Title, QStringLiteral("changed"));
    QCOMPARE(original.articles.at(1).Title, QStringLiteral("b"));
}

void TestCatalogInfo::simplify()
{
    CatalogInfo catalog = catalogOf({" 1 |  a  b |0"});
    catalog.Id = QStringLiteral(" 7\n");
    catalog.Url = QStringLiteral("\thttp://127.0.0.1/x ");
    catalog.Title = QStringLiteral(" My   list ");
    catalog.simplify();
    QCOMPARE(catalog.Id, QStringLiteral("7"));
    QCOMPARE(catalog.Url, QStringLiteral("http://127.0.0.1/x"));
    QCOMPARE(catalog.Title, QStringLiteral("My list"));
    // The songs are simplified along with the header, their Ids included.
    QCOMPARE(rowsOf(catalog), QStringList{"1|a b|0"});
}

void TestCatalogInfo::jsonRoundTrip()
{
    CatalogInfo catalog = catalogOf({"1|a|0", "2|b|1"});
    catalog.setUrl(QStringLiteral("http://127.0.0.1/album_detail/55"));
    catalog.Title = QStringLiteral("Album");
    // ArtCount is independent of the songs in the list: it stays 300 although there are two of
    // them.
    catalog.ArtCount = 300;
    catalog.Descend = true;
    catalog.articles[1].NotListen = true;
    catalog.articles[1].AudioExt = QStringLiteral("m4a");
    // Comes last because it copies Url and Title into the songs and numbers them by Descend. The
    // two songs get the indexes 1 and 0 and the track count 2.
    catalog.renumber();

    QJsonObject object;
    // A key of the caller, which save() has to leave alone.
    object.insert("TaskType", 2);
    catalog.save(object);
    QCOMPARE(object.value("ArtCount").toInt(), 300);
    QCOMPARE(object.value("TaskType").toInt(), 2);
    QCOMPARE(object.value("articles").toArray().size(), 2);
    QCOMPARE(object.value("articles").toArray().at(1).toObject().value("TrackCount").toInt(), 2);

    CatalogInfo loaded;
    loaded.load(QJsonDocument::fromJson(QJsonDocument(object).toJson()).object());
    QCOMPARE(loaded.ArtCount, 300);
    QVERIFY(loaded.Descend);
    QCOMPARE(loaded.Id, QStringLiteral("55"));
    QCOMPARE(loaded.articles.at(0).TrackCount, 2);
    // The single checks above name the field that went wrong; this one covers the rest, including
    // the NotListen and AudioExt of the second song.
    QVERIFY(loaded == catalog);
}

// Values of the wrong type fall back to the defaults: a total given as text or as 3.5 is 0, not
// 300 or 3, and an object in place of the array gives no songs.
void TestCatalogInfo::loadMistyped_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("songs");

    QTest::newRow("empty") << QByteArray("{}") << 0 << 0;
    QTest::newRow("total as text") << QByteArray(R"({"ArtCount":"300"})") << 0 << 0;
    QTest::newRow("fractional total") << QByteArray(R"({"ArtCount":3.5})") << 0 << 0;
    QTest::newRow("songs not an array") << QByteArray(R"({"articles":{"Id":"1"}})") << 0 << 0;
    // An array element makes a song whatever its type, so the number, the text and null count too
    // and the list has four entries.
    QTest::newRow("song elements of any kind")
        << QByteArray(R"({"ArtCount":2,"articles":[1,"x",null,{"Id":"1"}]})") << 2 << 4;
}

void TestCatalogInfo::loadMistyped()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    QFETCH(int, songs);
    CatalogInfo catalog;
    catalog.load(QJsonDocument::fromJson(json).object());
    QCOMPARE(catalog.ArtCount, count);
    QCOMPARE(catalog.articles.size(), songs);
    QVERIFY(!catalog.Descend);
    QCOMPARE(catalog.Title, QString());
}

void TestCatalogInfo::loadAppends()
{
    CatalogInfo catalog = catalogOf({"1|a|0"});
    // load() does not clear the list first, so a caller who wants just the loaded songs has to
    // start with an empty catalog.
    catalog.load(QJsonDocument::fromJson(R"({"articles":[{"Id":"1","Title":"b"}]})").object());
    // Loading does not look songs up: the duplicate is kept.
    QCOMPARE(rowsOf(catalog), (QStringList{"1|a|0", "1|b|0"}));
}

void TestCatalogInfo::assign()
{
    CatalogInfo source = catalogOf({"1|a|0", "2|b|1"});
    source.Id = QStringLiteral("9");
    source.ArtCount = 12;
    // The target has a song and a title that the source lacks. Both must be gone afterwards, which
    // is where assign() differs from mergeFrom().
    CatalogInfo target = catalogOf({"7|z|0"});
    target.Title = QStringLiteral("old");
    target.assign(source);
    QVERIFY(target == source);
    // Changing the source later must not show in the target, so the songs may not be shared
    // between them.
    source.articles[0].Title = QStringLiteral("changed");
    QCOMPARE(target.articles[0].Title, QStringLiteral("a"));
}

QTEST_APPLESS_MAIN(TestCatalogInfo)
#include "tst_cataloginfo.moc"
