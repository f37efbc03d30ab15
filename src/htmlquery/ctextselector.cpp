#include "ctextselector.h"

#include "cnode.h"
#include "textutil.h"

CTextSelector::CTextSelector(std::string value, Scope scope)
    : m_value(std::move(value)), m_scope(scope)
{
}

CTextSelector::~CTextSelector() = default;

bool CTextSelector::matchesNode(const GumboNode *node) const
{
    if (!node)
        return false;
    if (m_value.empty())
        return true;
    std::string text = m_scope == AllText ? CNode::allText(node) : CNode::directText(node);
    TextUtil::toLowerAscii(text);
    return text.find(m_value) != std::string::npos;
}
