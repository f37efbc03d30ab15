/*
 * Tests a single node against the simple selector kinds. The factories fill in the fields their
 * kind reads, and matchesNode picks the test by kind. Both sibling tests take their counts from
 * CMatchScope::siblingsBeside and accept only elements whose parent has a child list.
 */
#include "cselector.h"

#include "cmatchscope.h"
#include "gumbotree.h"

CSelector::CSelector(Kind kind) : m_kind(kind) {}

CSelector::~CSelector() = default;

CSelector *CSelector::onlyChild(bool ofType)
{
    CSelector *selector = new CSelector(OnlyChild);
    selector->m_ofType = ofType;
    return selector;
}

CSelector *CSelector::position(std::int32_t a, std::int32_t b, bool ofType, bool last)
{
    CSelector *selector = new CSelector(Position);
    selector->m_a = a;
    selector->m_b = b;
    selector->m_ofType = ofType;
    selector->m_last = last;
    return selector;
}

CSelector *CSelector::elementName(GumboTag tag)
{
    CSelector *selector = new CSelector(ElementName);
    selector->m_tag = tag;
    return selector;
}

// A null node matches nothing, not even AnyNode.
bool CSelector::matchesNode(const GumboNode *node) const
{
    if (!node)
        return false;
    switch (m_kind) {
    case AnyNode:
        return true;
    case EmptyElement:
        return matchesEmpty(node);
    case OnlyChild:
        return matchesOnlyChild(node);
    case Position:
        return matchesPosition(node);
    case ElementName:
        return GumboTree::isElement(node) && static_cast<std::int32_t>(node->v.element.tag) == m_tag;
    default:
        return false;
    }
}

bool CSelector::matchesEmpty(const GumboNode *node) const
{
    if (!GumboTree::isElement(node))
        return false;
    const GumboVector &children = node->v.element.children;
    // Comments and gumbo's separate whitespace nodes leave an element empty; one element or text
    // child does not.
    for (unsigned int i = 0; i < children.length; ++i) {
        const GumboNodeType type = static_cast<const GumboNode *>(children.data[i])->type;
        if (type == GUMBO_NODE_ELEMENT || type == GUMBO_NODE_TEXT)
            return false;
    }
    return true;
}

bool CSelector::matchesOnlyChild(const GumboNode *node) const
{
    if (!GumboTree::isElement(node) || !node->parent || !GumboTree::childrenOf(node->parent))
        return false;
    return CMatchScope::siblingsBeside(node, m_ofType, false) == 0
            && CMatchScope::siblingsBeside(node, m_ofType, true) == 0;
}

bool CSelector::matchesPosition(const GumboNode *node) const
{
    if (!GumboTree::isElement(node) || !node->parent || !GumboTree::childrenOf(node->parent))
        return false;

    // Rank among the counted siblings, from the node towards the chosen end.
    const std::int64_t rank = 1 + static_cast<std::int64_t>(CMatchScope::siblingsBeside(node, m_ofType, m_last));

    // 64-bit arithmetic: every 32-bit a and b is exact here.
    const std::int64_t a = m_a;
    const std::int64_t b = m_b;
    // Handled apart because a remainder by zero is undefined.
    if (a == 0)
        return rank == b;
    const std::int64_t diff = rank - b;
    // The rank must be b plus a whole number of steps: for 2n+1, rank 3 gives diff 2 and matches,
    // rank 2 gives diff 1 and does not.
    if (a > 0)
        return diff >= 0 && diff % a == 0;
    // Falling steps count down from b: for -n+3, rank 2 gives diff -1 and matches, while rank 4
    // gives diff 1 and is refused.
    return diff <= 0 && (-diff) % (-a) == 0;
}
