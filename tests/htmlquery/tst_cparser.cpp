/*
 * Runs the selector parser over tables of valid, invalid and very deep selectors and checks the
 * resulting tree, the stop position or the error text. A slot ending in _data fills the rows, and
 * Qt then calls the slot of the same name once per row, which fetches the columns by name. Parse
 * failures arrive as thrown std::string values. Parsed trees are held in CRef, so they are let go
 * on each way out of a test.
 */
#include "cparser.h"
#include "cref.h"
#include "selectorcases.h"
#include "selectordump.h"

#include <QtTest>

#include <string>

class TestCParser : public QObject
{
    Q_OBJECT

private slots:
    void parsesValidSelectors_data();
    void parsesValidSelectors();
    void refusesInvalidSelectors_data();
    void refusesInvalidSelectors();
    void readsHexEscapesAsBytes();
    void limitsNesting_data();
    void limitsNesting();
    void releasesPartialTreesOnError();
};

// Copies by length, so a zero byte inside a selector survives; a constructor given only the
// pointer would stop there.
static std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TestCParser::parsesValidSelectors_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<int>("end");
    for (const ValidSelectorCase &c : kValidSelectors)
        QTest::newRow(printableSelector(c.selector).c_str()) << QByteArray(c.selector) << QByteArray(c.tree) << c.end;
}

void TestCParser::parsesValidSelectors()
{
    QFETCH(QByteArray, selector);
    QFETCH(QByteArray, tree);
    QFETCH(int, end);

    CParser parser(toStd(selector));
    try {
        CRef<CSelector> parsed(parser.parseSelectorGroup());
        QCOMPARE(QByteArray::fromStdString(dumpSelector(parsed.get())), tree);
        // The CRef above must be the only owner of the root; a higher count would keep the tree
        // alive after the test.
        QCOMPARE(parsed->referenceCount(), 1);
    } catch (const std::string &error) {
        QFAIL(("unexpected parse error: " + error).c_str());
    }
    // Reached only after a successful parse, since QFAIL returns. It pins how far the parser has
    // read, which the tree alone does not show.
    QCOMPARE(parser.position(), static_cast<size_t>(end));
}

void TestCParser::refusesInvalidSelectors_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QByteArray>("error");
    for (const InvalidSelectorCase &c : kInvalidSelectors)
        QTest::newRow(printableSelector(c.selector).c_str()) << QByteArray(c.selector) << QByteArray(c.error);
}

void TestCParser::refusesInvalidSelectors()
{
    QFETCH(QByteArray, selector);
    QFETCH(QByteArray, error);

    CParser parser(toStd(selector));
    try {
        CRef<CSelector> parsed(parser.parseSelectorGroup());
        QFAIL(("parsed as " + dumpSelector(parsed.get())).c_str());
    } catch (const std::string &thrown) {
        QCOMPARE(QByteArray::fromStdString(thrown), error);
    }
}

void TestCParser::readsHexEscapesAsBytes()
{
    // A zero byte and a byte above 0x7f come through unchanged.
    const std::string text = "[t='\\00\\e4x']";
    CRef<CSelector> parsed = CParser::compile(text);
    auto attr = dynamic_cast<CAttributeSelector *>(parsed.get());
    QVERIFY(attr);
    // The explicit length 3 keeps the leading zero byte in the expected string. Each escape ends
    // at the first character that is no hex digit: \00 at the next backslash, \e4 at the x.
    QCOMPARE(attr->value(), std::string("\0\xe4x", 3));
}

void TestCParser::limitsNesting_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QByteArray>("error"); // empty: must parse

    // A level costs six characters, five to open and one to close, and the inner name one more:
    // two levels give :not(:not(a)), 13 characters.
    auto nots = [](int levels) {
        return QByteArray(":not(").repeated(levels) + "a" + QByteArray(")").repeated(levels);
    };
    auto chain = [](int parts) { return "a" + QByteArray(" a").repeated(parts - 1); };

    // The tree of n nested :not() is n + 1 deep.
    QTest::newRow("255 nested not") << nots(CParser::MaxDepth - 1) << QByteArray();
    // Refused once the outermost level is closed, at the end of the text.
    QTest::newRow("256 nested not") << nots(CParser::MaxDepth)
                                    << QByteArray("selector nested too deeply at:")
                    + QByteArray::number(CParser::MaxDepth * 6 + 1);
    // Refused on entering the level beyond the limit, before recursing on.
    QTest::newRow("100000 nested not") << nots(100000)
                                       << QByteArray("selector nested too deeply at:")
                    + QByteArray::number((CParser::MaxDepth + 1) * 5);
    QTest::newRow("256 descendants") << chain(CParser::MaxDepth) << QByteArray();
    // With a limit of 256 this is 257 names and 256 blanks, so the expected position 2 * 257 - 1 =
    // 513 is the end of the text.
    QTest::newRow("257 descendants") << chain(CParser::MaxDepth + 1)
                                     << QByteArray("selector nested too deeply at:")
                    + QByteArray::number(2 * (CParser::MaxDepth + 1) - 1);
    // Nothing is nested in the text, yet each further class counts towards the depth. The error is
    // expected after 257 parts of two characters, at 514, long before the end.
    QTest::newRow("long compound") << ".a" + QByteArray(".a").repeated(100000)
                                   << QByteArray("selector nested too deeply at:")
                    + QByteArray::number(2 * (CParser::MaxDepth + 1));
    // Commas add depth in the same way: 257 names and 256 commas put the error at 513.
    QTest::newRow("long group") << "a" + QByteArray(",a").repeated(100000)
                                << QByteArray("selector nested too deeply at:")
                    + QByteArray::number(2 * (CParser::MaxDepth + 1) - 1);
}

void TestCParser::limitsNesting()
{
    QFETCH(QByteArray, selector);
    QFETCH(QByteArray, error);

    try {
        CRef<CSelector> parsed = CParser::compile(toStd(selector));
        // A row that expects an error fails here if the text parses. A row that expects none fails
        // in the handler, where the thrown text is compared with an empty one.
        QVERIFY2(error.isEmpty(), "parsed although too deep");
    } catch (const std::string &thrown) {
        QCOMPARE(QByteArray::fromStdString(thrown), error);
    }
}

void TestCParser::releasesPartialTreesOnError()
{
    // Under the leak checker of the sanitizer build this shows that the
    // pieces built before the error are released.
    const char *texts[] = {"div.a#b > p:not(.x, [y", "a b c d e f :nth-child(2n+", ":has(:not(a), b c ~ d) ["};
    // The texts break off at different points: in an attribute selector inside :not(), in an nth
    // formula after six names, and in an attribute selector after a complete :has().
    for (const char *text : texts) {
        bool thrown = false;
        try {
            CParser::compile(text);
        } catch (const std::string &) {
            thrown = true;
        }
        QVERIFY2(thrown, text);
    }
}

QTEST_APPLESS_MAIN(TestCParser)
#include "tst_cparser.moc"
