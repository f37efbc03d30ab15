/*
 * Turns query results into one line of text that a test can compare with a literal. selectionNames
 * walks the selection in its own order and joins what nodeName returns for each node.
 */
#pragma once

// Short names for the nodes of a selection, for comparing query results.

#include "cnode.h"
#include "cselection.h"

#include <gumbo.h>

#include <string>

inline std::string nodeName(const GumboNode *node)
{
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return "#document";
    case GUMBO_NODE_ELEMENT: {
        const std::string id = CNode(const_cast<GumboNode *>(node)).attribute("id");
        // The id wins, so `<b id=x>` gives "x" and a plain `<b>` gives "b".
        return id.empty() ? CNode(const_cast<GumboNode *>(node)).tagName() : id;
    }
    case GUMBO_NODE_TEXT:
        // Quotes keep the text b apart from an element b.
        return "'" + std::string(node->v.text.text) + "'";
    case GUMBO_NODE_CDATA:
        return "#cdata";
    case GUMBO_NODE_COMMENT:
        return "#comment";
    case GUMBO_NODE_WHITESPACE:
        return "#ws";
    case GUMBO_NODE_TEMPLATE:
        return "#template";
    }
    return "?";
}

inline std::string selectionNames(const CSelection &selection)
{
    std::string names;
    for (size_t i = 0; i < selection.count(); ++i) {
        if (i > 0)
            names += ' ';
        names += nodeName(selection.getNode(i).gumboNode());
    }
    return names;
}
