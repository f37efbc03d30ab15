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

// Answers of the searches of one query, remembered so that each search
// runs its operand at most once per node of the tree, however many nodes
// ask, and nested searches stay within the square of the tree size instead
// of multiplying. The text searches keep what they gathered the same way:
// a tree's whole text is gathered once, each node's text being one stretch
// of it, so a deep tree no longer costs its depth times its text. Positions
// among siblings are counted once per list of siblings.
//
// Only the walks that would be costly without it use a memo (CMatchScope
// decides, and builds one at the first need): a query that never needs one
// builds nothing. The answers hold for one tree that does not change while
// the memo lives.
class CMatchMemo
{
public:
    CMatchMemo();
    ~CMatchMemo();

    CMatchMemo(const CMatchMemo &) = delete;
    CMatchMemo &operator=(const CMatchMemo &) = delete;

    // Whether `selector` matches some node below the container `node` (any
    // depth, any node type; templates and documents are searched too).
    bool anyBelow(const CSelector *selector, const GumboNode *node);
    // Whether `selector` matches `node` or one of its ancestors.
    bool anyAboveOrSelf(const CSelector *selector, const GumboNode *node);
    // Whether `selector` matches the element `node` or an element among
    // its earlier siblings.
    bool anyEarlierOrSelf(const CSelector *selector, const GumboNode *node);

    // Whether the whole text of `node` (CNode::allText), ASCII-lower-cased,
    // contains the non-empty `needle` (expected in lower case): the text of
    // the node's tree is gathered and the needle's places in it found once;
    // each node's answer is then a lookup.
    bool textContains(const std::string &needle, const GumboNode *node);
    // The same for the node's own text (CNode::directText); `selector`
    // names the search whose answers are remembered.
    bool ownTextContains(const CSelector *selector, const std::string &needle, const GumboNode *node);

    // Element siblings before and after an element, all of them and those
    // of its tag only (every unknown tag being the same one).
    struct SiblingCounts
    {
        size_t before = 0;
        size_t after = 0;
        size_t beforeOfType = 0;
        size_t afterOfType = 0;
    };
    // The counts for the element `node`, whose parent has children; the
    // parent's children are counted once.
    SiblingCounts siblingCounts(const GumboNode *node);

private:
    enum Search { Below, AboveOrSelf, EarlierOrSelf, OwnText };
    using Answers = std::unordered_map<const GumboNode *, bool>;

    Answers &answers(const CSelector *selector, Search search);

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

    void countSiblings(const GumboNode *parent);

    std::map<std::pair<const CSelector *, int>, Answers> m_answers;
    // Lower-cased whole texts of the trees gathered so far, the stretch of
    // every node in them, and the places of each needle asked about.
    std::vector<std::string> m_texts;
    std::unordered_map<const GumboNode *, TextSpan> m_textSpans;
    std::map<std::string, std::unordered_map<size_t, std::vector<size_t>>, std::less<>> m_places;
    std::unordered_map<const GumboNode *, SiblingCounts> m_siblingCounts;
    std::vector<size_t> m_tagCounts;
};
