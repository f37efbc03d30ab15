#pragma once

#include <gumbo.h>

#include <string>

// Small walking helpers over gumbo's node tree. None of them recurses, so a
// deeply nested page cannot exhaust the stack.
namespace GumboTree {

// Children of a document, element or template node; nullptr for other nodes.
inline const GumboVector *childrenOf(const GumboNode *node)
{
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return &node->v.element.children;
    default:
        return nullptr;
    }
}

// Position of the node in its parent's children (the parser's index, checked
// against the children list so that a stale index can never derail a walk).
size_t indexInParent(const GumboNode *node);

// The next node in the parent's children, or nullptr.
const GumboNode *nextSibling(const GumboNode *node);

inline bool isElement(const GumboNode *node)
{
    return node && node->type == GUMBO_NODE_ELEMENT;
}

// Nearest earlier sibling of `node` that is an element, or nullptr.
const GumboNode *previousElement(const GumboNode *node);

// Next node of a pre-order walk below `root` (root itself comes first and is
// not returned again). Only nodes for which `descend` is true have their
// children visited. Returns nullptr when the walk is over.
enum class Descend { Elements, AllContainers };
const GumboNode *nextInSubtree(const GumboNode *root, const GumboNode *node, Descend descend);

// First attribute of an element whose name equals `name` byte for byte.
const GumboAttribute *findAttribute(const GumboNode *element, const std::string &name);

} // namespace GumboTree
