/*
 * Feeds cut, damaged, random and very large input to the selector parser, the HTML parser and the
 * query engine. The early tests take text from a corpus or from token lists and pass it to
 * exercise(), which parses it, runs it on a document and returns an empty string or a description
 * of what went wrong. A refused selector is a good outcome there, provided the exception text has
 * a known form. The later tests use pages whose match counts follow from arithmetic, or compare
 * the engine's node list with a plain search written here. Random tests start from fixed numbers,
 * and several count their outcomes so that a run that exercised almost nothing fails.
 */
#include "cdocument.h"
#include "cnode.h"
#include "cparser.h"
#include "cref.h"
#include "cselection.h"
#include "gumbotree.h"
#include "selectorcases.h"
#include "testrandom.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// checkError() compares these for equality with the exception text up to its position suffix, so a
// message reworded or added in the parser must be changed here too. Texts that start with
// "unsupported op:" are let through by prefix instead.
const char *const kMessages[] = {
    "expected selector, found EOF instead",
    "expected identifier, found EOF instead",
    "expected identifier, found invalid char",
    "expected name, found EOF instead",
    "invalid escape sequence",
    "escaped line ending outside string",
    "invalid hex digit",
    "expected string, found EOF instead",
    "unexpected end of line in string",
    "EOF in string",
    "expected id selector (#id), found invalid char",
    "expected class selector (.class), found invalid char",
    "expected attribute selector ([attribute]), found invalid char",
    "unexpected EOF in attribute selector",
    "expected equality operator, found invalid char",
    "unsupported regex",
    "expected pseudoclass selector (:pseudoclass), found invalid char",
    "expected '(' but didn't find it",
    "expected ')' but didn't find it",
    "expected 'odd' or 'even', invalid found",
    "unexpected EOF while attempting to parse expression of form an+b",
    "unexpected character while attempting to parse expression of form an+b",
    "expected integer, but didn't find it.",
    "integer out of range",
    "selector nested too deeply",
};

// Whole selectors are mixed with halves such as "[id" and ":not(", so that joined tokens open
// things that nothing closes. 2147483647 is the largest signed 32-bit integer and 2147483648 the
// first beyond it, which puts both sides of that limit into an+b arguments.
const char *const kSelectorTokens[] = {
    "div", "p", "li", "a", "*", "#", "#x", ".", ".a", ".name_out", "[", "]", "[id", "=", "~=", "|=", "^=",
    "$=", "*=", "!=", "#=", "'", "\"", "'v'", "\"v\"", "(", ")", ":", ":not(", ":has(", ":haschild(",
    ":contains(", ":containsown(", ":nth-child(", ":nth-last-of-type(", ":first-child", ":empty",
    ":only-of-type", ":matches(", ":bogus", "n", "N", "2n", "-n", "+", "-", "odd", "even", "0", "7",
    "2147483647", "2147483648", "99999999999999999999", "\\", "\\4", "\\41", "\\410", "\\00", "\\\n",
    "\n", "\r", "\f", "\t", " ", "  ", ",", ">", "~", "/*", "*/", "/**/", "-", "_", "\xe4\xb8\xad", "\x80",
    "", // a zero byte, see token()
};

// Some entries are parts of a tag: "<span", " id='v'" and ">" in a row make one element, while
// "<span" before anything else swallows what follows into the tag.
const char *const kHtmlTokens[] = {
    "<div>", "</div>", "<div class='a name_out'>", "<p>", "</p>", "<li id=x>", "<ul>", "</ul>", "<a lang=en-gb>",
    "</a>", "text", "Hello", " ", "\n", "<!--c-->", "<![CDATA[x]]>", "<template>", "</template>", "<table>",
    "<tr>", "<td>", "</table>", "<svg><p>", "</svg>", "<b>", "<i>", "</b>", "</i>", "&amp;", "&#0;", "<",
    ">", "<span", " id='v'", "<br/>", "<select><option>", "<script>x<y</script>", "<html>", "<body>",
    "<h2>", "\xff\xfe", "", // a zero byte
};

// A std::string built from a C string stops at the first zero byte, so a zero can only be an entry
// of its own, not part of a longer token.
std::string token(const char *text)
{
    // The one token made of a zero byte comes through as an empty C string.
    return *text ? std::string(text) : std::string(1, '\0');
}

// Empty when `error` is an exception text the parser may throw for `text`.
std::string checkError(const std::string &text, const std::string &error)
{
    // Searches from the end, so a message that itself contains " at:" is still split at the
    // position: "invalid hex digit at:5" gives the message "invalid hex digit" and the digits "5".
    const size_t at = error.rfind(" at:");
    if (at == std::string::npos)
        return "no position in: " + error;
    const std::string digits = error.substr(at + 4);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return "bad position in: " + error;
    // The length is tested first because std::stoull throws on a number too large for it, while 12
    // digits always fit. Such a throw would leave exercise() too, since this runs inside one of
    // its catch blocks and the sibling handlers do not cover that. A position equal to the text's
    // size is allowed: it means the end of the text.
    if (digits.size() > 12 || std::stoull(digits) > text.size())
        return "position beyond the text in: " + error;
    const std::string message = error.substr(0, at);
    // rfind with start 0 can only match at the very beginning, so this is a prefix test; whatever
    // follows the prefix is not checked.
    if (message.rfind("unsupported op:", 0) == 0)
        return {};
    for (const char *known : kMessages) {
        if (message == known)
            return {};
    }
    return "unknown message: " + message;
}

// Pre-order rank of every node below the root element.
std::unordered_map<const GumboNode *, size_t> preorderRanks(const CDocument &document)
{
    // The walk has to enter the same containers as a query does, because exercise() reports a
    // result without a rank as outside the tree. The root itself gets rank 0.
    std::unordered_map<const GumboNode *, size_t> ranks;
    const GumboNode *root = document.output()->root;
    size_t rank = 0;
    for (const GumboNode *node = root; node;
         node = GumboTree::nextInSubtree(root, node, GumboTree::Descend::Elements))
        ranks[node] = rank++;
    return ranks;
}

// Parses `text`, queries `document` with it and checks what came out.
// Returns empty on success; sets `parsed` when the text was a selector.
std::string exercise(const CDocument &document, const std::string &text, bool *parsed = nullptr)
{
    // Cleared before anything can return or throw, so each failing path leaves it false without
    // further care.
    if (parsed)
        *parsed = false;
    try {
        // The parser is run by itself first, since its final position can only be asked of the
        // parser object. Only an upper bound is checked, so text left over after the selector is
        // no failure here.
        CParser parser(text);
        CRef<CSelector> selector(parser.parseSelectorGroup());
        if (!selector)
            return "no selector";
        if (parser.position() > text.size())
            return "position beyond the text";
        // Queries with the text rather than with the selector parsed above, so that the document's
        // own way from text to nodes is exercised as well.
        const CSelection found = document.select(text);
        const auto ranks = preorderRanks(document);
        size_t previous = 0;
        for (size_t i = 0; i < found.count(); ++i) {
            const auto it = ranks.find(found.getNode(i).gumboNode());
            if (it == ranks.end())
                return "result outside the tree";
            // Ranks must rise strictly: 3, 5, 5 fails as a repeat and 3, 5, 4 as out of order. The
            // first result is exempt because the root's rank 0 would equal the initial value of
            // `previous`.
            if (i > 0 && it->second <= previous)
                return "result not in document order or repeated";
            previous = it->second;
            // The text is thrown away; gathering it for each result is only meant to bring out a
            // crash or an exception.
            found.getNode(i).allText();
        }
        if (parsed)
            *parsed = true;
        return {};
    } catch (const std::string &error) {
        // A thrown std::string is how a selector is refused, so it passes when checkError()
        // accepts its wording and position. A thrown C string or any other type always counts as a
        // failure.
        return checkError(text, error);
    } catch (const char *error) {
        return std::string("state error: ") + error;
    } catch (...) {
        return "unexpected exception";
    }
}

// The invalid selectors are included on purpose: cutting or editing them gives other broken texts,
// and now and then a valid one.
std::vector<std::string> selectorCorpus()
{
    std::vector<std::string> corpus;
    for (const ValidSelectorCase &c : kValidSelectors)
        corpus.emplace_back(c.selector);
    for (const InvalidSelectorCase &c : kInvalidSelectors)
        corpus.emplace_back(c.selector);
    return corpus;
}

std::string printable(const std::string &text)
{
    // printableSelector() gets a C string and so sees nothing past the first zero byte; the note
    // tells the reader of a failure that the text shown may be incomplete.
    return printableSelector(text.c_str()) + (text.find('\0') != std::string::npos ? " (with NUL)" : "");
}

// Holds text, a comment, a list, a template, attributes with and without quotes and empty
// elements, so that many kinds of selector have something to match. truncatedDocuments() cuts it
// at each length, so every byte added here adds a run there.
const char kFixture[] = "<div id=d class='a name_out'>Hello <p>one</p><!--c--><ul><li id=x>1</li><li>2"
                        "<a lang=en-gb href=x.pdf>v</a></li><li class=a></li></ul> <span></span>"
                        "<template><i>t</i></template><h2>h</h2>text<p>two</p></div><div></div>";

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot named without it. Each test builds its own documents and random generator, so none
// depends on another having run.
class TestHtmlQueryRobustness : public QObject
{
    Q_OBJECT

private slots:
    void truncatedSelectors();
    void mutatedSelectors();
    void generatedSelectors();
    void generatedDocuments();
    void truncatedDocuments();
    void deepDocument();
    void longDescendantChains_data();
    void longDescendantChains();
    void longSiblingChains_data();
    void longSiblingChains();
    void chainsAgreeWithPlainSearch();
    void mixedChainsAgreeWithPlainSearch_data();
    void mixedChainsAgreeWithPlainSearch();
};

// Tries every prefix, the empty text and the full selector included: "div" gives "", "d", "di" and
// "div". Whether a prefix parses is left open; it must only end in proper results or a known
// error.
void TestHtmlQueryRobustness::truncatedSelectors()
{
    CDocument document;
    document.parseHtml(kFixture);
    size_t checked = 0;
    for (const std::string &selector : selectorCorpus()) {
        for (size_t length = 0; length <= selector.size(); ++length) {
            const std::string text = selector.substr(0, length);
            const std::string problem = exercise(document, text);
            QVERIFY2(problem.empty(), (printable(text) + ": " + problem).c_str());
            ++checked;
        }
    }
    // Fails if the corpus comes out empty or tiny, when the loop above would pass without testing
    // much.
    QVERIFY(checked > 1000);
}

// Applies one to three edits in a row to each corpus selector, 150 times over; a later edit works
// on the outcome of the earlier ones, which may already be empty.
void TestHtmlQueryRobustness::mutatedSelectors()
{
    CDocument document;
    document.parseHtml(kFixture);
    Random random(20261215);
    size_t parsed = 0;
    size_t refused = 0;
    for (const std::string &selector : selectorCorpus()) {
        for (int round = 0; round < 150; ++round) {
            std::string text = selector;
            const int edits = 1 + static_cast<int>(random.below(3));
            for (int e = 0; e < edits; ++e) {
                // One more than the size, so that the end of the text can be picked too and the
                // bound stays above zero for an empty text.
                const size_t at = random.below(text.size() + 1);
                switch (random.below(5)) {
                case 0: // replace one byte with any byte
                    // `at` may be one past the last byte and is pulled back onto it. An empty text
                    // is skipped because size() - 1 would wrap round to a huge index.
                    if (!text.empty())
                        text[std::min(at, text.size() - 1)] = static_cast<char>(random.below(256));
                    break;
                case 1: // insert a token
                    text.insert(at, token(kSelectorTokens[random.below(std::size(kSelectorTokens))]));
                    break;
                case 2: // delete a range
                    // erase() stops at the end of the string, so a count that reaches too far is
                    // harmless.
                    text.erase(at, random.below(4) + 1);
                    break;
                case 3: // repeat a range
                    // substr() copies the range before the insert moves anything: "a > b" with
                    // `at` 2 and a length of 3 becomes "a > b> b".
                    text.insert(at, text.substr(at, random.below(8) + 1));
                    break;
                default: // truncate
                    text.resize(at);
                    break;
                }
            }
            bool ok = false;
            const std::string problem = exercise(document, text, &ok);
            QVERIFY2(problem.empty(), (printable(text) + ": " + problem).c_str());
            // Both operands are variables of the same type, so the conditional yields the chosen
            // counter itself and the increment changes it.
            ++(ok ? parsed : refused);
        }
    }
    // Both outcomes must be well represented for the run to mean anything.
    QVERIFY(parsed > 1000);
    QVERIFY(refused > 1000);
}

// Joins 1 to 12 tokens without a separator, so neighbours can fuse into something new: ".a"
// followed by "div" reads as the class ".adiv".
void TestHtmlQueryRobustness::generatedSelectors()
{
    CDocument document;
    document.parseHtml(kFixture);
    Random random(7);
    size_t parsed = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        const size_t tokens = 1 + random.below(12);
        for (size_t t = 0; t < tokens; ++t)
            text += token(kSelectorTokens[random.below(std::size(kSelectorTokens))]);
        bool ok = false;
        const std::string problem = exercise(document, text, &ok);
        QVERIFY2(problem.empty(), (printable(text) + ": " + problem).c_str());
        parsed += ok;
    }
    QVERIFY(parsed > 1000);
}

void TestHtmlQueryRobustness::generatedDocuments()
{
    // On random documents, queries keep their set relations: a selector and
    // its negation split the walked nodes, and a group is the union of its
    // parts in document order.
    const char *selectors[] = {"div", "*", "p", ".a", "li:nth-child(odd)", "div p", "ul > li", "h2 ~ p",
                               "h2 + p", ":empty", ":contains(e)", "[lang|=en]", "li:last-of-type",
                               ":has(li)", ":only-child", "div div", "#x", "b i"};
    Random random(42);
    for (int round = 0; round < 300; ++round) {
        std::string html;
        // May be zero, so the empty page is among those tried.
        const size_t tokens = random.below(40);
        for (size_t t = 0; t < tokens; ++t)
            html += token(kHtmlTokens[random.below(std::size(kHtmlTokens))]);
        CDocument document;
        document.parseHtml(html);
        const size_t all = document.select("*").count();
        for (const char *first : selectors) {
            const std::string problem = exercise(document, first);
            QVERIFY2(problem.empty(), (html + " / " + first + ": " + problem).c_str());

            const CSelection plain = document.select(first);
            const CSelection negated = document.select(std::string(":not(") + first + ")");
            // If "*" finds 9 nodes and "p" finds 2, ":not(p)" must find 7. The sum holds only
            // while "*" and ":not()" consider the same set of nodes.
            QCOMPARE(plain.count() + negated.count(), all);

            // May pick the same selector again; a group such as "p, p" must then still give each
            // node once.
            const char *second = selectors[random.below(std::size(selectors))];
            const CSelection other = document.select(second);
            const CSelection group = document.select(std::string(first) + ", " + second);
            std::unordered_set<const GumboNode *> expected(plain.nodes().begin(), plain.nodes().end());
            expected.insert(other.nodes().begin(), other.nodes().end());
            // A node that both parts match counts once: 3 and 2 results that share one make a
            // group of 4.
            QCOMPARE(group.count(), expected.size());
            for (GumboNode *node : group.nodes())
                QVERIFY(expected.count(node));
            // Adds the check for order and repeats. Without it, a group that listed one node twice
            // and left out another would pass both the count and the membership test.
            QCOMPARE(exercise(document, std::string(first) + ", " + second), std::string());
        }
    }
}

void TestHtmlQueryRobustness::truncatedDocuments()
{
    const std::string html = kFixture;
    for (size_t length = 0; length <= html.size(); ++length) {
        CDocument document;
        document.parseHtml(html.substr(0, length));
        for (const char *selector : {"div li a", ".name_out", ":contains(two)", "li + li", "*"}) {
            const std::string problem = exercise(document, selector);
            QVERIFY2(problem.empty(), problem.c_str());
        }
        // HTML parsing supplies the html element even when the source has none, so this holds from
        // length 0 on.
        QVERIFY(document.select("html").count() == 1);
    }
}

void TestHtmlQueryRobustness::deepDocument()
{
    // No div is closed, so each lies inside the one before it, and the b ends up in the innermost.
    const int depth = 3000;
    std::string html;
    for (int i = 0; i < depth; ++i)
        html += "<div>x";
    html += "<b>y</b>";
    CDocument document;
    document.parseHtml(html);
    QCOMPARE(document.select("div").count(), size_t(depth));
    // Every div but the outermost has a div as its parent, hence one less than the depth.
    QCOMPARE(document.select("div > div").count(), size_t(depth - 1));
    QCOMPARE(document.select("div div b").count(), size_t(1));
    // Only the outermost div is a child of body, and it is the only div there; the deeper ones
    // have div parents.
    QCOMPARE(document.select("body > div:only-of-type").count(), size_t(1));
    QCOMPARE(document.select("html").getNode(0).allText(), std::string(depth, 'x') + "y");
}

void TestHtmlQueryRobustness::longDescendantChains_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("chain");
    QTest::addColumn<int>("expected");

    // A chain one longer than the nesting fails only after every way of
    // placing its parts on the ancestors is ruled out; that must not take
    // time exponential in the depth.
    QTest::newRow("chain longer than the nesting") << 60 << 61 << 0;
    QTest::newRow("chain as long as the nesting") << 60 << 60 << 1;
    // With every part a div, a div matches once chain - 1 others enclose it, so the count is depth
    // - chain + 1: here 60 - 3 + 1 = 58, the divs at levels 3 to 60.
    QTest::newRow("short chain") << 60 << 3 << 58;
    QTest::newRow("deep nesting, long chain") << 2000 << 250 << 2000 - 250 + 1;
}

void TestHtmlQueryRobustness::longDescendantChains()
{
    QFETCH(int, depth);
    QFETCH(int, chain);
    QFETCH(int, expected);

    std::string html;
    // Each div gets exactly one i child beside the next div, so adding "> i" to the chain below
    // must leave the count unchanged.
    for (int i = 0; i < depth; ++i)
        html += "<div><i></i>";
    CDocument document;
    document.parseHtml(html);

    std::string selector = "div";
    for (int i = 1; i < chain; ++i)
        selector += " div";
    QCOMPARE(document.select(selector).count(), size_t(expected));
    // The same with the last part as a child step: a > b needs its parent.
    QCOMPARE(document.select(selector + " > i").count(), size_t(expected));
}

void TestHtmlQueryRobustness::longSiblingChains_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("combinators"); // used in turn between the parts
    QTest::addColumn<int>("chain");
    QTest::addColumn<int>("expected");

    // All parts are li, so an li matches exactly when at least chain - 1 others come before it,
    // whatever the combinators. The count is width - chain + 1, or 0 if the chain is longer than
    // the list.
    QTest::newRow("chain longer than the list") << 60 << QByteArray("~") << 61 << 0;
    QTest::newRow("chain as long as the list") << 60 << QByteArray("~") << 60 << 1;
    QTest::newRow("short chain") << 60 << QByteArray("~") << 3 << 58;
    QTest::newRow("wide list, long chain") << 3000 << QByteArray("~") << 250 << 3000 - 250 + 1;
    QTest::newRow("adjacent chain") << 60 << QByteArray("+") << 61 << 0;
    QTest::newRow("adjacent, as long as the list") << 60 << QByteArray("+") << 60 << 1;
    // Alternating kinds still search every placement; kept small.
    QTest::newRow("mixed, too long") << 12 << QByteArray("+~") << 13 << 0;
    QTest::newRow("mixed, as long as the list") << 12 << QByteArray("+~") << 12 << 1;
    QTest::newRow("mixed, short") << 12 << QByteArray("+~") << 4 << 9;
}

void TestHtmlQueryRobustness::longSiblingChains()
{
    QFETCH(int, width);
    QFETCH(QByteArray, combinators);
    QFETCH(int, chain);
    QFETCH(int, expected);

    std::string html = "<ul>";
    // The comments sit between the items so that "+" has to step over nodes that are not elements;
    // if they counted as neighbours, no adjacent pair would match.
    for (int i = 0; i < width; ++i)
        html += "<li>x</li><!--c-->";
    CDocument document;
    document.parseHtml(html);

    std::string selector = "li";
    // Takes the combinators in rotation, beginning with the first: "+~" and a chain of 4 give "li
    // + li ~ li + li".
    for (int i = 1; i < chain; ++i)
        selector += std::string(" ") + combinators.at((i - 1) % combinators.size()) + " li";
    QCOMPARE(document.select(selector).count(), size_t(expected));
}

namespace {

// Plain backtracking search for "t0 c t1 c t2 ..." with c one of ' ', '~'
// and tag-only parts: the node matches the last part and some placement
// of the earlier parts exists.
bool plainChainMatch(const std::vector<std::string> &tags, char combinator, size_t part, const GumboNode *node)
{
    // The chain is matched from right to left: this node has to fit `part`, and the recursion
    // looks for places for the parts before it. The element test also turns away the document node
    // above html and any text or comment among the siblings.
    if (!GumboTree::isElement(node) || CNode(const_cast<GumboNode *>(node)).tagName() != tags[part])
        return false;
    if (part == 0)
        return true;
    if (combinator == ' ') {
        for (const GumboNode *up = node->parent; up; up = up->parent) {
            if (plainChainMatch(tags, combinator, part - 1, up))
                return true;
        }
        return false;
    }
    const GumboVector *siblings = GumboTree::childrenOf(node->parent);
    // The index is tested and then lowered, so the body sees the earlier siblings from nearest to
    // first and the unsigned counter stops properly at 0: a node at index 2 tries 1, then 0.
    for (size_t i = GumboTree::indexInParent(node); i-- > 0;) {
        if (plainChainMatch(tags, combinator, part - 1, static_cast<const GumboNode *>(siblings->data[i])))
            return true;
    }
    return false;
}

} // namespace

void TestHtmlQueryRobustness::chainsAgreeWithPlainSearch()
{
    const char *tags[] = {"div", "p", "b", "i"};
    Random random(99);
    size_t withMatches = 0;
    for (int round = 0; round < 200; ++round) {
        std::string html;
        for (size_t t = 0, n = 5 + random.below(40); t < n; ++t) {
            const char *tag = tags[random.below(std::size(tags))];
            // Two tags in three open an element. A closing tag may have nothing to close; the page
            // is then whatever the parser makes of it, and both searches look at that same tree.
            html += random.below(3) ? std::string("<") + tag + ">" : std::string("</") + tag + ">";
        }
        CDocument document;
        document.parseHtml(html);
        // Its nodes come in document order, so `expected`, filtered from them, can be compared
        // with a query's result as a list and not just as a set.
        const CSelection all = document.select("*");

        for (char combinator : {' ', '~'}) {
            std::vector<std::string> parts;
            std::string selector;
            for (size_t k = 0, n = 2 + random.below(4); k < n; ++k) {
                parts.emplace_back(tags[random.below(std::size(tags))]);
                // For the descendant combinator this writes three spaces, which still mean a
                // single combinator.
                selector += (k ? std::string(" ") + combinator + " " : std::string()) + parts.back();
            }
            std::vector<GumboNode *> expected;
            for (GumboNode *node : all.nodes()) {
                if (plainChainMatch(parts, combinator, parts.size() - 1, node))
                    expected.push_back(node);
            }
            QVERIFY2(document.select(selector).nodes() == expected, (html + " / " + selector).c_str());
            withMatches += !expected.empty();
        }
    }
    QVERIFY(withMatches > 100);
}

namespace {

// Plain search for "t0 c1 t1 c2 t2 ..." with tag-only parts and each
// combinator one of ' ', '>', '+', '~': every placement of the earlier
// parts is tried, each (part, node) answer kept so that deep pages stay
// cheap.
class PlainChain
{
public:
    // The combinator at k - 1 stands between the tags at k - 1 and k, so `combinators` must be one
    // shorter than `tags`, and `tags` must not be empty because matching begins at its last entry.
    PlainChain(std::vector<std::string> tags, std::string combinators)
        : m_tags(std::move(tags)), m_combinators(std::move(combinators))
    {
    }

    bool matches(const GumboNode *node) { return matches(m_tags.size() - 1, node); }

private:
    bool matches(size_t part, const GumboNode *node)
    {
        // This reference stays good while search() adds entries for earlier parts, since a growing
        // unordered_map keeps references to its elements valid; an iterator would not be.
        auto &known = m_known[part];
        if (const auto it = known.find(node); it != known.end())
            return it->second;
        const bool result = search(part, node);
        known[node] = result;
        return result;
    }

    bool search(size_t part, const GumboNode *node)
    {
        if (!GumboTree::isElement(node) || CNode(const_cast<GumboNode *>(node)).tagName() != m_tags[part])
            return false;
        if (part == 0)
            return true;
        switch (m_combinators[part - 1]) {
        case ' ':
            for (const GumboNode *up = node->parent; up; up = up->parent) {
                if (matches(part - 1, up))
                    return true;
            }
            return false;
        case '>':
            return node->parent && matches(part - 1, node->parent);
        // Serves both "+" and "~", which differ only in how many earlier siblings may be tried.
        default: {
            const GumboVector *siblings = GumboTree::childrenOf(node->parent);
            for (size_t i = GumboTree::indexInParent(node); i-- > 0;) {
                const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
                // Text and comments are passed over before "+" makes its decision: in
                // "<b></b>text<i></i>" the i still has the b as its neighbour.
                if (!GumboTree::isElement(sibling))
                    continue;
                if (matches(part - 1, sibling))
                    return true;
                // The nearest earlier element has just failed, and "+" allows no other.
                if (m_combinators[part - 1] == '+')
                    return false;
            }
            return false;
        }
        }
    }

    std::vector<std::string> m_tags;
    std::string m_combinators;
    // Part number, then node, to answer. Nodes are told apart by address, so the object must not
    // outlive the document or be used after its tree changes.
    std::unordered_map<size_t, std::unordered_map<const GumboNode *, bool>> m_known;
};

} // namespace

void TestHtmlQueryRobustness::mixedChainsAgreeWithPlainSearch_data()
{
    QTest::addColumn<int>("tokens");
    // Chance that a token is a closing tag; ignored in rows where `wide` is set. A low value makes
    // pages deep, since most elements then stay open.
    QTest::addColumn<int>("closePercent");
    QTest::addColumn<bool>("wide");

    // Small pages; pages nested deeper and lists longer than a direct walk
    // goes before it turns to remembered answers, so that walks switch in
    // the middle.
    QTest::newRow("small pages") << 40 << 35 << false;
    QTest::newRow("deep pages") << 400 << 8 << false;
    QTest::newRow("long lists") << 400 << 0 << true;
}

void TestHtmlQueryRobustness::mixedChainsAgreeWithPlainSearch()
{
    QFETCH(int, tokens);
    QFETCH(int, closePercent);
    QFETCH(bool, wide);

    const char *tags[] = {"div", "b", "i", "span"};
    const char combinators[] = {' ', '>', '+', '~'};
    // Adding the token count gives small and large pages different starting numbers; the two rows
    // with 400 tokens share one.
    Random random(2026 + tokens);
    size_t withMatches = 0;
    size_t depthOrWidth = 0;
    for (int round = 0; round < 60; ++round) {
        std::string html;
        for (int t = 0; t < tokens; ++t) {
            const char *tag = tags[random.below(std::size(tags))];
            // Wide pages: one long list of short elements, some nested one level.
            if (wide)
                html += std::string("<") + tag + ">" + (random.below(3) ? std::string("</") + tag + ">" : "");
            else if (random.below(100) < closePercent)
                html += std::string("</") + tag + ">";
            else
                html += std::string("<") + tag + ">";
        }
        CDocument document;
        document.parseHtml(html);
        const CSelection all = document.select("*");
        size_t deepest = 0;
        for (GumboNode *node : all.nodes()) {
            // Counts the node itself and the document node at the top, so html has depth 2.
            size_t depth = 0;
            for (const GumboNode *up = node; up; up = up->parent)
                ++depth;
            deepest = std::max(deepest, depth);
        }
        // For wide pages the number of all walked nodes stands in for the length of the list.
        depthOrWidth = std::max(depthOrWidth, wide ? all.count() : deepest);

        for (int query = 0; query < 6; ++query) {
            std::vector<std::string> parts;
            std::string between;
            std::string selector;
            for (size_t k = 0, n = 2 + random.below(4); k < n; ++k) {
                parts.emplace_back(tags[random.below(std::size(tags))]);
                // Adds one combinator before every part but the first, as PlainChain expects: the
                // parts b, i, div with ">~" between them read "b > i ~ div".
                if (k > 0) {
                    between += combinators[random.below(std::size(combinators))];
                    selector += between.back() == ' ' ? std::string(" ") : std::string(" ") + between.back() + " ";
                }
                selector += parts.back();
            }
            // Made afresh for each query, because the remembered answers belong to one chain's
            // part numbers.
            PlainChain plain(parts, between);
            std::vector<GumboNode *> expected;
            for (GumboNode *node : all.nodes()) {
                if (plain.matches(node))
                    expected.push_back(node);
            }
            QVERIFY2(document.select(selector).nodes() == expected, (html + " / " + selector).c_str());
            withMatches += !expected.empty();
        }
    }
    QVERIFY(withMatches > 60);
    // The pages went beyond what a direct walk takes on by itself.
    if (tokens > 100)
        QVERIFY2(depthOrWidth > 200, QByteArray::number(qulonglong(depthOrWidth)));
}

// Provides a main() without an application object, as nothing here needs an event loop. The moc
// output is included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_APPLESS_MAIN(TestHtmlQueryRobustness)
#include "tst_htmlqueryrobustness.moc"
