#pragma once

#include "cref.h"
#include "cselector.h"

// Applies one operand selector: negation, or a search below the node.
class CUnarySelector : public CSelector
{
public:
    enum UnaryKind : std::int32_t {
        Not = 0,         // :not()
        HasDescendant = 1, // :has()
        HasChild = 2,    // :haschild()
    };

    // Takes one reference on `operand`.
    CUnarySelector(CSelector *operand, UnaryKind kind);

    bool matchesNode(const GumboNode *node) const override;

    CSelector *operand() const { return m_operand.get(); }
    UnaryKind unaryKind() const { return static_cast<UnaryKind>(m_unaryKind); }

protected:
    ~CUnarySelector() override;

private:
    CRef<CSelector> m_operand;
    std::int32_t m_unaryKind;
};
