#include "cbinaryselector.h"
#include "cdocument.h"
#include "cmatchscope.h"
#include "cnode.h"
#include "cparser.h"
#include "cref.h"
#include "cselection.h"
#include "cselector.h"
#include "cunaryselector.h"
#include "gumbotree.h"
#include "testrandom.h"

#include <QtTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Matches the elements of one tag, like an element name, and counts every
// time it is asked: the work a query makes its innermost operand do.
class CountingSelector : public CSelector
{
public:
    CountingSelector(GumboTag tag, size_t *calls) : m_tag(tag), m_calls(calls) {}
    bool matchesNode(const GumboNode *node) const override
    {
        ++*m_calls;
        return GumboTree::isElement(node) && node->v.element.tag == m_tag;
    }

private:
    GumboTag m_tag;
    size_t *m_calls;
};

using Ref = CRef<CSelector>;

Ref any()
{
    return Ref(new CSelector(CSelector::AnyNode));
}
Ref unary(CUnarySelector::UnaryKind kind, const Ref &operand)
{
    return Ref(new CUnarySelector(operand.get(), kind));
}
Ref binary(CBinarySelector::BinaryKind kind, const Ref &first, const Ref &second)
{
    return Ref(new CBinarySelector(kind, first.get(), second.get(), false));
}

// Selector shapes over the counted operand c, each with the same selector
// written as text (c standing for "span") to check the results.
struct Shape
{
    const char *text;
    std::function<Ref(const Ref &)> build;
};

const Shape kShapes[] = {
    {":has(:has(span))", [](const Ref &c) { return unary(CUnarySelector::HasDescendant, unary(CUnarySelector::HasDescendant, c)); }},
    {":has(:has(:has(span)))",
     [](const Ref &c) {
         return unary(CUnarySelector::HasDescendant,
                      unary(CUnarySelector::HasDescendant, unary(CUnarySelector::HasDescendant, c)));
     }},
    {":not(span *) *",
     [](const Ref &c) {
         return binary(CBinarySelector::Descendant, unary(CUnarySelector::Not, binary(CBinarySelector::Descendant, c, any())),
                       any());
     }},
    {":not(span ~ *) ~ *",
     [](const Ref &c) {
         return binary(CBinarySelector::Sibling, unary(CUnarySelector::Not, binary(CBinarySelector::Sibling, c, any())),
                       any());
     }},
    {":has(span) *", [](const Ref &c) { return binary(CBinarySelector::Descendant, unary(CUnarySelector::HasDescendant, c), any()); }},
    {":not(:has(span)) *",
     [](const Ref &c) {
         return binary(CBinarySelector::Descendant, unary(CUnarySelector::Not, unary(CUnarySelector::HasDescendant, c)),
                       any());
     }},
};

// Pages where the counted operand is rare: deep nesting under one span, a
// long list after one span, and a mix.
std::string nestedPage(int size)
{
    std::string html = "<span></span><div>";
    for (int i = 0; i < size; ++i)
        html += "<i>";
    return html;
}

std::string flatPage(int size)
{
    std::string html = "<ul><span></span>";
    for (int i = 0; i < size; ++i)
        html += "<li></li>";
    return html;
}

std::string mixedPage(int size)
{
    std::string html = "<span>";
    for (int i = 0; i < size / 4; ++i)
        html += "<p><b></b><b></b><b></b>";
    return html;
}

size_t countNodes(const CDocument &document)
{
    return document.select("*").count();
}

// Element siblings before or after `node`, of its tag only when `ofType`,
// counted along the parent's children.
size_t plainSiblings(const GumboNode *node, bool ofType, bool after)
{
    const GumboVector *siblings = GumboTree::childrenOf(node->parent);
    size_t count = 0;
    bool passed = false;
    for (unsigned int i = 0; i < siblings->length; ++i) {
        const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
        if (sibling == node) {
            passed = true;
            continue;
        }
        if (passed == after && GumboTree::isElement(sibling)
            && (!ofType || sibling->v.element.tag == node->v.element.tag))
            ++count;
    }
    return count;
}

// Items of the long list.
const int kListLength = 200000;

bool isTag(const GumboNode *node, GumboTag tag)
{
    return GumboTree::isElement(node) && node->v.element.tag == tag;
}

// Plain searches, written out without any remembering.
bool plainHas(const GumboNode *node, const std::function<bool(const GumboNode *)> &operand)
{
    if (!GumboTree::isElement(node))
        return false;
    for (const GumboNode *d = GumboTree::nextInSubtree(node, node, GumboTree::Descend::AllContainers); d;
         d = GumboTree::nextInSubtree(node, d, GumboTree::Descend::AllContainers)) {
        if (operand(d))
            return true;
    }
    return false;
}

bool plainAbove(const GumboNode *node, const std::function<bool(const GumboNode *)> &operand)
{
    for (const GumboNode *up = node->parent; up; up = up->parent) {
        if (operand(up))
            return true;
    }
    return false;
}

bool plainEarlier(const GumboNode *node, const std::function<bool(const GumboNode *)> &operand)
{
    if (!node->parent)
        return false;
    const GumboVector *siblings = GumboTree::childrenOf(node->parent);
    for (size_t i = GumboTree::indexInParent(node); i-- > 0;) {
        const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
        if (GumboTree::isElement(sibling) && operand(sibling))
            return true;
    }
    return false;
}

} // namespace

class TestCMatchMemo : public QObject
{
    Q_OBJECT

private slots:
    void workWithinTreeSize_data();
    void workWithinTreeSize();
    void sameAsPlainSearch();
    void selectorOnItsOwn();
    void positionsSameAsCounting();
    void longSiblingList_data();
    void longSiblingList();
    void memoOnlyWhereNeeded_data();
    void memoOnlyWhereNeeded();
};

void TestCMatchMemo::workWithinTreeSize_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("page");

    for (int s = 0; s < int(std::size(kShapes)); ++s) {
        for (int p = 0; p < 3; ++p) {
            const char *pages[] = {"nested", "flat", "mixed"};
            QTest::newRow((std::string(kShapes[s].text) + " / " + pages[p]).c_str()) << s << p;
        }
    }
}

void TestCMatchMemo::workWithinTreeSize()
{
    QFETCH(int, shape);
    QFETCH(int, page);

    // Before, each nested search walked again what the outer one had
    // walked: 400 levels cost tens of millions of operand calls.
    size_t calls[2] = {0, 0};
    size_t nodes[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        const int size = 400 << round;
        const std::string html = page == 0 ? nestedPage(size) : page == 1 ? flatPage(size) : mixedPage(size);
        CDocument document;
        document.parseHtml(html);
        nodes[round] = countNodes(document);

        const Ref counted(new CountingSelector(GUMBO_TAG_SPAN, &calls[round]));
        const Ref selector = kShapes[shape].build(counted);
        const CSelection found = CSelection(document.output()->root).select(*selector);
        // The same results as the selector written as text.
        QCOMPARE(found.nodes(), document.select(kShapes[shape].text).nodes());
    }
    // Each search asks its operand about each node at most once, plus the
    // query's own question per node: a few calls per node, and twice the
    // page costs about twice the calls (not four or eight times).
    QVERIFY2(calls[0] <= 4 * nodes[0], QByteArray::number(qulonglong(calls[0])));
    QVERIFY2(calls[1] <= 4 * nodes[1], QByteArray::number(qulonglong(calls[1])));
    QVERIFY(calls[1] <= calls[0] * 3);
}

void TestCMatchMemo::sameAsPlainSearch()
{
    const char *tags[] = {"div", "p", "b", "i"};
    Random random(5);
    size_t nonEmpty = 0;
    for (int round = 0; round < 300; ++round) {
        std::string html;
        for (size_t t = 0, n = 5 + random.below(40); t < n; ++t) {
            const char *tag = tags[random.below(std::size(tags))];
            html += random.below(3) ? std::string("<") + tag + ">" : std::string("</") + tag + ">";
            if (!random.below(4))
                html += "x";
        }
        CDocument document;
        document.parseHtml(html);
        const std::vector<GumboNode *> all = document.select("*").nodes();

        const auto b = [](const GumboNode *n) { return isTag(n, GUMBO_TAG_B); };
        const auto p = [](const GumboNode *n) { return isTag(n, GUMBO_TAG_P); };
        const auto i = [](const GumboNode *n) { return isTag(n, GUMBO_TAG_I); };
        const auto hasB = [&](const GumboNode *n) { return plainHas(n, b); };
        const auto pAboveB = [&](const GumboNode *n) { return b(n) && plainAbove(n, p); };

        const std::pair<const char *, std::function<bool(const GumboNode *)>> cases[] = {
            {":has(:has(b))", [&](const GumboNode *n) { return plainHas(n, hasB); }},
            {":not(p b) i", [&](const GumboNode *n) { return i(n) && plainAbove(n, [&](auto *a) { return !pAboveB(a); }); }},
            {"b ~ :has(i)", [&](const GumboNode *n) { return plainHas(n, i) && plainEarlier(n, b); }},
            {":has(b ~ i) p", [&](const GumboNode *n) {
                 return p(n) && plainAbove(n, [&](auto *a) {
                     return plainHas(a, [&](auto *d) { return i(d) && plainEarlier(d, b); });
                 });
             }},
            {":not(:has(p)) ~ b", [&](const GumboNode *n) {
                 return b(n) && plainEarlier(n, [&](auto *s) { return !plainHas(s, p); });
             }},
        };
        for (const auto &[selector, matches] : cases) {
            std::vector<GumboNode *> expected;
            for (GumboNode *node : all) {
                if (matches(node))
                    expected.push_back(node);
            }
            QVERIFY2(document.select(selector).nodes() == expected, (html + " / " + selector).c_str());
            nonEmpty += !expected.empty();
        }
    }
    QVERIFY(nonEmpty > 300);
}

void TestCMatchMemo::selectorOnItsOwn()
{
    // A selector asked directly, outside a query, must not carry answers
    // from one tree to the next.
    size_t calls = 0;
    const Ref selector = unary(CUnarySelector::HasDescendant, Ref(new CountingSelector(GUMBO_TAG_SPAN, &calls)));
    for (const char *html : {"<div><span></span></div>", "<div><b></b></div>", "<div><span></span></div>"}) {
        CDocument document;
        document.parseHtml(html);
        const GumboNode *div = document.select("div").getNode(0).gumboNode();
        QCOMPARE(selector->matchesNode(div), std::string(html).find("span") != std::string::npos);
    }
}

void TestCMatchMemo::positionsSameAsCounting()
{
    // Random lists of mixed children (unknown tags all count as one type),
    // each position selector against counting the siblings of every node.
    const char *children[] = {"<li>", "<p>", "<b>", "<x>", "<y>", "text", "<!--c-->", "<br>"};
    struct Position
    {
        const char *selector;
        std::function<bool(size_t before, size_t after, size_t beforeOfType, size_t afterOfType)> matches;
    };
    const Position positions[] = {
        {":nth-child(2n+1)", [](size_t b, size_t, size_t, size_t) { return b % 2 == 0; }},
        {":nth-last-child(3)", [](size_t, size_t a, size_t, size_t) { return a == 2; }},
        {":nth-of-type(2)", [](size_t, size_t, size_t bt, size_t) { return bt == 1; }},
        {":nth-last-of-type(-n+2)", [](size_t, size_t, size_t, size_t at) { return at <= 1; }},
        {":first-child", [](size_t b, size_t, size_t, size_t) { return b == 0; }},
        {":last-of-type", [](size_t, size_t, size_t, size_t at) { return at == 0; }},
        {":only-child", [](size_t b, size_t a, size_t, size_t) { return b == 0 && a == 0; }},
        {":only-of-type", [](size_t, size_t, size_t bt, size_t at) { return bt == 0 && at == 0; }},
    };
    Random random(3);
    size_t matched = 0;
    for (int round = 0; round < 200; ++round) {
        std::string html = "<div>";
        for (size_t t = 0, n = random.below(30); t < n; ++t)
            html += children[random.below(std::size(children))];
        CDocument document;
        document.parseHtml(html);
        std::vector<GumboNode *> all = document.select("*").nodes();
        all.push_back(document.output()->document);
        for (const Position &position : positions) {
            const CRef<CSelector> selector = CParser::compile(position.selector);
            std::vector<GumboNode *> expected;
            for (GumboNode *node : all) {
                const bool matches = GumboTree::isElement(node) && node->parent
                        && position.matches(plainSiblings(node, false, false), plainSiblings(node, false, true),
                                            plainSiblings(node, true, false), plainSiblings(node, true, true));
                // Asked on its own, outside a query, too.
                QVERIFY2(selector->matchesNode(node) == matches, (html + " / " + position.selector).c_str());
                if (matches && node->type == GUMBO_NODE_ELEMENT && node != document.output()->document)
                    expected.push_back(node);
            }
            QVERIFY2(document.select(position.selector).nodes() == expected, (html + " / " + position.selector).c_str());
            matched += expected.size() > 3;
        }
    }
    QVERIFY(matched > 500);
}

void TestCMatchMemo::longSiblingList_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<int>("every");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");

    // A list of N items, item i holding the text i: a selector matches
    // `count` items (0 standing for all that follow), from item `first`
    // on, every `every` items; the last item is N-1.
    const int n = kListLength;
    QTest::newRow("odd") << QByteArray("li:nth-child(2n+1)") << 2 << 0 << 0;
    QTest::newRow("every third from the end") << QByteArray("li:nth-last-child(3n)") << 3 << (n - 3) % 3 << 0;
    QTest::newRow("last of type") << QByteArray("li:last-of-type") << 1 << n - 1 << 1;
    QTest::newRow("second of type") << QByteArray("li:nth-of-type(2)") << 1 << 1 << 1;
    QTest::newRow("last two") << QByteArray("li:nth-last-of-type(-n+2)") << 1 << n - 2 << 2;
    QTest::newRow("none alone") << QByteArray("li:only-child, li:only-of-type") << 1 << 0 << -1;
    QTest::newRow("not first") << QByteArray("li:not(:first-child)") << 1 << 1 << 0;
}

void TestCMatchMemo::longSiblingList()
{
    QFETCH(QByteArray, selector);
    QFETCH(int, every);
    QFETCH(int, first);
    QFETCH(int, count);

    // Counting the siblings of each item afresh costs the square of the
    // list: twenty billion steps here, well over a minute. Counted once per
    // list, it is one pass.
    const int n = kListLength;
    std::string html = "<ul>";
    for (int i = 0; i < n; ++i)
        html += "<li>" + std::to_string(i);
    CDocument document;
    document.parseHtml(html);

    std::vector<std::string> expected;
    for (int i = first; count >= 0 && i < n && (count == 0 || int(expected.size()) < count); i += every)
        expected.push_back(std::to_string(i));
    const CSelection found = document.select(selector.toStdString());
    std::vector<std::string> texts;
    for (size_t i = 0; i < found.count(); ++i)
        texts.push_back(found.getNode(i).allText());
    QCOMPARE(texts.size(), expected.size());
    QVERIFY(texts == expected);
}

namespace {

// A small catalog page: singer blocks of a head and a list of songs.
std::string catalogPage()
{
    std::string html = "<div id=top><h1 class=name_out>Catalog</h1></div><div id=main>";
    for (int k = 0; k < 30; ++k) {
        const std::string n = std::to_string(k);
        html += "<div class=singer id=s" + n + "><div class=head><h2 class=name_out>Singer " + n
                + "</h2><p>About " + n + "</p></div><ul>";
        for (int i = 0; i < 10; ++i) {
            const std::string id = std::to_string(k * 10 + i);
            html += "<li data-id=" + id + "><span>" + std::to_string(i + 1) + "</span><a href=/song/" + id
                    + ">Song " + id + "</a></li>";
        }
        html += "</ul></div>";
    }
    return html + "</div>";
}

} // namespace

void TestCMatchMemo::memoOnlyWhereNeeded_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<int>("matches");
    QTest::addColumn<bool>("needsMemo");

    const QByteArray catalog = QByteArray::fromStdString(catalogPage());
    // Tags, classes, ids, attributes and combinators walk the tree and
    // build nothing; so do searches tried once per node on small subtrees
    // and positions in short lists.
    QTest::newRow("descendant chain") << catalog << QByteArray("div ul li a") << 300 << false;
    QTest::newRow("classes and ids") << catalog << QByteArray("#main .singer .name_out") << 30 << false;
    QTest::newRow("attributes") << catalog << QByteArray("li[data-id] > a[href^='/song/']") << 300 << false;
    QTest::newRow("siblings") << catalog << QByteArray("h2 + p, div.head ~ ul") << 60 << false;
    QTest::newRow("chain with a failing start") << catalog << QByteArray("table div ul > li a") << 0 << false;
    QTest::newRow("positions in short lists") << catalog << QByteArray("li:nth-child(2n+1) > a") << 150 << false;
    QTest::newRow("has on small subtrees") << catalog << QByteArray("li:has(a)") << 300 << false;
    QTest::newRow("text of small subtrees") << catalog << QByteArray("a:contains('song 12')") << 11 << false;
    QTest::newRow("own text") << catalog << QByteArray("span:containsown('1')") << 60 << false;
    // A search inside the operand of another one, tried on the ancestors
    // of many nodes, remembers its answers.
    QTest::newRow("has in a chain") << catalog << QByteArray("div:has(h2) li > a") << 300 << true;
    QTest::newRow("negated chain on the parent") << catalog << QByteArray(":not(ul li) > a") << 0 << false;
    QTest::newRow("negated chain above") << catalog << QByteArray(":not(div ul) li a") << 300 << true;
    // Walks longer than a direct walk goes.
    QTest::newRow("deep page") << QByteArray("<x>").repeated(3000) << QByteArray("body x") << 3000 << true;
    QTest::newRow("long list") << "<ul>" + QByteArray("<li>a").repeated(1000) << QByteArray("li:nth-child(2n+1)")
                               << 500 << true;
    QTest::newRow("long sibling chain") << "<ul><b></b>" + QByteArray("<li>a").repeated(1000)
                                        << QByteArray("b ~ li ~ li") << 999 << true;
    // html, body, the main block, the singer's block, list, item and link,
    // and the link's text node.
    QTest::newRow("big text") << catalog << QByteArray(":contains('song 299')") << 8 << true;
}

void TestCMatchMemo::memoOnlyWhereNeeded()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, selector);
    QFETCH(int, matches);
    QFETCH(bool, needsMemo);

    CDocument document;
    document.parseHtml(html.toStdString());
    const size_t before = CMatchScope::memosBuilt();
    const CSelection found = document.select(selector.toStdString());
    const size_t built = CMatchScope::memosBuilt() - before;
    QCOMPARE(found.count(), size_t(matches));
    // One query builds one memo at most.
    QCOMPARE(built, size_t(needsMemo ? 1 : 0));
}

QTEST_APPLESS_MAIN(TestCMatchMemo)
#include "tst_cmatchmemo.moc"
