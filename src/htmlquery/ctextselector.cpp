#include "ctextselector.h"

#include "cmatchmemo.h"

CTextSelector::CTextSelector(std::string value, Scope scope)
    : m_value(std::move(value)), m_scope(scope)
{
}

CTextSelector::~CTextSelector() = default;

bool CTextSelector::matchesNode(const GumboNode *node) const
{
    // Within a query the texts gathered and the answers found are kept for
    // the other nodes that ask.
    if (m_scope == AllText)
        return CMatchMemo::textContains(m_value, node);
    return CMatchMemo::ownTextContains(this, m_value, node);
}
