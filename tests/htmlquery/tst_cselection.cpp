/*
 * Parses small HTML snippets, runs selectors on them and compares the found nodes, written as a
 * list of ids and node names, with the expected list. Further tests cover the text of nodes,
 * queries from several roots, null nodes, the states of a document and the reference counts that
 * selectors share through CObject. A selection holds plain node pointers into the tree of its
 * document, so the tests keep the document alive while they use the selection. A query on an
 * unparsed document throws a C string, a bad selector a std::string, and the handlers differ
 * accordingly.
 */
#include "cbinaryselector.h"
#include "cdocument.h"
#include "cnode.h"
#include "cobject.h"
#include "cref.h"
#include "cselection.h"
#include "cunaryselector.h"
#include "nodedump.h"

#include <QtTest>

#include <climits>
#include <string>

namespace {

const char kList[] = "<ul id=u><li id=l1>one</li><li id=l2>two</li><li id=l3>three</li>"
                     "<li id=l4>four</li><li id=l5>five</li></ul>";
const char kTypes[] = "<div id=d><span id=s1></span><p id=p1>a</p><span id=s2></span>"
                      "<p id=p2>b</p><p id=p3>c</p></div>";
// One em against two b elements: only the em is alone in its type, and none of the three is an
// only child.
const char kOnlyType[] = "<div id=d><em id=e></em><b id=b1></b><b id=b2>x</b></div>";
// Loose text stands between h and b, and a comment between b and c. The sibling rows expect both
// to be skipped, so b follows h directly and c follows b.
const char kSiblings[] = "<section id=s><p id=a>x</p><h2 id=h>t</h2>text<p id=b>y</p>"
                         "<!--c--><p id=c>z</p></section>";
// The two blanks in the first class and the tab in the title test how words are split; the empty
// data-v tests that an attribute without a value still counts as present.
const char kAttributes[] = "<a id=a1 lang=\"en-gb\" class=\"x  y\" href=\"http://h/x.pdf\" data-v=\"\"></a>"
                           "<a id=a2 lang=\"en\" class=\"xy\" href=\"/page.html\"></a>"
                           "<a id=a3 lang=\"fr\" title=\"hello\tworld\"></a>";
const char kText[] = "<div id=d1>Hello <b>World</b></div><div id=d2>say hello</div>"
                     "<div id=d3><span>HELLO</span></div>";
// The blank between the comment and the p becomes a node of its own, listed as #ws in the expected
// results.
const char kAnyNode[] = "<div id=d>a<!--c--> <p>b</p></div>";
const char kEmpty[] = "<div id=e1></div><div id=e2><!--c--></div><div id=e3> </div>"
                      "<div id=e4>x</div><div id=e5><i></i></div>";
const char kNested[] = "<div id=o><div id=i><span id=s>t</span></div></div><div id=z></div>";
const char kUnknown[] = "<foo id=f1></foo><bar id=b1></bar><div id=d></div>";
const char kTitles[] = "<div class=name_out id=first>A</div><span class='x name_out' id=second>B</span>";

// Reports its own destruction through a counter owned by the test, which must outlive the object.
class Counted : public CObject
{
public:
    explicit Counted(int *destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }

private:
    int *m_destroyed;
};

} // namespace

class TestCSelection : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void selectsFromSeveralRoots();
    void wholeText_data();
    void wholeText();
    void directText_data();
    void directText();
    void nullNode();
    void documentText();
    void documentStates();
    void referenceCounting();
    void negativeReferenceCountIsReported();
};

void TestCSelection::matches_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QByteArray>("expected");

    // The selector doubles as the row name, so rows that run the same selector on different HTML,
    // such as div, share a name.
    auto row = [](const char *html, const char *selector, const char *expected) {
        QTest::newRow(selector) << QByteArray(html) << QByteArray(selector) << QByteArray(expected);
    };

    row(kList, "li:nth-child(2n+1)", "l1 l3 l5");
    // n counts up from 0 and only positions from 1 on exist: -n+2 gives 2, 1, 0 and so on, which
    // leaves the first two items.
    row(kList, "li:nth-child(-n+2)", "l1 l2");
    // The first value, -1 for n = 0, is no position; from n = 1 on the formula gives 1, 3, 5.
    row(kList, "li:nth-child(2n-1)", "l1 l3 l5");
    row(kList, "li:nth-child(odd)", "l1 l3 l5");
    row(kList, "li:nth-child(ODD)", "l1 l3 l5");
    row(kList, "li:nth-child(even)", "l2 l4");
    row(kList, "li:nth-child(n)", "l1 l2 l3 l4 l5");
    // The snippet has no html, head or body; the HTML parser adds them, and html itself counts as
    // a first child.
    row(kList, ":nth-child(n)", "html head body u l1 l2 l3 l4 l5");
    row(kList, "li:nth-child(3)", "l3");
    row(kList, "li:nth-child(0)", "");
    row(kList, "li:nth-child(-2n+5)", "l1 l3 l5");
    row(kList, "li:nth-child(3n+2)", "l2 l5");
    row(kList, "li:nth-child(-n+0)", "");
    // Only n = 0 gives a position in the list. The next value, 2147483648, no longer fits a 32-bit
    // int and must not wrap round to a false match.
    row(kList, "li:nth-child(2147483647n+1)", "l1");
    row(kList, "li:nth-child(-2147483648n+1)", "l1");
    row(kList, "li:nth-child(-2147483648n-2147483648)", "");
    // Item 1 needs n = 1 + 2147483648 = 2147483649, which is more than a 32-bit int holds, yet all
    // five items have to match.
    row(kList, "li:nth-child(1n-2147483648)", "l1 l2 l3 l4 l5");
    row(kList, "li:nth-last-child(2)", "l4");
    row(kList, "li:nth-last-child(odd)", "l1 l3 l5");
    row(kList, "li:first-child", "l1");
    row(kList, "li:last-child", "l5");
    row(kList, "li:only-child", "");
    row(kList, "ul:only-child", "u");
    row(kList, "ul > li:nth-child(2) + li", "l3");
    row(kList, "li ~ li", "l2 l3 l4 l5");
    row(kList, "#l2 ~ li", "l3 l4 l5");
    row(kList, "#l2 + li", "l3");
    row(kList, "li:not(:first-child):not(:last-child)", "l2 l3 l4");

    row(kTypes, "p:first-of-type", "p1");
    // The first child of the div is a span, so no p qualifies, although p1 is the first of its
    // type.
    row(kTypes, "p:first-child", "");
    row(kTypes, "p:last-of-type", "p3");
    row(kTypes, "span:last-of-type", "s2");
    row(kTypes, "p:nth-of-type(2)", "p2");
    row(kTypes, "p:nth-last-of-type(1)", "p3");
    // Positions are counted per type: s2 is the second span and p2 the second p, though they are
    // the third and fourth children.
    row(kTypes, "#d > :nth-of-type(2)", "s2 p2");
    row(kTypes, "#d > :only-of-type", "");
    row(kTypes, "#d > :last-child", "p3");
    row(kTypes, "span:empty", "s1 s2");

    row(kOnlyType, "#d > :only-of-type", "e");
    row(kOnlyType, "#d > :only-child", "");

    row(kSiblings, "h2 + p", "b");
    row(kSiblings, "h2 ~ p", "b c");
    row(kSiblings, "p + p", "c");
    row(kSiblings, "p ~ p", "b c");
    // The star stands for h and then for b; a has no sibling before it.
    row(kSiblings, "* + p", "b c");
    row(kSiblings, "section > p", "a b c");
    row(kSiblings, "h2 + h2", "");

    row(kAttributes, "[lang]", "a1 a2 a3");
    row(kAttributes, "[lang=en]", "a2");
    // Accepts the value itself or the value followed by a hyphen, hence both en and en-gb.
    row(kAttributes, "[lang|=en]", "a1 a2");
    row(kAttributes, "a[lang^='en-']", "a1");
    row(kAttributes, "[lang^=en]", "a1 a2");
    row(kAttributes, "[href$='.pdf']", "a1");
    row(kAttributes, "[href*=page]", "a2");
    row(kAttributes, "[class~=y]", "a1");
    row(kAttributes, "[class~=x]", "a1");
    row(kAttributes, ".xy", "a2");
    row(kAttributes, ".x", "a1");
    // The operand is compared with single words, and no word contains a blank.
    row(kAttributes, "[class~='x y']", "");
    row(kAttributes, "[class='x  y']", "a1");
    row(kAttributes, "[title~=world]", "a3");
    row(kAttributes, "[title~=hello]", "a3");
    // Attribute names in a selector are matched with their case, and the tree holds id in lower
    // case.
    row(kAttributes, "[ID]", "");
    row(kAttributes, "[id]", "a1 a2 a3");
    row(kAttributes, "[lang=EN]", "");
    row(kAttributes, "[data-v]", "a1");
    row(kAttributes, "[data-v='']", "a1");
    // An empty operand is a prefix, suffix and part of each value, so these three rows find all
    // elements that have the attribute. No word is empty, so the ~= row after them finds none.
    row(kAttributes, "[lang^='']", "a1 a2 a3");
    row(kAttributes, "[lang$='']", "a1 a2 a3");
    row(kAttributes, "[lang*='']", "a1 a2 a3");
    row(kAttributes, "[class~='']", "");
    row(kAttributes, "#a2", "a2");
    row(kAttributes, "a#a2.xy[lang=en]", "a2");
    row(kAttributes, "a#a2.x", "");

    // Case is ignored here, and text of descendants counts: d3 matches through its span. The
    // containsown row loses d3 because that looks at the direct text only.
    row(kText, "div:contains(Hello)", "d1 d2 d3");
    row(kText, "div:containsown(hello)", "d1 d2");
    // The match runs across the element border, from the text of the div into the b.
    row(kText, "div:contains('hello world')", "d1");
    row(kText, ":containsown(world)", "b");
    // Text nodes can match too, so the text inside b is listed after b itself.
    row(kText, ":contains(world)", "html body d1 b 'World'");
    row(kText, "div:contains('')", "d1 d2 d3");
    row(kText, "div:contains(bye)", "");

    // The star matches each kind of node, including text, comments and white space, not just
    // elements.
    row(kAnyNode, "#d *", "'a' #comment #ws p 'b'");
    row(kAnyNode, "#d > *", "'a' #comment #ws p");
    row(kAnyNode, "div", "d");
    row(kAnyNode, "p > *", "'b'");

    // Comments and white space do not count as content; text (e4) and child elements (e5) do.
    row(kEmpty, "div:empty", "e1 e2 e3");
    row(kEmpty, ":empty", "head e1 e2 e3 i");

    row(kNested, "div:has(span)", "o i");
    // Only the direct parent of the span matches, while the has row also finds the outer div.
    row(kNested, "div:haschild(span)", "i");
    row(kNested, "div:not(#o)", "i z");
    // Whatever is not a div passes, so the text node is found along with the span.
    row(kNested, "body :not(div)", "s 't'");
    row(kNested, ":not(*)", "");
    // Results follow the order of the tree, not that of the group: #o comes first although it is
    // written last.
    row(kNested, "#s, #o", "o s");
    row(kNested, "span, div", "o i s z");
    row(kNested, "div > span", "s");
    row(kNested, "body > div", "o z");
    row(kNested, "html > body", "body");
    // The star also matches the document node, which is the parent of html.
    row(kNested, "* > html", "html");
    row(kNested, "div div span", "s");
    row(kNested, "div div div", "");
    row(kNested, "div:has(:containsown(t))", "o i");
    // The outer div matches because its child i contains the text through the span. With
    // containsown only the span qualifies, so just i is left.
    row(kNested, "div:haschild(:contains(t))", "o i");
    row(kNested, "div:haschild(:containsown(t))", "i");
    row(kNested, ":has(#s) > #i", "i");
    row(kNested, "div:has(#none)", "");

    // Neither foo nor bar is an HTML tag. The expected result has both, so unknown tag names are
    // not told apart.
    row(kUnknown, "foo", "f1 b1");
    row(kUnknown, "FOO", "f1 b1");
    row(kUnknown, "div", "d");

    row(kTitles, ".name_out", "first second");
    // The mark after the name does not fail the query; the div is found as if it were not there.
    row(kTitles, "div!", "first");
}

void TestCSelection::matches()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, selector);
    QFETCH(QByteArray, expected);

    CDocument document;
    document.parseHtml(html.toStdString());
    try {
        const CSelection found = document.select(selector.toStdString());
        QCOMPARE(QByteArray::fromStdString(selectionNames(found)), expected);
    } catch (const std::string &error) {
        QFAIL(("unexpected parse error: " + error).c_str());
    }
}

void TestCSelection::selectsFromSeveralRoots()
{
    CDocument document;
    document.parseHtml(kNested);
    const CSelection divs = document.select("div");
    QCOMPARE(selectionNames(divs), std::string("o i z"));
    // The subtree of #i lies inside that of #o: each node comes once, in
    // order of first discovery.
    QCOMPARE(selectionNames(divs.select("span")), std::string("s"));
    // The roots themselves are tested as well, not just the nodes below them.
    QCOMPARE(selectionNames(divs.select("div")), std::string("o i z"));
    QCOMPARE(selectionNames(divs.select("*")), std::string("o i s 't' z"));

    // The roots are now z, i, o. The subtree of i is listed before o is reached, so o adds only
    // itself.
    const CSelection reversed(std::vector<GumboNode *>(divs.nodes().rbegin(), divs.nodes().rend()));
    QCOMPARE(selectionNames(reversed.select("*")), std::string("z i s 't' o"));
    QCOMPARE(selectionNames(CSelection().select("*")), std::string());
}

void TestCSelection::wholeText_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("text");

    // The line end comes from the closing of the p, not from the source, which has none.
    QTest::newRow("p ends with CR LF") << QByteArray("<div id=t>a<p>b</p>c</div>") << QByteArray("ab\r\nc");
    // Text made up only of white space adds nothing, not even a blank between x and y.
    QTest::newRow("white space between elements") << QByteArray("<div id=t> <span>x</span>\n <span>y</span> </div>")
                                                  << QByteArray("xy");
    QTest::newRow("comment") << QByteArray("<div id=t>a<!--c-->b</div>") << QByteArray("ab");
    // The second p closes the first, and the end of the div closes the second, so each one adds
    // its line end.
    QTest::newRow("implied p ends") << QByteArray("<div id=t><p>a<p>b</div>") << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty p") << QByteArray("<p id=t></p>") << QByteArray("\r\n");
    QTest::newRow("entities") << QByteArray("<div id=t>&amp;&lt;</div>") << QByteArray("&<");
    QTest::newRow("template") << QByteArray("<div id=t>x<template>hidden</template>y</div>") << QByteArray("xy");
    QTest::newRow("utf-8") << QByteArray("<div id=t>\xc3\x9c\xe9\x9f\xb3</div>") << QByteArray("\xc3\x9c\xe9\x9f\xb3");
    // None of the 50 elements is closed in the source. Their letters come in order from the
    // outside in, and the p inside the innermost adds the line end.
    QTest::newRow("deep") << QByteArray("<div id=t>") + QByteArray("<b>a").repeated(50) + QByteArray("<p>z")
                          << QByteArray("a").repeated(50) + QByteArray("z\r\n");
}

void TestCSelection::wholeText()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, text);

    CDocument document;
    document.parseHtml(html.toStdString());
    const CSelection found = document.select("#t");
    // Exactly one match is required before the node at index 0 is read; otherwise a failed query
    // would look like a wrong text.
    QCOMPARE(found.count(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(found.getNode(0).allText()), text);
}

void TestCSelection::directText_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("text children only") << QByteArray("<div id=t>a<b>b</b>c</div>") << QByteArray("ac");
    QTest::newRow("white space is not text") << QByteArray("<div id=t> <b>b</b> </div>") << QByteArray();
    // The line end that allText adds for a p is absent here.
    QTest::newRow("p adds nothing") << QByteArray("<p id=t>a<i>b</i></p>") << QByteArray("a");
}

void TestCSelection::directText()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, text);

    CDocument document;
    document.parseHtml(html.toStdString());
    const CSelection found = document.select("#t");
    QCOMPARE(found.count(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(found.getNode(0).directText()), text);

    // A text node has no text children of its own.
    const CSelection texts = document.select("#t > *");
    // The star also returns the text children of t, which is how a text node gets into the
    // selection.
    for (size_t i = 0; i < texts.count(); ++i) {
        if (texts.getNode(i).gumboNode()->type == GUMBO_NODE_TEXT)
            QCOMPARE(texts.getNode(i).directText(), std::string());
    }
}

void TestCSelection::nullNode()
{
    CDocument document;
    document.parseHtml(kTitles);
    const CSelection found = document.select(".name_out");
    QCOMPARE(found.count(), size_t(2));
    QCOMPARE(found.getNode(0).allText(), std::string("A"));
    // Two nodes were found, so 2 is the first index past the end. It gives a null node, whose text
    // and attributes read as empty strings.
    QVERIFY(found.getNode(2).isNull());
    QCOMPARE(found.getNode(2).allText(), std::string());
    // The largest size_t value checks that a huge index is refused too and does not wrap round to
    // a valid one.
    QCOMPARE(found.getNode(size_t(-1)).directText(), std::string());
    QCOMPARE(found.getNode(2).attribute("id"), std::string());
}

void TestCSelection::documentText()
{
    CDocument document;
    document.parseHtml("<title>T</title><p>a</p>b");
    // The query starts at the document node, above html. The title text comes first, with no line
    // end after it, since only the p adds one.
    QCOMPARE(CNode(document.output()->document).allText(), std::string("Ta\r\nb"));
    QCOMPARE(document.select("html").getNode(0).allText(), std::string("Ta\r\nb"));
}

void TestCSelection::documentStates()
{
    CDocument document;
    QVERIFY(!document.isParsed());
    try {
        document.select("div");
        QFAIL("no exception");
    } catch (const char *error) {
        QCOMPARE(QByteArray(error), QByteArray("document not initialized"));
    }

    document.parseHtml(kNested);
    QCOMPARE(document.select("#s").count(), size_t(1));
    // A new parse replaces the old tree.
    document.parseHtml("<i id=n>x</i>");
    QCOMPARE(document.select("#s").count(), size_t(0));
    QCOMPARE(document.select("#n").count(), size_t(1));

    document.parseHtml(std::string());
    // Even empty input yields a tree, made of the three elements that the HTML parser adds by
    // itself.
    QCOMPARE(selectionNames(document.select("*")), std::string("html head body"));

    // Parse errors reach the caller of a document query unchanged.
    try {
        document.select("div >");
        QFAIL("no exception");
    } catch (const std::string &error) {
        // The text is five characters long, so position 5 is its end, where the right-hand
        // selector was expected.
        QCOMPARE(error, std::string("expected selector, found EOF instead at:5"));
    }
}

void TestCSelection::referenceCounting()
{
    int destroyed = 0;
    Counted *object = new Counted(&destroyed);
    // A new object starts with one reference, which belongs to its creator and has to be dropped
    // by it.
    QCOMPARE(object->referenceCount(), 1);
    object->addReference();
    QCOMPARE(object->referenceCount(), 2);
    object->dropReference();
    QCOMPARE(destroyed, 0);
    QCOMPARE(object->referenceCount(), 1);
    {
        // share() adds a reference instead of taking over the one of the test: 1 + 1 for shared +
        // 1 for its copy makes 3. Leaving the block drops two.
        CRef<Counted> shared = CRef<Counted>::share(object);
        CRef<Counted> copy = shared;
        QCOMPARE(object->referenceCount(), 3);
    }
    QCOMPARE(object->referenceCount(), 1);
    // This drop takes the count to 0 and destroys the object, so the pointer must not be used
    // after it.
    object->dropReference();
    QCOMPARE(destroyed, 1);

    // A combining selector holds one reference on its operands.
    CSelector *any = new CSelector(CSelector::AnyNode);
    CSelector *element = CSelector::elementName(GUMBO_TAG_DIV);
    auto *both = new CBinarySelector(CBinarySelector::Intersection, any, element);
    auto *negation = new CUnarySelector(both, CUnarySelector::Not);
    QCOMPARE(any->referenceCount(), 2);
    QCOMPARE(both->referenceCount(), 2);
    // The negation still holds both, so it survives this drop. Dropping the negation then releases
    // the whole chain, which leaves any and element with just the reference of the test.
    both->dropReference();
    negation->dropReference();
    QCOMPARE(any->referenceCount(), 1);
    any->dropReference();
    element->dropReference();
}

void TestCSelection::negativeReferenceCountIsReported()
{
    // Counting past the largest value wraps to a negative count, which the
    // next drop reports instead of destroying the object.
    int destroyed = 0;
    Counted *object = new Counted(&destroyed);
    // Starts from the count 1 of a new object and adds INT_MAX - 1, which lands exactly on
    // INT_MAX.
    for (long long i = 1; i < INT_MAX; ++i)
        object->addReference();
    QCOMPARE(object->referenceCount(), INT_MAX);
    object->addReference();
    QVERIFY(object->referenceCount() < 0);
    try {
        object->dropReference();
        QFAIL("no exception");
    } catch (const char *error) {
        QCOMPARE(QByteArray(error), QByteArray("something wrong, reference count is negative"));
    }
    QCOMPARE(destroyed, 0);
    // With a negative count a drop only throws, so the object is deleted directly. Going through
    // the base pointer also shows that the virtual destructor reaches Counted, which raises the
    // counter.
    delete static_cast<CObject *>(object);
    QCOMPARE(destroyed, 1);
}

// Runs the slots without creating an application object, as no test here needs an event loop.
QTEST_APPLESS_MAIN(TestCSelection)
#include "tst_cselection.moc"
