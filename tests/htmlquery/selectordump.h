/*
 * Writes a selector tree as nested text, so that two parses can be compared as strings. The
 * function first finds the node's class by dynamic_cast and recurses into the operands; a node of
 * none of those classes is described by its kind().
 */
#pragma once

// Canonical text form of a parsed selector tree, for comparing parses.

#include "cattributeselector.h"
#include "cbinaryselector.h"
#include "cselector.h"
#include "ctextselector.h"
#include "cunaryselector.h"

#include <gumbo.h>

#include <string>

inline std::string dumpSelector(const CSelector *selector)
{
    // A missing operand shows up in the dump instead of crashing it.
    if (!selector)
        return "null";
    if (auto text = dynamic_cast<const CTextSelector *>(selector))
        return (text->scope() == CTextSelector::AllText ? "contains(" : "containsown(") + text->value() + ")";
    if (auto unary = dynamic_cast<const CUnarySelector *>(selector)) {
        // Indexed by the value of unaryKind(), so the order must follow that enum.
        const char *names[] = {"not(", "has(", "haschild("};
        return names[unary->unaryKind()] + dumpSelector(unary->operand()) + ")";
    }
    if (auto binary = dynamic_cast<const CBinarySelector *>(selector)) {
        std::string name;
        switch (binary->binaryKind()) {
        case CBinarySelector::Union: name = "or"; break;
        case CBinarySelector::Intersection: name = "and"; break;
        case CBinarySelector::Child: name = "child"; break;
        case CBinarySelector::Descendant: name = "desc"; break;
        // Both sibling combinators share one kind; adjacent() tells "a+b" (adj) from "a ~ b"
        // (sib).
        case CBinarySelector::Sibling: name = binary->adjacent() ? "adj" : "sib"; break;
        }
        return name + "(" + dumpSelector(binary->first()) + "," + dumpSelector(binary->second()) + ")";
    }
    if (auto attr = dynamic_cast<const CAttributeSelector *>(selector)) {
        const char *ops[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
        // A bare "[a]" has neither operator nor value to print.
        if (attr->attributeKind() == CAttributeSelector::Exists)
            return "[" + attr->key() + "]";
        return "[" + attr->key() + ops[attr->attributeKind()] + attr->value() + "]";
    }
    switch (selector->kind()) {
    case CSelector::AnyNode:
        return "*";
    case CSelector::EmptyElement:
        return "empty";
    case CSelector::OnlyChild:
        return selector->ofType() ? "only-of-type" : "only-child";
    case CSelector::Position: {
        // ":nth-last-of-type(3n)" has a=3 and b=0 and sets both flags, giving nth(3,0,type,last).
        std::string text = "nth(" + std::to_string(selector->a()) + "," + std::to_string(selector->b());
        if (selector->ofType())
            text += ",type";
        if (selector->last())
            text += ",last";
        return text + ")";
    }
    case CSelector::ElementName:
        // Unknown names all dump alike, so this text cannot tell "foo" from "bar".
        if (selector->tag() == GUMBO_TAG_UNKNOWN)
            return "tag(?)";
        return std::string("tag(") + gumbo_normalized_tagname(static_cast<GumboTag>(selector->tag())) + ")";
    }
    return "?";
}
