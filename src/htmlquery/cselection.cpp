#include "cselection.h"

#include "cmatchscope.h"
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

namespace {

// Asks the processor to start loading what the walk will reach soon. A
// query that looks at each node only briefly waits mostly for memory, the
// nodes and their attributes lying scattered over the heap.
void prefetch(const void *address, size_t size)
{
    const char *bytes = static_cast<const char *>(address);
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(bytes + offset);
}

// How far ahead among siblings the walk loads nodes.
constexpr size_t kLookahead = 8;
// The attributes whose names and values are loaded ahead, per element.
constexpr unsigned int kAttributesAhead = 2;

// Loads ahead of the walk along a list of siblings, the walk being at
// `index`: the node eight steps ahead, then, once a node is in, what
// queries read next of an element: its list of attributes (four steps
// ahead), the first attributes (three ahead), and their names and values
// (two ahead). Each stage reads only what an earlier one has loaded.
void prefetchAhead(const GumboVector &siblings, size_t index)
{
    const auto elementAt = [&](size_t ahead) -> const GumboElement * {
        if (index + ahead >= siblings.length)
            return nullptr;
        const GumboNode *node = static_cast<const GumboNode *>(siblings.data[index + ahead]);
        return node->type == GUMBO_NODE_ELEMENT ? &node->v.element : nullptr;
    };
    if (index + kLookahead < siblings.length)
        prefetch(siblings.data[index + kLookahead], sizeof(GumboNode));
    if (const GumboElement *element = elementAt(4); element && element->attributes.length > 0)
        prefetch(element->attributes.data, element->attributes.length * sizeof(void *));
    if (const GumboElement *element = elementAt(3)) {
        for (unsigned int i = 0; i < element->attributes.length && i < kAttributesAhead; ++i)
            prefetch(element->attributes.data[i], sizeof(GumboAttribute));
    }
    if (const GumboElement *element = elementAt(2)) {
        for (unsigned int i = 0; i < element->attributes.length && i < kAttributesAhead; ++i) {
            const GumboAttribute *attribute = static_cast<const GumboAttribute *>(element->attributes.data[i]);
            __builtin_prefetch(attribute->name);
            __builtin_prefetch(attribute->value);
        }
    }
}

// The next node of the query's pre-order walk below `root`, entering
// elements only: GumboTree::nextInSubtree with Descend::Elements, written
// out for the one loop that visits every node of the page, with what lies
// a few steps ahead loaded early.
const GumboNode *nextInWalk(const GumboNode *root, const GumboNode *node)
{
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.children.length > 0) {
        const GumboVector &children = node->v.element.children;
        for (unsigned int i = 1; i < children.length && i < kLookahead; ++i)
            prefetch(children.data[i], sizeof(GumboNode));
        return static_cast<const GumboNode *>(children.data[0]);
    }
    while (node != root) {
        const GumboNode *parent = node->parent;
        if (!parent)
            return nullptr;
        const GumboVector *siblings = GumboTree::childrenOf(parent);
        if (!siblings)
            return nullptr;
        size_t index = node->index_within_parent;
        if (index >= siblings->length || siblings->data[index] != node)
            index = GumboTree::indexInParent(node);
        if (index + 1 < siblings->length) {
            prefetchAhead(*siblings, index + 1);
            return static_cast<const GumboNode *>(siblings->data[index + 1]);
        }
        node = parent;
    }
    return nullptr;
}

} // namespace

CSelection CSelection::select(const CSelector &matcher) const
{
    // Answers the searches of this walk may remember hold for it only: the
    // tree cannot change while it runs.
    CMatchScope scope;
    std::vector<GumboNode *> result;
    // One pre-order walk can meet a node only once; overlapping subtrees of
    // several roots need a record of what was already taken.
    const bool mayRepeat = m_nodes.size() > 1;
    std::unordered_set<const GumboNode *> seen;

    for (GumboNode *root : m_nodes) {
        if (!root)
            continue;
        for (const GumboNode *node = root; node; node = nextInWalk(root, node)) {
            scope.beginNode();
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
