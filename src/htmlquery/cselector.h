#pragma once

#include "cobject.h"

#include <gumbo.h>

#include <cstdint>

class CBinarySelector;

// A selector decides whether one node of the tree matches. The base class
// covers the simple kinds; subclasses add text, attribute and combining tests.
class CSelector : public CObject
{
public:
    enum Kind : std::int32_t {
        AnyNode = 0,
        EmptyElement = 1,
        OnlyChild = 2,
        Position = 3,
        ElementName = 4,
    };

    // AnyNode or EmptyElement.
    explicit CSelector(Kind kind = AnyNode);
    // OnlyChild, counting only siblings with the same tag when `ofType`.
    static CSelector *onlyChild(bool ofType);
    // Position a*n+b among the sibling elements, from the end when `last`.
    static CSelector *position(std::int32_t a, std::int32_t b, bool ofType, bool last);
    // Elements with the given tag number.
    static CSelector *elementName(GumboTag tag);

    virtual bool matchesNode(const GumboNode *node) const;

    // This selector as the last link of a chain of compounds, when it is
    // one: a combinator (a > b, a b, a + b, a ~ b) with both its operands.
    // Other selectors are matched whole.
    virtual const CBinarySelector *combinator() const { return nullptr; }

    Kind kind() const { return static_cast<Kind>(m_kind); }
    bool ofType() const { return m_ofType; }
    std::int32_t a() const { return m_a; }
    std::int32_t b() const { return m_b; }
    bool last() const { return m_last; }
    std::int32_t tag() const { return m_tag; }

protected:
    ~CSelector() override;

private:
    bool matchesEmpty(const GumboNode *node) const;
    bool matchesOnlyChild(const GumboNode *node) const;
    bool matchesPosition(const GumboNode *node) const;

    std::int32_t m_kind;
    bool m_ofType = false;
    std::int32_t m_a = 0;
    std::int32_t m_b = 0;
    bool m_last = false;
    std::int32_t m_tag = 0;
};
