#pragma once

#include "cselector.h"

#include <string>
#include <string_view>

// Matches elements by the value of their first attribute with a given name.
class CAttributeSelector : public CSelector
{
public:
    enum AttributeKind : std::int32_t {
        Exists = 0,    // [key]
        Equals = 1,    // [key=value]
        Includes = 2,  // [key~=value]
        DashMatch = 3, // [key|=value]
        Prefix = 4,    // [key^=value]
        Suffix = 5,    // [key$=value]
        Substring = 6, // [key*=value]
    };

    CAttributeSelector(AttributeKind kind, std::string key, std::string value = std::string());

    bool matchesNode(const GumboNode *node) const override;

    const std::string &key() const { return m_key; }
    const std::string &value() const { return m_value; }
    AttributeKind attributeKind() const { return static_cast<AttributeKind>(m_attributeKind); }

protected:
    ~CAttributeSelector() override;

private:
    bool matchesValue(std::string_view value) const;

    std::string m_key;
    std::string m_value;
    std::int32_t m_attributeKind;
};
