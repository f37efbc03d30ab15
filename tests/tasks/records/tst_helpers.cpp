/*
 * Checks three small helpers against an answer got independently: an id index against a plain
 * walk, a whitespace simplifier against QString::simplified, and a JSON integer reader against
 * listed values. QtTest runs each test slot once for every row its _data slot adds. The index is
 * built on a vector that the test goes on growing, and addLast() takes no argument, so the vector
 * must outlive the index and each append must be followed by that call before the next lookup.
 */
#include "articleidindex.h"
#include "jsonnumbers.h"
#include "textsimplify.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

namespace {

QVector<ArticleInfo> songsWithIds(const QStringList &ids)
{
    QVector<ArticleInfo> songs;
    for (const QString &id : ids) {
        ArticleInfo a;
        a.Id = id;
        songs.append(a);
    }
    return songs;
}

// The reference for the index: the first match wins, -1 means absent, and an empty id is compared
// like any other.
int linearFind(const QVector<ArticleInfo> &songs, const QString &id)
{
    for (int i = 0; i < songs.size(); ++i) {
        if (songs[i].Id == id)
            return i;
    }
    return -1;
}

} // namespace

class TestTaskHelpers : public QObject
{
    Q_OBJECT

private slots:
    void indexFind_data();
    void indexFind();
    void indexFollowsAppends_data();
    void indexFollowsAppends();
    void simplifyText_data();
    void simplifyText();
    void jsonInt32_data();
    void jsonInt32();
};

void TestTaskHelpers::indexFind_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("position");

    // "1" stands at 0 and 2, so a lookup that gave the last match would return 2 and fail the
    // first row.
    const QStringList ids{"1", "2", "1", "", "abc"};
    QTest::newRow("first of duplicates") << ids << "1" << 0;
    QTest::newRow("unique") << ids << "2" << 1;
    QTest::newRow("empty id") << ids << "" << 3;
    QTest::newRow("case-sensitive") << ids << "ABC" << -1;
    QTest::newRow("missing") << ids << "7" << -1;
    QTest::newRow("empty list") << QStringList{} << "1" << -1;
}

void TestTaskHelpers::indexFind()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, id);
    QFETCH(int, position);
    const QVector<ArticleInfo> songs = songsWithIds(ids);
    const ArticleIdIndex index(songs);
    QCOMPARE(index.find(id), position);
}

void TestTaskHelpers::indexFollowsAppends_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("idRange");

    QTest::newRow("from empty, many growths") << 0 << 3000 << 1000000;
    QTest::newRow("large start") << 5000 << 500 << 1000000;
    // Only 400 ids exist here and each miss appends a new one, so at least 500 of the 900 lookups
    // must hit.
    QTest::newRow("dense ids with duplicates") << 300 << 900 << 400;
}

void TestTaskHelpers::indexFollowsAppends()
{
    QFETCH(int, initial);
    QFETCH(int, appended);
    QFETCH(int, idRange);

    // The fixed seed gives the same ids on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    QVector<ArticleInfo> songs;
    for (int i = 0; i < initial; ++i) {
        songs.append(ArticleInfo());
        songs.last().Id = QString::number(random.bounded(idRange));
    }
    ArticleIdIndex index(songs);
    for (int i = 0; i < appended; ++i) {
        const QString id = QString::number(random.bounded(idRange));
        const int found = index.find(id);
        QCOMPARE(found, linearFind(songs, id));
        // Only absent ids are appended, so duplicates can come only from the initial fill, and a
        // new id must be found at the last place at once.
        if (found < 0) {
            songs.append(ArticleInfo());
            songs.last().Id = id;
            index.addLast();
            QCOMPARE(index.find(id), songs.size() - 1);
        }
    }
    // Later growth must not disturb earlier entries: a duplicated id still has to lead to its
    // first position.
    for (int i = 0; i < songs.size(); ++i)
        QCOMPARE(index.find(songs[i].Id), linearFind(songs, songs[i].Id));
}

void TestTaskHelpers::simplifyText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("simple") << "a b c";
    QTest::newRow("single blank") << " ";
    QTest::newRow("leading") << " a";
    QTest::newRow("trailing") << "a ";
    QTest::newRow("double inside") << "a  b";
    QTest::newRow("tab inside") << "a\tb";
    QTest::newRow("line feed only") << "\n";
    QTest::newRow("no-break space") << QString::fromUtf8("a\u00a0b");
    QTest::newRow("ideographic space") << QString::fromUtf8("榜\u3000单");
    QTest::newRow("chinese") << QString::fromUtf8("官方 榜");
    QTest::newRow("mixed") << "\r a \t b\n";
}

void TestTaskHelpers::simplifyText()
{
    QFETCH(QString, text);
    const QString simplified = text.simplified();
    // The predicate must hold exactly when simplifying changes nothing. "a\tb" has one blank only,
    // yet it must give false, because the tab would become a space.
    QCOMPARE(isSimplifiedText(text), simplified == text);
    // The leading :: below reaches the global helper; plain simplifyText would name this slot.
    QString inPlace = text;
    ::simplifyText(inPlace);
    QCOMPARE(inPlace, simplified);
}

void TestTaskHelpers::jsonInt32_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("value");

    QTest::newRow("whole") << QByteArray("42") << 42;
    QTest::newRow("negative") << QByteArray("-42") << -42;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    // 2147483648 does not fit an int, so the smallest value is built from two that do.
    QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
    // A number outside the int range has to give 0, neither wrapped nor clamped to the nearest
    // limit.
    QTest::newRow("above range") << QByteArray("2147483648") << 0;
    QTest::newRow("below range") << QByteArray("-2147483649") << 0;
    QTest::newRow("fraction") << QByteArray("1.5") << 0;
    QTest::newRow("exponent") << QByteArray("2e3") << 2000;
    QTest::newRow("huge") << QByteArray("1e300") << 0;
    QTest::newRow("tiny fraction") << QByteArray("1e-300") << 0;
    QTest::newRow("text") << QByteArray("\"12\"") << 0;
    QTest::newRow("bool") << QByteArray("true") << 0;
    QTest::newRow("null") << QByteArray("null") << 0;
    QTest::newRow("missing") << QByteArray() << 0;
}

void TestTaskHelpers::jsonInt32()
{
    QFETCH(QByteArray, json);
    QFETCH(int, value);
    // An empty json column builds {"v":0,"w":0} and then asks for the key "missing", so the helper
    // gets an undefined value.
    const QJsonObject object =
        QJsonDocument::fromJson("{\"v\":" + (json.isEmpty() ? QByteArray("0,\"w\":0") : json) + "}").object();
    // Many rows expect 0, which a document that failed to parse would give as well; this makes
    // sure the object was really read.
    QVERIFY(!object.isEmpty());
    QCOMPARE(::jsonInt32(object.value(json.isEmpty() ? "missing" : "v")), value);
}

QTEST_APPLESS_MAIN(TestTaskHelpers)
#include "tst_helpers.moc"
