#pragma once

#include "cnode.h"
#include "cobject.h"
#include "cselector.h"

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <vector>

// An ordered list of nodes of one document. The nodes stay valid as long as
// the document that produced them lives.
class CSelection : public CObject
{
public:
    CSelection() = default;
    explicit CSelection(GumboNode *node);
    explicit CSelection(std::vector<GumboNode *> nodes);
    CSelection(const CSelection &) = default;
    CSelection(CSelection &&) = default;
    CSelection &operator=(const CSelection &) = default;
    CSelection &operator=(CSelection &&) = default;
    ~CSelection() override;

    // Nodes below (and including) the selection's nodes that match the
    // selector, in order of first discovery, without duplicates. Throws the
    // parser's std::string on a bad selector.
    CSelection select(const std::string &selector) const;
    // The same with a selector already parsed.
    CSelection select(const CSelector &matcher) const;

    size_t count() const { return m_nodes.size(); }
    // The node at `index`, or a null node when `index` is not below count().
    CNode getNode(size_t index) const;

    const std::vector<GumboNode *> &nodes() const { return m_nodes; }

private:
    std::vector<GumboNode *> m_nodes;
};
