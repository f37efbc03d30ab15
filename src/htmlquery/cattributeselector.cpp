/*
 * Tests one attribute of an element against a stored key and value. matchesNode turns away
 * non-elements and elements without the attribute, then hands the value to matchesValue unless
 * presence alone decides. matchesValue picks the comparison by the stored kind and compares byte
 * for byte, so case counts.
 */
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
    if (!attr)
        return false;
    return m_attributeKind == Exists || matchesValue(attr->value);
}

bool CAttributeSelector::matchesValue(std::string_view value) const
{
    // The value is looked at where gumbo keeps it, without a copy.
    const std::string_view wanted = m_value;
    const auto startsWith = [&] {
        return value.size() >= wanted.size() && value.compare(0, wanted.size(), wanted) == 0;
    };
    switch (m_attributeKind) {
    case Exists:
        return true;
    case Equals:
        return value == wanted;
    // With "b" wanted, "a  b" yields the pieces "a" and "b" and matches, while "ab" is one piece
    // and fails.
    case Includes: {
        // Pieces are the non-empty runs between blanks.
        size_t start = 0;
        while (start < value.size()) {
            while (start < value.size() && TextUtil::isBlank(static_cast<unsigned char>(value[start])))
                ++start;
            size_t end = start;
            while (end < value.size() && !TextUtil::isBlank(static_cast<unsigned char>(value[end])))
                ++end;
            if (end > start && value.compare(start, end - start, wanted) == 0)
                return true;
            start = end;
        }
        return false;
    }
    case DashMatch:
        // With "en" wanted, "en" and "en-US" match but "english" fails; the size test keeps the
        // index inside the value.
        return value == wanted || (startsWith() && value.size() > wanted.size() && value[wanted.size()] == '-');
    case Prefix:
        return startsWith();
    case Suffix:
        // The size test comes first because the unsigned subtraction would wrap for a value
        // shorter than the wanted text.
        return value.size() >= wanted.size()
                && value.compare(value.size() - wanted.size(), wanted.size(), wanted) == 0;
    case Substring:
        return value.find(wanted) != std::string_view::npos;
    default:
        return false;
    }
}
