#pragma once

#include <gumbo.h>

#include <map>
#include <unordered_map>
#include <utility>

class CSelector;

// The searches that go beyond the node being matched (":has", the
// descendant combinator, the general sibling combinator) with their answers
// remembered for the length of one query. Each search then runs its operand
// at most once per node of the tree, however many nodes ask, and nested
// searches stay within the square of the tree size instead of multiplying.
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

private:
    enum Search { Below, AboveOrSelf, EarlierOrSelf };
    using Answers = std::unordered_map<const GumboNode *, bool>;

    static CMatchMemo &current();
    Answers &answers(const CSelector *selector, Search search);

    bool belowOf(const CSelector *selector, const GumboNode *node);
    bool aboveOrSelf(const CSelector *selector, const GumboNode *node);
    bool earlierOrSelf(const CSelector *selector, const GumboNode *node);

    std::map<std::pair<const CSelector *, int>, Answers> m_answers;
    bool m_installed = false;

    static thread_local CMatchMemo *s_current;
};
