/*
 * Joins two selectors into one test on a node. For a combinator the second operand must match the
 * node itself, and the first is then sought at its parent, its ancestors or its earlier siblings.
 * CMatchScope runs the longer walks and uses combinator() to follow nested links.
 */
#include "cbinaryselector.h"

#include "cmatchscope.h"
#include "gumbotree.h"

CBinarySelector::CBinarySelector(BinaryKind kind, CSelector *first, CSelector *second, bool adjacent)
    : m_first(CRef<CSelector>::share(first)),
      m_second(CRef<CSelector>::share(second)),
      m_binaryKind(kind),
      m_adjacent(adjacent)
{
}

CBinarySelector::~CBinarySelector() = default;

bool CBinarySelector::matchesNode(const GumboNode *node) const
{
    if (!node || !m_first || !m_second)
        return false;
    switch (m_binaryKind) {
    case Union:
        return m_first->matchesNode(node) || m_second->matchesNode(node);
    case Intersection:
        return m_first->matchesNode(node) && m_second->matchesNode(node);
    case Child:
        return m_second->matchesNode(node) && node->parent && m_first->matchesNode(node->parent);
    case Descendant:
        return m_second->matchesNode(node) && CMatchScope::anyAbove(m_first.get(), node);
    case Sibling:
        return matchesSibling(node);
    default:
        return false;
    }
}

// Null for unions and intersections makes CMatchScope::chainMatches test them whole through
// matchesNode. A non-null result guarantees both operands, which chainMatches relies on.
const CBinarySelector *CBinarySelector::combinator() const
{
    if (!m_first || !m_second)
        return nullptr;
    switch (m_binaryKind) {
    case Child:
    case Descendant:
    case Sibling:
        return this;
    default:
        return nullptr;
    }
}

bool CBinarySelector::matchesSibling(const GumboNode *node) const
{
    if (!GumboTree::isElement(node) || !node->parent || !m_second->matchesNode(node))
        return false;
    // For "a + b" only the nearest earlier element is tried; "a ~ b" may go on to those before it.
    if (m_adjacent) {
        const GumboNode *previous = GumboTree::previousElement(node);
        return previous && m_first->matchesNode(previous);
    }
    return CMatchScope::anyEarlierSibling(m_first.get(), node);
}
