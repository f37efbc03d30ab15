#pragma once

#include "cref.h"
#include "cselector.h"

// Combines two selectors: alternatives, a compound, or a combinator.
class CBinarySelector : public CSelector
{
public:
    enum BinaryKind : std::int32_t {
        Union = 0,        // a, b
        Intersection = 1, // the parts of one compound
        Child = 2,        // a > b
        Descendant = 3,   // a b
        Sibling = 4,      // a + b (adjacent), a ~ b
    };

    // Takes one reference on each operand.
    CBinarySelector(BinaryKind kind, CSelector *first, CSelector *second, bool adjacent = false);

    bool matchesNode(const GumboNode *node) const override;
    const CBinarySelector *combinator() const override;

    CSelector *first() const { return m_first.get(); }
    CSelector *second() const { return m_second.get(); }
    BinaryKind binaryKind() const { return static_cast<BinaryKind>(m_binaryKind); }
    bool adjacent() const { return m_adjacent; }

protected:
    ~CBinarySelector() override;

private:
    bool matchesSibling(const GumboNode *node) const;

    CRef<CSelector> m_first;
    CRef<CSelector> m_second;
    std::int32_t m_binaryKind;
    bool m_adjacent;
};
