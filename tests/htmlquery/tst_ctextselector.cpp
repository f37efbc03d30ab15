#include "cbinaryselector.h"
#include "cdocument.h"
#include "cnode.h"
#include "cref.h"
#include "cselection.h"
#include "ctextselector.h"
#include "cunaryselector.h"
#include "gumbotree.h"
#include "testrandom.h"
#include "textutil.h"

#include <QtTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Ref = CRef<CSelector>;

// Every place of `needle` in `text`, trying each start in turn.
std::vector<size_t> plainPlaces(const std::string &text, const std::string &needle)
{
    std::vector<size_t> places;
    if (needle.empty())
        return places;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (text.compare(i, needle.size(), needle) == 0)
            places.push_back(i);
    }
    return places;
}

// What a text selector answers, from the node's text taken afresh.
bool plainContains(const GumboNode *node, const std::string &needle, CTextSelector::Scope scope)
{
    const std::string text = scope == CTextSelector::AllText ? CNode::allText(node) : CNode::directText(node);
    return TextUtil::lowerAscii(text).find(needle) != std::string::npos;
}

// Every node of the document, the document node and template contents
// included, in pre-order.
std::vector<const GumboNode *> everyNode(const CDocument &document)
{
    std::vector<const GumboNode *> nodes;
    const GumboNode *top = document.output()->document;
    for (const GumboNode *node = top; node; node = GumboTree::nextInSubtree(top, node, GumboTree::Descend::AllContainers))
        nodes.push_back(node);
    return nodes;
}

std::vector<GumboNode *> matching(const std::vector<GumboNode *> &nodes, const std::function<bool(const GumboNode *)> &test)
{
    std::vector<GumboNode *> found;
    for (GumboNode *node : nodes) {
        if (test(node))
            found.push_back(node);
    }
    return found;
}

QByteArray printable(const std::string &text)
{
    return QByteArray::fromStdString(text).toPercentEncoding(" <>/=!");
}

} // namespace

class TestCTextSelector : public QObject
{
    Q_OBJECT

private slots:
    void findAll_data();
    void findAll();
    void findAllRandom();
    void sameAsTextOfEachNode();
    void deepTree_data();
    void deepTree();
};

void TestCTextSelector::findAll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("needle");

    QTest::newRow("empty needle") << QByteArray("abc") << QByteArray();
    QTest::newRow("empty text") << QByteArray() << QByteArray("a");
    QTest::newRow("needle longer than text") << QByteArray("ab") << QByteArray("abc");
    QTest::newRow("whole text") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("overlapping") << QByteArray("aaaaa") << QByteArray("aa");
    QTest::newRow("border of the needle") << QByteArray("abababcabab") << QByteArray("abab");
    QTest::newRow("restart after a near miss") << QByteArray("aabaabaaab") << QByteArray("aaab");
    QTest::newRow("no place") << QByteArray("abcabd") << QByteArray("abe");
    QTest::newRow("zero bytes") << QByteArray("a\0b\0b\0", 6) << QByteArray("\0b", 2);
    QTest::newRow("high bytes") << QByteArray("\xff\xfe\xff\xfe\xff") << QByteArray("\xfe\xff");
    QTest::newRow("line ends") << QByteArray("a\r\nb\r\n") << QByteArray("\r\n");
}

void TestCTextSelector::findAll()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, needle);

    const std::string t = text.toStdString();
    const std::string n = needle.toStdString();
    const std::vector<size_t> expected = plainPlaces(t, n);
    QCOMPARE(TextUtil::findAll(t, n), expected);
    QCOMPARE(TextUtil::contains(t, n), n.empty() || !expected.empty());
}

void TestCTextSelector::findAllRandom()
{
    // Two or three letters make borders and near misses common.
    Random random(11);
    size_t found = 0;
    for (int round = 0; round < 3000; ++round) {
        const char letters[] = "aab";
        const size_t alphabet = 2 + random.below(2);
        std::string text(random.below(40), 'a');
        for (char &c : text)
            c = letters[random.below(alphabet)];
        std::string needle(1 + random.below(6), 'a');
        for (char &c : needle)
            c = letters[random.below(alphabet)];
        const std::vector<size_t> expected = plainPlaces(text, needle);
        QVERIFY2(TextUtil::findAll(text, needle) == expected, (text + " / " + needle).c_str());
        QCOMPARE(TextUtil::contains(text, needle), !expected.empty());
        found += !expected.empty();
    }
    QVERIFY(found > 1000);
}

void TestCTextSelector::sameAsTextOfEachNode()
{
    // Random pages with text across element ends, "p" elements (whose text
    // ends with CR LF), templates (whose content is no text of theirs),
    // comments, tables and foreign content; the needles are pieces of the
    // page's text, so most of them are found somewhere.
    const char *tokens[] = {"<div>", "</div>", "<p>", "</p>", "<b>", "</b>", "<template>", "</template>", "<!--ab-->",
                            "<table><tr><td>", "<svg>", "</svg>", "<br>", "Ab", "b", "A", "ba", " ", "\n", "&amp;"};
    Random random(7);
    size_t matched = 0;
    size_t missed = 0;
    for (int round = 0; round < 150; ++round) {
        std::string html;
        for (size_t t = 0, n = 4 + random.below(40); t < n; ++t)
            html += tokens[random.below(std::size(tokens))];
        CDocument document;
        document.parseHtml(html);
        const std::vector<const GumboNode *> every = everyNode(document);
        const std::vector<GumboNode *> walked = document.select("*").nodes();
        const std::string whole = TextUtil::lowerAscii(CNode::allText(document.output()->document));

        std::vector<std::string> needles = {"\r\n", "zz", "b\r\n"};
        for (int k = 0; k < 4 && !whole.empty(); ++k) {
            const size_t start = random.below(whole.size());
            needles.push_back(whole.substr(start, 1 + random.below(6)));
        }
        for (const std::string &needle : needles) {
            for (const CTextSelector::Scope scope : {CTextSelector::AllText, CTextSelector::DirectText}) {
                const QByteArray what = printable(html + " / " + needle + (scope ? " / whole" : " / own"));
                const Ref text(new CTextSelector(needle, scope));
                const auto contains = [&](const GumboNode *node) { return plainContains(node, needle, scope); };

                // On its own, asked about every node of the tree.
                for (const GumboNode *node : every)
                    QVERIFY2(text->matchesNode(node) == contains(node), what);

                // In a query, alone and as the operand of the searches that
                // look below, above and at the parent.
                const GumboNode *root = document.output()->root;
                const std::vector<GumboNode *> expected = matching(walked, contains);
                QVERIFY2(CSelection(const_cast<GumboNode *>(root)).select(*text).nodes() == expected, what);
                matched += !expected.empty();
                missed += expected.empty();

                const Ref has(new CUnarySelector(text.get(), CUnarySelector::HasDescendant));
                QVERIFY2(CSelection(const_cast<GumboNode *>(root)).select(*has).nodes() == matching(walked, [&](const GumboNode *node) {
                    if (!GumboTree::isElement(node))
                        return false;
                    for (const GumboNode *d = GumboTree::nextInSubtree(node, node, GumboTree::Descend::AllContainers); d;
                         d = GumboTree::nextInSubtree(node, d, GumboTree::Descend::AllContainers)) {
                        if (contains(d))
                            return true;
                    }
                    return false;
                }),
                         what);

                const Ref any(new CSelector(CSelector::AnyNode));
                const Ref below(new CBinarySelector(CBinarySelector::Descendant, text.get(), any.get(), false));
                QVERIFY2(CSelection(const_cast<GumboNode *>(root)).select(*below).nodes() == matching(walked, [&](const GumboNode *node) {
                    for (const GumboNode *up = node->parent; up; up = up->parent) {
                        if (contains(up))
                            return true;
                    }
                    return false;
                }),
                         what);

                const Ref child(new CBinarySelector(CBinarySelector::Child, text.get(), any.get(), false));
                QVERIFY2(CSelection(const_cast<GumboNode *>(root)).select(*child).nodes() == matching(walked, [&](const GumboNode *node) {
                    return node->parent && contains(node->parent);
                }),
                         what);
            }
        }
        // The selector written as text reads the same way.
        QCOMPARE(document.select(":contains(\"B\")").nodes(), matching(walked, [](const GumboNode *node) {
            return plainContains(node, "b", CTextSelector::AllText);
        }));
    }
    QVERIFY(matched > 500);
    QVERIFY(missed > 100);
}

void TestCTextSelector::deepTree_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<int>("firstX");
    QTest::addColumn<int>("lastXAboveBottom");
    QTest::addColumn<int>("others");

    // A page of nested elements x_0 ... x_N: each of x_0 ... x_{N-1} holds
    // the text "a" and the next x, x_N holds "Needle". The whole text of x_i
    // is "a" N-i times, then "needle". A selector matches the elements x_first
    // ... x_{N-lastXAboveBottom} and `others` nodes that are no x (html,
    // body, text).
    QTest::newRow("every x") << QByteArray(":contains(needle)") << 0 << 0 << 3;
    QTest::newRow("up to the last a") << QByteArray(":contains(aneedle)") << 0 << 1 << 2;
    QTest::newRow("three a's") << QByteArray(":contains(aaa)") << 0 << 3 << 2;
    QTest::newRow("has below") << QByteArray(":has(:contains(aneedle))") << 0 << 2 << 2;
    QTest::newRow("child of a match") << QByteArray(":contains(aneedle) > x") << 0 << 0 << 0;
    QTest::newRow("own text") << QByteArray(":containsown(needle)") << -1 << 0 << 0;
    QTest::newRow("not two a's") << QByteArray("x:not(:contains(aa))") << -2 << 0 << 0;
}

void TestCTextSelector::deepTree()
{
    QFETCH(QByteArray, selector);
    QFETCH(int, firstX);
    QFETCH(int, lastXAboveBottom);
    QFETCH(int, others);

    // Taking each node's text afresh costs the depth times the text: about
    // five billion steps for this page, many minutes. Gathered once per
    // query, it is one walk.
    const int depth = 100000;
    std::string html;
    html.reserve(size_t(depth) * 4 + 16);
    for (int i = 0; i < depth; ++i)
        html += "<x>a";
    html += "<x>Needle";
    CDocument document;
    document.parseHtml(html);
    const std::vector<GumboNode *> xs = document.select("x").nodes();
    QCOMPARE(xs.size(), size_t(depth + 1));

    // Negative firstX counts from the bottom too.
    const size_t first = firstX >= 0 ? size_t(firstX) : size_t(depth + 1 + firstX);
    const size_t last = size_t(depth - lastXAboveBottom);
    const std::vector<GumboNode *> found = document.select(selector.toStdString()).nodes();
    std::vector<GumboNode *> foundXs;
    for (GumboNode *node : found) {
        if (GumboTree::isElement(node) && node->v.element.tag == GUMBO_TAG_UNKNOWN)
            foundXs.push_back(node);
    }
    QCOMPARE(foundXs, std::vector<GumboNode *>(xs.begin() + first, xs.begin() + last + 1));
    QCOMPARE(found.size() - foundXs.size(), size_t(others));
}

QTEST_APPLESS_MAIN(TestCTextSelector)
#include "tst_ctextselector.moc"
