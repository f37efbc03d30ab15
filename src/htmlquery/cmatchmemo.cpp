#include "cmatchmemo.h"

#include "cselector.h"
#include "gumbotree.h"

#include <vector>

thread_local CMatchMemo *CMatchMemo::s_current = nullptr;

namespace {

bool isContainer(const GumboNode *node)
{
    return GumboTree::childrenOf(node) != nullptr;
}

} // namespace

CMatchMemo::CMatchMemo()
{
    if (!s_current) {
        s_current = this;
        m_installed = true;
    }
}

CMatchMemo::~CMatchMemo()
{
    if (m_installed)
        s_current = nullptr;
}

CMatchMemo &CMatchMemo::current()
{
    return *s_current;
}

CMatchMemo::Answers &CMatchMemo::answers(const CSelector *selector, Search search)
{
    return m_answers[{selector, search}];
}

bool CMatchMemo::anyBelow(const CSelector *selector, const GumboNode *node)
{
    if (!node || !isContainer(node))
        return false;
    CMatchMemo scope;
    return current().belowOf(selector, node);
}

bool CMatchMemo::anyAbove(const CSelector *selector, const GumboNode *node)
{
    if (!node || !node->parent)
        return false;
    CMatchMemo scope;
    return current().aboveOrSelf(selector, node->parent);
}

bool CMatchMemo::anyEarlierSibling(const CSelector *selector, const GumboNode *node)
{
    const GumboNode *previous = node ? previousElement(node) : nullptr;
    if (!previous)
        return false;
    CMatchMemo scope;
    return current().earlierOrSelf(selector, previous);
}

const GumboNode *CMatchMemo::previousElement(const GumboNode *node)
{
    const GumboVector *siblings = node->parent ? GumboTree::childrenOf(node->parent) : nullptr;
    if (!siblings)
        return nullptr;
    for (size_t i = GumboTree::indexInParent(node); i-- > 0;) {
        const GumboNode *sibling = static_cast<const GumboNode *>(siblings->data[i]);
        if (GumboTree::isElement(sibling))
            return sibling;
    }
    return nullptr;
}

bool CMatchMemo::belowOf(const CSelector *selector, const GumboNode *node)
{
    Answers &known = answers(selector, Below);
    if (const auto it = known.find(node); it != known.end())
        return it->second;

    // The containers of the subtree that have no answer yet, parents before
    // children; a container with an answer is not entered again.
    std::vector<const GumboNode *> order;
    std::vector<const GumboNode *> pending{node};
    while (!pending.empty()) {
        const GumboNode *container = pending.back();
        pending.pop_back();
        order.push_back(container);
        const GumboVector *children = GumboTree::childrenOf(container);
        for (unsigned int i = 0; i < children->length; ++i) {
            const GumboNode *child = static_cast<const GumboNode *>(children->data[i]);
            if (isContainer(child) && !known.count(child))
                pending.push_back(child);
        }
    }
    // Children are answered before their parents: each node is matched
    // once, as the child of the one container that holds it.
    for (size_t k = order.size(); k-- > 0;) {
        const GumboNode *container = order[k];
        const GumboVector *children = GumboTree::childrenOf(container);
        bool found = false;
        for (unsigned int i = 0; i < children->length && !found; ++i) {
            const GumboNode *child = static_cast<const GumboNode *>(children->data[i]);
            found = selector->matchesNode(child);
            if (!found && isContainer(child))
                found = known.at(child);
        }
        known[container] = found;
    }
    return known.at(node);
}

bool CMatchMemo::aboveOrSelf(const CSelector *selector, const GumboNode *node)
{
    Answers &known = answers(selector, AboveOrSelf);
    // Climb until a node answers, then give every node on the way the same
    // answer: none of them matched, so each has what its parent has.
    std::vector<const GumboNode *> path;
    bool result = false;
    for (const GumboNode *at = node; at; at = at->parent) {
        if (const auto it = known.find(at); it != known.end()) {
            result = it->second;
            break;
        }
        if (selector->matchesNode(at)) {
            known[at] = true;
            result = true;
            break;
        }
        path.push_back(at);
    }
    for (const GumboNode *at : path)
        known[at] = result;
    return result;
}

bool CMatchMemo::earlierOrSelf(const CSelector *selector, const GumboNode *node)
{
    Answers &known = answers(selector, EarlierOrSelf);
    std::vector<const GumboNode *> path;
    bool result = false;
    for (const GumboNode *at = node; at; at = previousElement(at)) {
        if (const auto it = known.find(at); it != known.end()) {
            result = it->second;
            break;
        }
        if (selector->matchesNode(at)) {
            known[at] = true;
            result = true;
            break;
        }
        path.push_back(at);
    }
    for (const GumboNode *at : path)
        known[at] = result;
    return result;
}
