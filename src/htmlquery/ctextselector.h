#pragma once

#include "cselector.h"

#include <string>

// Matches nodes whose text, ASCII-lower-cased, contains a byte string.
class CTextSelector : public CSelector
{
public:
    enum Scope : std::int32_t {
        DirectText = 0, // :containsown()
        AllText = 1,    // :contains()
    };

    // `value` is expected in lower case already.
    CTextSelector(std::string value, Scope scope);

    bool matchesNode(const GumboNode *node) const override;

    const std::string &value() const { return m_value; }
    Scope scope() const { return static_cast<Scope>(m_scope); }

protected:
    ~CTextSelector() override;

private:
    std::string m_value;
    std::int32_t m_scope;
};
