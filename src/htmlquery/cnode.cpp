/*
 * Reads text, tag names and attribute values out of a gumbo tree node without changing or owning
 * it. The member functions work on the handle's node, and the two text ones pass it on to the
 * static versions, which also serve callers holding a bare node. A null node gives an empty string
 * throughout.
 */
#include "cnode.h"

#include "gumbotree.h"

#include <cstring>

CNode::~CNode() = default;

std::string CNode::allText() const
{
    return allText(m_node);
}

std::string CNode::directText() const
{
    return directText(m_node);
}

std::string CNode::attribute(const std::string &name) const
{
    if (!m_node || m_node->type != GUMBO_NODE_ELEMENT)
        return {};
    const GumboAttribute *attr = GumboTree::findAttribute(m_node, name);
    return attr ? std::string(attr->value) : std::string();
}

std::string CNode::tagName() const
{
    if (!m_node || m_node->type != GUMBO_NODE_ELEMENT)
        return {};
    const GumboElement &element = m_node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    // Gumbo has no name for an unknown tag, so it is cut out of the source text, on a copy of the
    // piece: "<foo a=1>" gives "foo".
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length < 2 || piece.data[0] != '<')
        return {};
    gumbo_tag_from_original_text(&piece);
    return std::string(piece.data ? piece.data : "", piece.length);
}

std::string CNode::allText(const GumboNode *node)
{
    std::string text;
    appendAllText(node, text, [](const std::string &) { return true; });
    return text;
}

std::string CNode::directText(const GumboNode *node)
{
    std::string text;
    if (!node || (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT))
        return text;
    const GumboVector *children = GumboTree::childrenOf(node);
    for (unsigned int i = 0; i < children->length; ++i) {
        const GumboNode *child = static_cast<const GumboNode *>(children->data[i]);
        if (child->type == GUMBO_NODE_TEXT)
            text.append(child->v.text.text);
    }
    return text;
}
