/*
 * Pins down how ArticleInfo turns its fields into a file path, takes the extension from an audio
 * URL, merges another record into itself, and goes to JSON and back. Tests with many cases read
 * them from a table built by the matching "_data" slot. The merge, simplify and JSON tests start
 * from filledArticle(), a record without empty fields, so that a value lost or kept by mistake
 * shows up in the comparison.
 */
#include "articleinfo.h"
#include "utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// All twelve fields get a value that differs from the default. A field added to the record needs
// one here too, or the round trip cannot notice that it was not saved.
ArticleInfo filledArticle()
{
    ArticleInfo a;
    a.CatalogUrl = QStringLiteral("https://site.test/playlist_detail/7");
    a.CatalogTitle = QStringLiteral("Mix");
    a.Index = 4;
    a.TrackCount = 12;
    a.Id = QStringLiteral("123");
    a.Url = QStringLiteral("https://site.test/play_detail/123");
    a.Title = QStringLiteral("Rain");
    a.Singer = QStringLiteral("Ann");
    a.Album = QStringLiteral("Weather");
    a.NotListen = true;
    a.AudioUrl = QStringLiteral("https://cdn.site.test/a/b.m4a");
    a.AudioExt = QStringLiteral("m4a");
    return a;
}

} // namespace

class TestArticleInfo : public QObject
{
    Q_OBJECT

private slots:
    void relativeFilePath_data();
    void relativeFilePath();
    void songKnownByItsIdAloneIsNamedAfterIt();
    void audioFilePath_data();
    void audioFilePath();
    void setAudioUrl_data();
    void setAudioUrl();
    void mergeFrom_data();
    void mergeFrom();
    void simplify();
    void jsonRoundTrip();
    void saveKeepsOtherKeys();
    void loadMistyped_data();
    void loadMistyped();
};

// The pattern is singer, separator, singer, "-", title, ".", extension. A part is cleaned before
// use: blanks are simplified, characters a file name may not hold are dropped, not replaced. "mp3"
// stands in when no extension is left.
void TestArticleInfo::relativeFilePath_data()
{
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain, default ext") << "Ann" << "Rain" << "" << "Ann\\Ann-Rain.mp3";
    QTest::newRow("known ext") << "Ann" << "Rain" << "m4a" << "Ann\\Ann-Rain.m4a";
    QTest::newRow("blanks simplified, bad chars dropped")
        << " Ann  Lee " << "a/b?" << "" << "Ann Lee\\Ann Lee-ab.mp3";
    QTest::newRow("no singer: save folder itself") << "" << "Rain" << "" << "-Rain.mp3";
    QTest::newRow("dots-only singer gives no folder") << "..." << "Rain" << "" << "-Rain.mp3";
    QTest::newRow("trailing title dots dropped") << "Ann" << "Rain..." << "" << "Ann\\Ann-Rain.mp3";
    // Names may contain what looks like a QString::arg() placeholder. Filling a pattern one
    // argument after the other would replace the "%2" of the singer with the title.
    QTest::newRow("percent placeholders stay") << "A%2" << "x%1y" << "" << "A%2\\A%2-x%1y.mp3";
    QTest::newRow("all empty") << "" << "" << "" << "-.mp3";
    // Used as a folder, ".." would lead out of the save folder, so it gives no folder at all.
    QTest::newRow("parent-folder singer") << ".." << "x" << "" << "-x.mp3";
    // Without its separators a\..\b is the harmless single name "a..b"; dots inside a name stay.
    QTest::newRow("singer with separators") << "a\\..\\b" << "t" << "" << "a..b\\a..b-t.mp3";
    QTest::newRow("ext with separators") << "Ann" << "Rain" << "m\\..\\x" << "Ann\\Ann-Rain.m..x";
    QTest::newRow("ext of bad chars only") << "Ann" << "Rain" << ":/" << "Ann\\Ann-Rain.mp3";
}

void TestArticleInfo::relativeFilePath()
{
    QFETCH(QString, singer);
    QFETCH(QString, title);
    QFETCH(QString, ext);
    // QFETCH makes a local copy, so the separators can be replaced in it below.
    QFETCH(QString, expected);
    ArticleInfo a;
    a.Singer = singer;
    a.Title = title;
    a.AudioExt = ext;
    // Written with a backslash, the separator joinPath uses on Windows.
    expected.replace(QLatin1Char('\\'), pathJoinSeparator());
    QCOMPARE(a.relativeFilePath(), expected);
    // The record itself is not changed by asking for its path.
    QCOMPARE(a.Singer, singer);
    // An empty extension stays empty, even though the path was built with "mp3".
    QCOMPARE(a.AudioExt, ext);
}

void TestArticleInfo::songKnownByItsIdAloneIsNamedAfterIt()
{
    // A song page given on its own whose names are not known: "<id>.<ext>",
    // never "-<id>.<ext>" (a name command-line tools read as an option).
    ArticleInfo a;
    a.Id = QStringLiteral("100000007");
    QCOMPARE(a.relativeFilePath(), QStringLiteral("100000007.mp3"));
    a.AudioExt = QStringLiteral("m4a");
    QCOMPARE(a.relativeFilePath(), QStringLiteral("100000007.m4a"));
    // An id is outside input like a name: no separators get through.
    a.Id = QStringLiteral("../x");
    // Dropping the slash leaves "..x"; the leading dots go as well, which gives "x".
    QCOMPARE(a.relativeFilePath(), QStringLiteral("x.m4a"));
    // Once the names are known they name the file, as for any song.
    a.Id = QStringLiteral("100000007");
    a.Singer = QStringLiteral("Ann");
    a.Title = QStringLiteral("Rain");
    QCOMPARE(a.relativeFilePath(), QStringLiteral("Ann") + pathJoinSeparator() + QStringLiteral("Ann-Rain.m4a"));
}

// The path is the save folder joined with relativeFilePath(). Slashes at the end of the folder do
// not double the separator, and an empty folder gives a path that starts with one.
void TestArticleInfo::audioFilePath_data()
{
    QTest::addColumn<QString>("saveFolder");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "/tmp/Music" << "Ann" << "/tmp/Music/Ann/Ann-Rain.mp3";
    QTest::newRow("trailing slashes") << "/tmp/Music//" << "Ann" << "/tmp/Music/Ann/Ann-Rain.mp3";
    QTest::newRow("no singer") << "/tmp/Music" << "" << "/tmp/Music/-Rain.mp3";
    QTest::newRow("empty save folder") << "" << "Ann" << "/Ann/Ann-Rain.mp3";
}

void TestArticleInfo::audioFilePath()
{
    QFETCH(QString, saveFolder);
    QFETCH(QString, singer);
    QFETCH(QString, expected);
    ArticleInfo a;
    a.Singer = singer;
    a.Title = QStringLiteral("Rain");
    // The table uses "/" throughout, so the expected path is converted to the separators of the
    // platform.
    QCOMPARE(a.audioFilePath(saveFolder), QDir::toNativeSeparators(expected));
}

// The extension comes from the last segment of the URL's path alone. Where that gives none, "mp3"
// is used.
void TestArticleInfo::setAudioUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ext");

    QTest::newRow("m4a, query ignored") << "http://127.0.0.1/a/b/c.m4a?x=1.mp3" << "m4a";
    QTest::newRow("fragment ignored") << "http://127.0.0.1/c.flac#x.mp3" << "flac";
    QTest::newRow("no dot") << "http://127.0.0.1/a/b/c" << "mp3";
    QTest::newRow("dot in folder only") << "http://127.0.0.1/a.b/c" << "mp3";
    // A dot at the very start belongs to the name and does not begin an extension.
    QTest::newRow("hidden-style name") << "http://127.0.0.1/a/.m4a" << "mp3";
    // The name is decoded before the dot is looked for: "b%2Eaac" is "b.aac".
    QTest::newRow("encoded name") << "http://127.0.0.1/a/b%2Eaac" << "aac";
    QTest::newRow("trailing slash") << "http://127.0.0.1/a/b.m4a/" << "mp3";
    QTest::newRow("empty") << "" << "mp3";
    // Decoded, the suffix is a single space, which counts as no extension.
    QTest::newRow("blank suffix") << "http://127.0.0.1/a/b.%20" << "mp3";
}

void TestArticleInfo::setAudioUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, ext);
    ArticleInfo a;
    // A previous extension shows that the default is really assigned and not just what an empty
    // field falls back to.
    a.AudioExt = QStringLiteral("old");
    a.setAudioUrl(url);
    QCOMPARE(a.AudioUrl, url);
    QCOMPARE(a.AudioExt, ext);
}

// An empty text or a number of 0 or less in the other record means "not known" and keeps the own
// value; other values replace it. NotListen has no such unknown state, so it is taken over in both
// directions.
void TestArticleInfo::mergeFrom_data()
{
    QTest::addColumn<QString>("otherTitle");
    QTest::addColumn<int>("otherIndex");
    QTest::addColumn<int>("otherTrackCount");
    QTest::addColumn<bool>("otherNotListen");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("trackCount");

    // The own record is filledArticle(): Title "Rain", Index 4, TrackCount
    // 12, NotListen true.
    QTest::newRow("empty other keeps, NotListen taken") << "" << 0 << 0 << false << "Rain" << 4 << 12;
    QTest::newRow("negative numbers ignored") << "" << -3 << -1 << true << "Rain" << 4 << 12;
    QTest::newRow("values taken") << "Snow" << 9 << 30 << false << "Snow" << 9 << 30;
    // Emptiness decides, not blankness: a title of one space replaces "Rain". The count of 0 keeps
    // the 12.
    QTest::newRow("blank title is not empty") << " " << 1 << 0 << true << " " << 1 << 12;
    QTest::newRow("smaller count taken") << "" << 0 << 5 << true << "Rain" << 4 << 5;
}

void TestArticleInfo::mergeFrom()
{
    QFETCH(QString, otherTitle);
    QFETCH(int, otherIndex);
    QFETCH(int, otherTrackCount);
    QFETCH(bool, otherNotListen);
    QFETCH(QString, title);
    QFETCH(int, index);
    QFETCH(int, trackCount);

    ArticleInfo own = filledArticle();
    ArticleInfo other;
    other.Title = otherTitle;
    other.Index = otherIndex;
    other.TrackCount = otherTrackCount;
    other.NotListen = otherNotListen;
    own.mergeFrom(other);

    // Built from the same record, so the fields the other one leaves empty, such as Id, Singer and
    // AudioUrl, are checked for being kept as well.
    ArticleInfo expected = filledArticle();
    expected.Title = title;
    expected.Index = index;
    expected.TrackCount = trackCount;
    expected.NotListen = otherNotListen;
    QCOMPARE(own, expected);
}

void TestArticleInfo::simplify()
{
    ArticleInfo a = filledArticle();
    // Runs of white space inside the text become one space, and those at both ends go.
    a.Title = QStringLiteral("  Rain \t in\n Spain ");
    a.Singer = QStringLiteral(" Ann ");
    a.AudioExt = QStringLiteral(" m4a\n");
    a.CatalogTitle = QStringLiteral("\tMix ");
    a.simplify();
    QCOMPARE(a.Title, QStringLiteral("Rain in Spain"));
    QCOMPARE(a.Singer, QStringLiteral("Ann"));
    QCOMPARE(a.AudioExt, QStringLiteral("m4a"));
    QCOMPARE(a.CatalogTitle, QStringLiteral("Mix"));
    QCOMPARE(a.Index, 4);
    QCOMPARE(a.TrackCount, 12);
    QVERIFY(a.NotListen);
}

void TestArticleInfo::jsonRoundTrip()
{
    const ArticleInfo a = filledArticle();
    QJsonObject object;
    a.save(object);
    // One key per field: the object was empty before, so a field that is not saved makes the count
    // drop.
    QCOMPARE(object.size(), 12);
    QCOMPARE(object.value("Index").toInt(), 4);
    QCOMPARE(object.value("TrackCount").toInt(), 12);
    // The type matters: loadMistyped() expects a number in this place to load as false.
    QVERIFY(object.value("NotListen").isBool());
    QCOMPARE(object.value("CatalogTitle").toString(), QStringLiteral("Mix"));

    // Through text, as the task cache stores it.
    const QByteArray text = QJsonDocument(object).toJson();
    ArticleInfo loaded;
    loaded.load(QJsonDocument::fromJson(text).object());
    QCOMPARE(loaded, a);

    // Every field takes part in the comparison the cache relies on.
    ArticleInfo other = loaded;
    other.TrackCount = 13;
    QVERIFY(other != a);
}

void TestArticleInfo::saveKeepsOtherKeys()
{
    QJsonObject object;
    // A caller may keep its own keys in the same object. save() has to add to it and overwrite
    // just the keys of the record.
    object.insert("TaskState", 3);
    object.insert("Title", "replaced");
    filledArticle().save(object);
    QCOMPARE(object.value("TaskState").toInt(), 3);
    QCOMPARE(object.value("Title").toString(), QStringLiteral("Rain"));
}

// A value of the wrong JSON type is not converted but loads as the default: the text "5" gives 0,
// and so does a number that is fractional or too large for int. A negative index is a valid int
// and loads as it is.
void TestArticleInfo::loadMistyped_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("notListen");

    QTest::newRow("empty object") << QByteArray("{}") << 0 << 0 << "" << false;
    QTest::newRow("wrong types")
        << QByteArray(R"({"Index":"5","TrackCount":"9","Title":12,"NotListen":1})") << 0 << 0 << "" << false;
    QTest::newRow("fractional index") << QByteArray(R"({"Index":2.5,"TrackCount":3.5})") << 0 << 0 << "" << false;
    QTest::newRow("huge index") << QByteArray(R"({"Index":1e12,"TrackCount":1e12})") << 0 << 0 << "" << false;
    QTest::newRow("negative index") << QByteArray(R"({"Index":-2})") << -2 << 0 << "" << false;
    // A cache written before the count was kept: the count is unknown.
    QTest::newRow("older cache without count")
        << QByteArray(R"({"Index":3,"Title":"T","NotListen":false})") << 3 << 0 << "T" << false;
    QTest::newRow("good values")
        << QByteArray(R"({"Index":7,"TrackCount":20,"Title":"T","NotListen":true})") << 7 << 20 << "T" << true;
}

void TestArticleInfo::loadMistyped()
{
    QFETCH(QByteArray, json);
    QFETCH(int, index);
    QFETCH(int, trackCount);
    QFETCH(QString, title);
    QFETCH(bool, notListen);

    ArticleInfo a = filledArticle(); // every field is overwritten
    a.load(QJsonDocument::fromJson(json).object());
    QCOMPARE(a.Index, index);
    QCOMPARE(a.TrackCount, trackCount);
    QCOMPARE(a.Title, title);
    QCOMPARE(a.NotListen, notListen);
    // The key is missing in all the rows, so the "Ann" of the filled record must have been
    // cleared, not kept.
    QCOMPARE(a.Singer, QString());
    QCOMPARE(a.AudioExt, QString());
}

// Runs without any application object; nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestArticleInfo)
#include "tst_articleinfo.moc"
