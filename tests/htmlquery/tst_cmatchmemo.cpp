#include "cbinaryselector.h"
#include "cdocument.h"
#include "cnode.h"
#include "cref.h"
#include "cselection.h"
#include "cselector.h"
#include "cunaryselector.h"
#include "gumbotree.h"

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

// Small deterministic generator (splitmix64).
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    size_t below(size_t bound) { return bound ? static_cast<size_t>(next() % bound) : 0; }

private:
    std::uint64_t m_state;
};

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

QTEST_APPLESS_MAIN(TestCMatchMemo)
#include "tst_cmatchmemo.moc"
