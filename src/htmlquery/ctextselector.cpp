#include "ctextselector.h"

#include "cmatchscope.h"

CTextSelector::CTextSelector(std::string value, Scope scope)
    : m_value(std::move(value)), m_scope(scope)
{
}

CTextSelector::~CTextSelector() = default;

bool CTextSelector::matchesNode(const GumboNode *node) const
{
    // Within a query, big texts and searches inside other searches have
    // their texts gathered and answers found once, for the other nodes
    // that ask.
    if (m_scope == AllText)
        return CMatchScope::textContains(m_value, node);
    return CMatchScope::ownTextContains(this, m_value, node);
}
