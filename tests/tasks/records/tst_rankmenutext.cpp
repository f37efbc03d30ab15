/*
 * Holds two text passes, one that quotes object keys and one that quotes values, to the exact
 * output of a slower reference, and checks that their work grows in step with the text. The key
 * pass runs first and its result feeds the value pass, which is also tried on the raw text.
 * Hand-picked rows cover the edge cases, random texts cover mixtures of them, and a last test
 * counts the work on long texts of one repeated shape. The expected output is not written down
 * here: the reference decides it.
 */
#include "quotingreference.h"
#include "rankmenutext.h"
#include "siteresponses.h"
#include "testrandom.h"

#include <QtTest>

#include <cstdint>

namespace {

// Builds head, then piece times over, then tail: repeated("a:", 2, "{", "}") gives "{a:a:}".
QString repeated(const QString &piece, int times, const QString &head = QString(), const QString &tail = QString())
{
    QString text = head;
    text.reserve(head.size() + piece.size() * times + tail.size());
    for (int i = 0; i < times; ++i)
        text += piece;
    return text + tail;
}

QString menuOfSize(int groups)
{
    QString text = QStringLiteral("{layout:\"default\",data:[{bangMenu:[");
    for (int g = 0; g < groups; ++g) {
        text += QStringLiteral("{name:\"group %1\",list:[").arg(g);
        for (int i = 0; i < 5; ++i) {
            text += QStringLiteral("{sourceid:%1,name:\"list %1\",intro:a,pic:\"https:\\u002F\\u002Fimg.test\\u002F%1.jpg\"},")
                        .arg(g * 5 + i);
        }
        text += QStringLiteral("{sourceid:g,name:b}]},");
    }
    return text + QStringLiteral("]}],fetch:{},state:{count:0,user:null}}");
}

} // namespace

// Qt Test calls the private slots in order; a slot ending in _data fills the table, and its
// partner then runs once per row, fetching columns by name.
class TestRankMenuText : public QObject
{
    Q_OBJECT

private slots:
    void sameAsReference_data();
    void sameAsReference();
    void randomTextsSameAsReference();
    void workGrowsLinearly_data();
    void workGrowsLinearly();
};

void TestRankMenuText::sameAsReference_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("nested") << "{a:1,b:{c:x}}";
    QTest::newRow("colon in quoted value") << R"({u:"p:q",v:2})";
    QTest::newRow("blanks around colons") << "{ a : 1 ,\tb\t:\r\n2 }";
    QTest::newRow("arrays of objects") << "[{k:1},{k:[2,{m:n}]}]";
    QTest::newRow("already quoted key") << R"({"a":1})";
    QTest::newRow("empty key") << "{:1}";
    QTest::newRow("colon at the start") << ":a,b:1";
    QTest::newRow("no delimiter before the first key") << "a:1,b:2";
    QTest::newRow("no delimiter later") << "{a:1}x:2";
    QTest::newRow("unmatched quote value") << R"({a:"x,b:1})";
    QTest::newRow("colon inside bare value") << "{t:12:30}";
    QTest::newRow("run of colons in a value") << "{a:a:a:a:a:a}";
    QTest::newRow("colon first in a value") << R"({"a"::b})";
    QTest::newRow("colon first after a blank") << R"({"a": :b})";
    QTest::newRow("value ending in a colon") << R"({"a":b:,"c":1})";
    QTest::newRow("empty values") << "{a:,b:}";
    QTest::newRow("empty value before bracket") << "[{a:]}";
    QTest::newRow("value to the end") << "{a:1";
    QTest::newRow("colon at the end") << "{a:";
    QTest::newRow("blanks at the end") << "{a:   ";
    QTest::newRow("key ending in a delimiter") << "{,:1}";
    QTest::newRow("keys of blanks only") << "{ : 1, :2}";
    QTest::newRow("quotes around everything") << R"({"a":"b","c":"d"})";
    QTest::newRow("quote right after the key's colon") << R"({a:"b"c:d})";
    // Three quotes, so the last one has no partner.
    QTest::newRow("lone quotes") << R"(" : " : ")";
    QTest::newRow("quote in a key") << R"({a"b:1})";
    QTest::newRow("multi-byte text") << R"({名:"榜:一",b:2,c:榜})";
    QTest::newRow("menu") << menuOfSize(3);
    // Every comma gains a line break and a tab, so that each key after a comma follows a run of
    // blanks.
    QTest::newRow("menu with line breaks") << menuOfSize(2).replace(QLatin1Char(','), QStringLiteral(",\r\n\t"));
}

void TestRankMenuText::sameAsReference()
{
    QFETCH(QString, text);
    const QString keys = quoteObjectKeys(text);
    // A mismatch ends the test here, so the value pass below starts from text the reference agrees
    // with.
    QCOMPARE(keys, QuotingReference::quoteKeys(text));
    // The value pass on its own input and on texts the key pass did not make.
    QCOMPARE(quoteObjectValues(keys), QuotingReference::quoteValues(keys));
    QCOMPARE(quoteObjectValues(text), QuotingReference::quoteValues(text));
}

void TestRankMenuText::randomTextsSameAsReference()
{
    // Texts made of the characters the passes look at, in every order.
    const QString alphabet = QStringLiteral("{}[]:,\"  \t\r\nab1:\"名");
    // The seed is fixed rather than taken from the clock.
    Random random(2024);
    int changedByKeys = 0;
    int changedByValues = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The length n is drawn once, before the loop; drawing it in the condition would give a
        // new limit at each step. Length 0 is possible, so empty texts may come up too.
        for (int i = 0, n = random.below(40); i < n; ++i)
            text += alphabet.at(random.below(alphabet.size()));
        const QString keys = quoteObjectKeys(text);
        QVERIFY2(keys == QuotingReference::quoteKeys(text), qPrintable(text));
        // Works on the key pass's output, so a failure prints keys, the input that went wrong, and
        // not text.
        const QString values = quoteObjectValues(keys);
        QVERIFY2(values == QuotingReference::quoteValues(keys), qPrintable(keys));
        QVERIFY2(quoteObjectValues(text) == QuotingReference::quoteValues(text), qPrintable(text));
        // The comparison counts as 0 or 1, so this adds one for each text the pass altered.
        changedByKeys += keys != text;
        changedByValues += values != keys;
    }
    // Both passes must have had work to do for the comparison to mean much.
    QVERIFY(changedByKeys > 5000);
    QVERIFY(changedByValues > 5000);
}

void TestRankMenuText::workGrowsLinearly_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");

    // The shapes that made the in-place passes quadratic: every value
    // rescanned to the end, and many insertions into a long text.
    QTest::newRow("colons in one bare value") << "a:" << "{" << "}";
    QTest::newRow("colons without an end") << "a:" << "{" << "";
    QTest::newRow("many short pairs") << "a:1," << "{" << "}";
    QTest::newRow("quoted values") << "k:\"v:w\"," << "{" << "}";
    QTest::newRow("values ending in colons") << "\"a\":b:," << "{" << "}";
    QTest::newRow("blank runs") << "a :    b  ," << "{" << "}";
    QTest::newRow("unmatched quotes") << "a:\"," << "{" << "}";
    QTest::newRow("no delimiters") << "ab:" << "" << "";
}

// Counts steps instead of measuring time, so a busy machine cannot change the outcome. With the
// piece "a:" and both braces the small text has 40002 characters, which allows the key pass 320016
// looks.
void TestRankMenuText::workGrowsLinearly()
{
    QFETCH(QString, piece);
    QFETCH(QString, head);
    QFETCH(QString, tail);

    const int times = 20000;
    const QString small = repeated(piece, times, head, tail);
    const QString large = repeated(piece, times * 2, head, tail);
    qint64 keysSmall = 0, keysLarge = 0, valuesSmall = 0, valuesLarge = 0;
    const QString keyed = RankMenuText::quoteKeys(small, &keysSmall);
    RankMenuText::quoteValues(keyed, &valuesSmall);
    // The inner call finishes first, so keysLarge is set before the value pass starts on the large
    // text.
    RankMenuText::quoteValues(RankMenuText::quoteKeys(large, &keysLarge), &valuesLarge);

    // A bounded number of looks per character, and twice the text costs
    // about twice the work (a quadratic pass would take four times).
    QVERIFY2(keysSmall <= 8 * small.size(), QByteArray::number(keysSmall));
    // Measured against keyed, the text this pass really reads, which is longer than small wherever
    // quotes were added.
    QVERIFY2(valuesSmall <= 8 * keyed.size(), QByteArray::number(valuesSmall));
    // Multiplying first matters: 5 / 2 alone is 2 in whole numbers and would leave no margin. A
    // count of 100000 lets the double text cost 250000, well under the 400000 of a quadratic pass.
    QVERIFY(keysLarge <= keysSmall * 5 / 2);
    QVERIFY(valuesLarge <= valuesSmall * 5 / 2);
}

QTEST_APPLESS_MAIN(TestRankMenuText)
#include "tst_rankmenutext.moc"
