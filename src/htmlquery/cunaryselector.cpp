/*
 * Negates its operand's answer or looks for a match among the node's descendants or direct
 * children.
 */
#include "cunaryselector.h"

#include "cmatchscope.h"
#include "gumbotree.h"

CUnarySelector::CUnarySelector(CSelector *operand, UnaryKind kind)
    : m_operand(CRef<CSelector>::share(operand)), m_unaryKind(kind)
{
}

CUnarySelector::~CUnarySelector() = default;

bool CUnarySelector::matchesNode(const GumboNode *node) const
{
    // Tested before the negation, so a null node or a missing operand is no match even for Not.
    if (!node || !m_operand)
        return false;
    switch (m_unaryKind) {
    case Not:
        return !m_operand->matchesNode(node);
    case HasDescendant: {
        return GumboTree::isElement(node) && CMatchScope::anyBelow(m_operand.get(), node);
    }
    case HasChild: {
        if (!GumboTree::isElement(node))
            return false;
        const GumboVector &children = node->v.element.children;
        // Children of every node type are offered, so a text child can satisfy the operand.
        for (unsigned int i = 0; i < children.length; ++i) {
            if (m_operand->matchesNode(static_cast<const GumboNode *>(children.data[i])))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}
