#include "cbinaryselector.h"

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
        return m_second->matchesNode(node) && ancestorMatches(m_first.get(), node);
    case Sibling:
        return matchesSibling(node);
    default:
        return false;
    }
}

bool CBinarySelector::ancestorMatches(const CSelector *selector, const GumboNode *node)
{
    // When the selector is itself "x y", only the nearest ancestor matching
    // y needs trying: any higher one has fewer ancestors left for x. This
    // keeps chains like "div div div" linear in the depth instead of
    // trying every combination of ancestors.
    for (;;) {
        auto chain = dynamic_cast<const CBinarySelector *>(selector);
        if (!chain || chain->m_binaryKind != Descendant || !chain->m_first || !chain->m_second)
            break;
        const GumboNode *ancestor = node->parent;
        while (ancestor && !chain->m_second->matchesNode(ancestor))
            ancestor = ancestor->parent;
        if (!ancestor)
            return false;
        selector = chain->m_first.get();
        node = ancestor;
    }
    for (const GumboNode *ancestor = node->parent; ancestor; ancestor = ancestor->parent) {
        if (selector->matchesNode(ancestor))
            return true;
    }
    return false;
}

bool CBinarySelector::matchesSibling(const GumboNode *node) const
{
    if (!GumboTree::isElement(node) || !node->parent || !m_second->matchesNode(node))
        return false;
    const GumboVector *siblings = GumboTree::childrenOf(node->parent);
    if (!siblings)
        return false;
    for (size_t i = GumboTree::indexInParent(node); i-- > 0;) {
        const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
        if (!GumboTree::isElement(sibling))
            continue;
        if (m_first->matchesNode(sibling))
            return true;
        if (m_adjacent)
            return false;
    }
    return false;
}
