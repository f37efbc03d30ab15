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
    if (m_adjacent) {
        const GumboNode *previous = previousElement(node, nullptr);
        return previous && m_first->matchesNode(previous);
    }
    return earlierSiblingMatches(m_first.get(), node);
}

const GumboNode *CBinarySelector::previousElement(const GumboNode *node, const CSelector *selector)
{
    const GumboVector *siblings = node->parent ? GumboTree::childrenOf(node->parent) : nullptr;
    if (!siblings)
        return nullptr;
    for (size_t i = GumboTree::indexInParent(node); i-- > 0;) {
        const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
        if (GumboTree::isElement(sibling) && (!selector || selector->matchesNode(sibling)))
            return sibling;
    }
    return nullptr;
}

bool CBinarySelector::earlierSiblingMatches(const CSelector *selector, const GumboNode *node)
{
    // As with ancestors: for "x ~ y", only the nearest earlier sibling
    // matching y needs trying, since any earlier one has fewer siblings
    // before it left for x.
    for (;;) {
        auto chain = dynamic_cast<const CBinarySelector *>(selector);
        if (!chain || chain->m_binaryKind != Sibling || chain->m_adjacent || !chain->m_first || !chain->m_second)
            break;
        node = previousElement(node, chain->m_second.get());
        if (!node)
            return false;
        selector = chain->m_first.get();
    }
    return previousElement(node, selector) != nullptr;
}
