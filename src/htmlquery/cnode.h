#pragma once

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

private:
    GumboNode *m_node;
};
