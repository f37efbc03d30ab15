#pragma once

#include "gumbotree.h"

#include <gumbo.h>

#include <string>

// A non-owning handle on one node of a parsed document, or on nothing.
class CNode
{
public:
    explicit CNode(GumboNode *node = nullptr) : m_node(node) {}
    virtual ~CNode();

    bool isNull() const { return m_node == nullptr; }
    GumboNode *gumboNode() const { return m_node; }

    // Whole text of the node: text nodes depth first, a "p" element followed
    // by CR LF. Empty for a null handle.
    std::string allText() const;
    // Texts of the node's own text children.
    std::string directText() const;
    // Value of the first attribute named `name`, or empty.
    std::string attribute(const std::string &name) const;
    // Tag name as written in the page, lower case for known elements;
    // empty for nodes that are not elements.
    std::string tagName() const;

    static std::string allText(const GumboNode *node);
    static std::string directText(const GumboNode *node);
    // Appends allText(node) to text, asking keepGoing(text) before each
    // node it visits; stops and returns false as soon as that says no.
    template <class KeepGoing>
    static bool appendAllText(const GumboNode *node, std::string &text, KeepGoing keepGoing);

private:
    GumboNode *m_node;
};

template <class KeepGoing>
bool CNode::appendAllText(const GumboNode *node, std::string &text, KeepGoing keepGoing)
{
    if (!node)
        return true;
    // Iterative depth-first walk: pages can nest far deeper than the stack.
    const GumboNode *current = node;
    for (;;) {
        if (!keepGoing(static_cast<const std::string &>(text)))
            return false;
        const GumboVector *children = nullptr;
        if (current->type == GUMBO_NODE_TEXT)
            text.append(current->v.text.text);
        else if (current->type == GUMBO_NODE_DOCUMENT || current->type == GUMBO_NODE_ELEMENT)
            children = GumboTree::childrenOf(current);

        if (children && children->length > 0) {
            current = static_cast<const GumboNode *>(children->data[0]);
            continue;
        }
        // Leave finished nodes upwards, closing each element on the way.
        for (;;) {
            if (current->type == GUMBO_NODE_ELEMENT && current->v.element.tag == GUMBO_TAG_P)
                text.append("\r\n");
            if (current == node)
                return true;
            if (const GumboNode *next = GumboTree::nextSibling(current)) {
                current = next;
                break;
            }
            current = current->parent;
        }
    }
}
