/*
 * Steps through gumbo's tree by parent links and child lists, with loops in place of recursion.
 * The sibling helpers find the node's place through indexInParent, and nextInSubtree builds its
 * climb on nextSibling. No state is kept between calls, so a walk's position is just the node last
 * returned.
 */
#include "gumbotree.h"


namespace GumboTree {

size_t indexInParent(const GumboNode *node)
{
    const GumboVector *siblings = node->parent ? childrenOf(node->parent) : nullptr;
    if (!siblings)
        return 0;
    const size_t index = node->index_within_parent;
    if (index < siblings->length && siblings->data[index] == node)
        return index;
    // The stored index did not lead back to this node, so the list is searched for its real place.
    for (size_t i = 0; i < siblings->length; ++i) {
        if (siblings->data[i] == node)
            return i;
    }
    // Zero also stands for a node without a parent list or not found in it, so it does not prove a
    // first place.
    return 0;
}

const GumboNode *nextSibling(const GumboNode *node)
{
    const GumboNode *parent = node->parent;
    if (!parent)
        return nullptr;
    const GumboVector *siblings = childrenOf(parent);
    const size_t next = indexInParent(node) + 1;
    if (!siblings || next >= siblings->length)
        return nullptr;
    return static_cast<const GumboNode *>(siblings->data[next]);
}

const GumboNode *previousElement(const GumboNode *node)
{
    const GumboVector *siblings = node->parent ? childrenOf(node->parent) : nullptr;
    if (!siblings)
        return nullptr;
    // The decrement follows the test, so index 2 looks at 1 and then 0, and index 0 looks at
    // nothing without wrapping round.
    for (size_t i = indexInParent(node); i-- > 0;) {
        const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
        if (isElement(sibling))
            return sibling;
    }
    return nullptr;
}

static bool descendsInto(const GumboNode *node, Descend descend)
{
    if (node->type == GUMBO_NODE_ELEMENT)
        return true;
    return descend == Descend::AllContainers
            && (node->type == GUMBO_NODE_TEMPLATE || node->type == GUMBO_NODE_DOCUMENT);
}

const GumboNode *nextInSubtree(const GumboNode *root, const GumboNode *node, Descend descend)
{
    if (descendsInto(node, descend)) {
        const GumboVector *children = childrenOf(node);
        if (children && children->length > 0)
            return static_cast<const GumboNode *>(children->data[0]);
    }
    // Climbs until an ancestor has a next sibling, stopping at root so the walk never leaves its
    // subtree. With children A and C under root and B under A, the order is A, B, C, then nullptr.
    while (node != root) {
        if (const GumboNode *next = nextSibling(node))
            return next;
        node = node->parent;
    }
    return nullptr;
}

const GumboAttribute *findAttribute(const GumboNode *element, const std::string &name)
{
    // Reads the element member of the node's union unchecked, so the caller must pass an element.
    const GumboVector &attributes = element->v.element.attributes;
    const size_t length = name.size();
    for (unsigned int i = 0; i < attributes.length; ++i) {
        const GumboAttribute *attr = static_cast<const GumboAttribute *>(attributes.data[i]);
        // Compared up to the first difference, never past the end of the
        // attribute's name: a byte 0 in `name` matches nothing.
        const char *have = attr->name;
        size_t at = 0;
        while (at < length && have[at] != '\0' && have[at] == name[at])
            ++at;
        // Both names must end together: "hre" agrees with "href" for three bytes but is refused at
        // the "f".
        if (at == length && have[length] == '\0')
            return attr;
    }
    return nullptr;
}

} // namespace GumboTree
