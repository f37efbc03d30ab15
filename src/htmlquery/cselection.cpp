#include "cselection.h"

#include "cmatchmemo.h"
#include "cparser.h"
#include "gumbotree.h"

#include <unordered_set>

CSelection::CSelection(GumboNode *node)
{
    if (node)
        m_nodes.push_back(node);
}

CSelection::CSelection(std::vector<GumboNode *> nodes) : m_nodes(std::move(nodes)) {}

CSelection::~CSelection() = default;

CSelection CSelection::select(const std::string &selector) const
{
    const CRef<CSelector> matcher = CParser::compile(selector);
    return select(*matcher);
}

CSelection CSelection::select(const CSelector &matcher) const
{
    // Answers of the searches below, above and beside nodes hold for this
    // walk only: the tree cannot change while it runs.
    CMatchMemo memo;
    std::vector<GumboNode *> result;
    // One pre-order walk can meet a node only once; overlapping subtrees of
    // several roots need a record of what was already taken.
    const bool mayRepeat = m_nodes.size() > 1;
    std::unordered_set<const GumboNode *> seen;

    for (GumboNode *root : m_nodes) {
        if (!root)
            continue;
        for (const GumboNode *node = root; node;
             node = GumboTree::nextInSubtree(root, node, GumboTree::Descend::Elements)) {
            if (!matcher.matchesNode(node))
                continue;
            if (mayRepeat && !seen.insert(node).second)
                continue;
            result.push_back(const_cast<GumboNode *>(node));
        }
    }
    return CSelection(std::move(result));
}

CNode CSelection::getNode(size_t index) const
{
    if (index >= m_nodes.size())
        return CNode();
    return CNode(m_nodes[index]);
}
