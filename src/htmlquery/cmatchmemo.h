#pragma once

#include <gumbo.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CSelector;

// The searches that go beyond the node being matched (":has", the
// descendant combinator, the general sibling combinator) with their answers
// remembered for the length of one query. Each search then runs its operand
// at most once per node of the tree, however many nodes ask, and nested
// searches stay within the square of the tree size instead of multiplying.
// The text searches (":contains", ":containsown") keep what they gathered
// the same way: a tree's whole text is gathered once per query, each node's
// text being one stretch of it, so a deep tree no longer costs its depth
// times its text. Positions among siblings (":nth-child" and its kin) are
// counted once per list of siblings, not once per sibling.
//
// A memo is current on its thread from construction to destruction, unless
// another one already was (that one then goes on serving). A query makes one
// for its whole walk; a search that finds none makes one for itself, so that
// a selector matched on its own never sees answers about another tree.
class CMatchMemo
{
public:
    CMatchMemo();
    ~CMatchMemo();

    CMatchMemo(const CMatchMemo &) = delete;
    CMatchMemo &operator=(const CMatchMemo &) = delete;

    // Whether `selector` matches some node below `node` (any depth, any node
    // type; templates and documents are searched too).
    static bool anyBelow(const CSelector *selector, const GumboNode *node);
    // Whether `selector` matches some ancestor of `node`.
    static bool anyAbove(const CSelector *selector, const GumboNode *node);
    // Whether `selector` matches some element among the earlier siblings of
    // `node`.
    static bool anyEarlierSibling(const CSelector *selector, const GumboNode *node);

    // Nearest earlier sibling of `node` that is an element, or nullptr.
    static const GumboNode *previousElement(const GumboNode *node);

    // How many element siblings come before `node` (after it when
    // `after`), counting only those with its tag when `ofType`. `node` is an
    // element whose parent has children. Within a query each parent's
    // children are counted once; on their own they are counted directly.
    static size_t siblingsBeside(const GumboNode *node, bool ofType, bool after);

    // Whether the whole text of `node` (CNode::allText), ASCII-lower-cased,
    // contains `needle` (expected in lower case). Within a query, the text
    // of the node's tree is gathered and the needle's places in it found
    // once; each node's answer is then a lookup. On its own, the node's text
    // is searched directly.
    static bool textContains(const std::string &needle, const GumboNode *node);
    // The same for the node's own text (CNode::directText); `selector`
    // names the search whose answers a query remembers.
    static bool ownTextContains(const CSelector *selector, const std::string &needle, const GumboNode *node);

private:
    enum Search { Below, AboveOrSelf, EarlierOrSelf, OwnText };
    using Answers = std::unordered_map<const GumboNode *, bool>;

    static CMatchMemo &current();
    Answers &answers(const CSelector *selector, Search search);

    bool belowOf(const CSelector *selector, const GumboNode *node);
    bool aboveOrSelf(const CSelector *selector, const GumboNode *node);
    bool earlierOrSelf(const CSelector *selector, const GumboNode *node);

    // Where the text of a node lies: a stretch of one gathered text.
    struct TextSpan
    {
        size_t text = 0;
        size_t begin = 0;
        size_t end = 0;
    };
    const TextSpan *textSpan(const GumboNode *node);
    void gatherText(const GumboNode *root);
    const std::vector<size_t> &places(const std::string &needle, size_t text);

    // The counts of siblingsBeside() for one element.
    struct SiblingCounts
    {
        size_t before = 0;
        size_t after = 0;
        size_t beforeOfType = 0;
        size_t afterOfType = 0;
    };
    void countSiblings(const GumboNode *parent);

    std::map<std::pair<const CSelector *, int>, Answers> m_answers;
    // Lower-cased whole texts of the trees gathered so far, the stretch of
    // every node in them, and the places of each needle asked about.
    std::vector<std::string> m_texts;
    std::unordered_map<const GumboNode *, TextSpan> m_textSpans;
    std::map<std::string, std::unordered_map<size_t, std::vector<size_t>>, std::less<>> m_places;
    std::unordered_map<const GumboNode *, SiblingCounts> m_siblingCounts;
    std::vector<size_t> m_tagCounts;
    bool m_installed = false;

    static thread_local CMatchMemo *s_current;
};
