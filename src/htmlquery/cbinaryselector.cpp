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
        if (!m_second->matchesNode(node))
            return false;
        for (const GumboNode *ancestor = node->parent; ancestor; ancestor = ancestor->parent) {
            if (m_first->matchesNode(ancestor))
                return true;
        }
        return false;
    case Sibling:
        return matchesSibling(node);
    default:
        return false;
    }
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
