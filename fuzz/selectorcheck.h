#pragma once
// Checks shared by the selector targets: what a query may return and what a
// refused selector may say.

#include "cdocument.h"
#include "cparser.h"
#include "cref.h"
#include "cselection.h"
#include "fuzzcheck.h"
#include "gumbotree.h"

#include <string>
#include <unordered_map>

namespace SelectorCheck {

inline bool isKnownError(const std::string &text, const std::string &error)
{
    static const char *const messages[] = {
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
    const size_t at = error.rfind(" at:");
    if (at == std::string::npos)
        return false;
    const std::string digits = error.substr(at + 4);
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (std::stoull(digits) > text.size())
        return false;
    const std::string message = error.substr(0, at);
    if (message.rfind("unsupported op:", 0) == 0)
        return true;
    for (const char *known : messages) {
        if (message == known)
            return true;
    }
    return false;
}

// Pre-order rank of every node a query walks.
using Ranks = std::unordered_map<const GumboNode *, size_t>;

inline Ranks preorderRanks(const CDocument &document)
{
    Ranks ranks;
    const GumboNode *root = document.output()->root;
    size_t rank = 0;
    for (const GumboNode *node = root; node; node = GumboTree::nextInSubtree(root, node, GumboTree::Descend::Elements))
        ranks[node] = rank++;
    return ranks;
}

// Queries the document with the text and checks the answer: matches lie in
// the tree, in document order, once each; errors are listed ones with a
// position inside the text. `ranks` are the document's (preorderRanks()).
// Returns whether the text was a selector.
inline bool query(const CDocument &document, const Ranks &ranks, const std::string &text)
{
    try {
        CParser parser(text);
        CRef<CSelector> selector(parser.parseSelectorGroup());
        FUZZ_CHECK(selector, "a parsed group has a selector");
        FUZZ_CHECK(parser.position() <= text.size(), "the parser stays inside the text");

        const CSelection found = document.select(text);
        size_t previous = 0;
        for (size_t i = 0; i < found.count(); ++i) {
            const auto it = ranks.find(found.getNode(i).gumboNode());
            FUZZ_CHECK(it != ranks.end(), "matches lie in the queried tree");
            FUZZ_CHECK(i == 0 || it->second > previous, "matches in document order, once each");
            previous = it->second;
            // The text of a few matches: each costs its whole subtree.
            if (i < 8) {
                found.getNode(i).allText();
                found.getNode(i).tagName();
            }
        }
        // A selector and its negation split the walked nodes between them.
        if (parser.position() == text.size() && text.find_first_of("(),") == std::string::npos) {
            bool negatable = true;
            CSelection negated;
            try {
                negated = document.select(":not(" + text + ")");
            } catch (...) {
                negatable = false; // e.g. nested one level too deep
            }
            if (negatable)
                FUZZ_CHECK(found.count() + negated.count() == ranks.size(), "negation takes the other nodes");
        }
        return true;
    } catch (const std::string &error) {
        FUZZ_CHECK(isKnownError(text, error), error.c_str());
    } catch (const char *error) {
        FUZZ_CHECK(false, error);
    }
    return false;
}

inline bool query(const CDocument &document, const std::string &text)
{
    return query(document, preorderRanks(document), text);
}

} // namespace SelectorCheck
