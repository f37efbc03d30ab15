#include "cattributeselector.h"

#include "gumbotree.h"
#include "textutil.h"

CAttributeSelector::CAttributeSelector(AttributeKind kind, std::string key, std::string value)
    : m_key(std::move(key)), m_value(std::move(value)), m_attributeKind(kind)
{
}

CAttributeSelector::~CAttributeSelector() = default;

bool CAttributeSelector::matchesNode(const GumboNode *node) const
{
    if (!GumboTree::isElement(node))
        return false;
    const GumboAttribute *attr = GumboTree::findAttribute(node, m_key);
    return attr && matchesValue(attr->value);
}

bool CAttributeSelector::matchesValue(const std::string &value) const
{
    switch (m_attributeKind) {
    case Exists:
        return true;
    case Equals:
        return value == m_value;
    case Includes: {
        // Pieces are the non-empty runs between blanks.
        size_t start = 0;
        while (start < value.size()) {
            while (start < value.size() && TextUtil::isBlank(static_cast<unsigned char>(value[start])))
                ++start;
            size_t end = start;
            while (end < value.size() && !TextUtil::isBlank(static_cast<unsigned char>(value[end])))
                ++end;
            if (end > start && value.compare(start, end - start, m_value) == 0)
                return true;
            start = end;
        }
        return false;
    }
    case DashMatch:
        return value == m_value
                || (TextUtil::startsWith(value, m_value) && value.size() > m_value.size()
                    && value[m_value.size()] == '-');
    case Prefix:
        return TextUtil::startsWith(value, m_value);
    case Suffix:
        return TextUtil::endsWith(value, m_value);
    case Substring:
        return value.find(m_value) != std::string::npos;
    default:
        return false;
    }
}
