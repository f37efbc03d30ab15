#include "cmatchmemo.h"

#include "cnode.h"
#include "cselector.h"
#include "gumbotree.h"
#include "textutil.h"

#include <algorithm>
#include <vector>

namespace {

bool isContainer(const GumboNode *node)
{
    return GumboTree::childrenOf(node) != nullptr;
}

// Nodes whose whole text is made of their children's texts.
bool hasTextOfChildren(const GumboNode *node)
{
    return node->type == GUMBO_NODE_DOCUMENT || node->type == GUMBO_NODE_ELEMENT;
}

} // namespace

CMatchMemo::CMatchMemo() = default;

CMatchMemo::~CMatchMemo() = default;

CMatchMemo::Answers &CMatchMemo::answers(const CSelector *selector, Search search)
{
    return m_answers[{selector, search}];
}

bool CMatchMemo::anyBelow(const CSelector *selector, const GumboNode *node)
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

bool CMatchMemo::anyAboveOrSelf(const CSelector *selector, const GumboNode *node)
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

bool CMatchMemo::anyEarlierOrSelf(const CSelector *selector, const GumboNode *node)
{
    Answers &known = answers(selector, EarlierOrSelf);
    std::vector<const GumboNode *> path;
    bool result = false;
    for (const GumboNode *at = node; at; at = GumboTree::previousElement(at)) {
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

bool CMatchMemo::textContains(const std::string &needle, const GumboNode *node)
{
    const TextSpan *span = textSpan(node);
    if (!span)
        return TextUtil::contains(TextUtil::lowerAscii(CNode::allText(node)), needle);
    // The nearest place at or after the start of the stretch is the one
    // that ends first.
    const std::vector<size_t> &starts = places(needle, span->text);
    const auto first = std::lower_bound(starts.begin(), starts.end(), span->begin);
    return first != starts.end() && *first + needle.size() <= span->end;
}

bool CMatchMemo::ownTextContains(const CSelector *selector, const std::string &needle, const GumboNode *node)
{
    Answers &known = answers(selector, OwnText);
    if (const auto it = known.find(node); it != known.end())
        return it->second;
    const bool found = TextUtil::contains(TextUtil::lowerAscii(CNode::directText(node)), needle);
    known[node] = found;
    return found;
}

const CMatchMemo::TextSpan *CMatchMemo::textSpan(const GumboNode *node)
{
    if (const auto it = m_textSpans.find(node); it != m_textSpans.end())
        return &it->second;
    // The node's text is one stretch of the text of every ancestor reached
    // through documents and elements: gather the highest one's, once.
    const GumboNode *root = node;
    while (root->parent && hasTextOfChildren(root->parent))
        root = root->parent;
    gatherText(root);
    const auto it = m_textSpans.find(node);
    return it != m_textSpans.end() ? &it->second : nullptr;
}

void CMatchMemo::gatherText(const GumboNode *root)
{
    const size_t index = m_texts.size();
    m_texts.emplace_back();
    std::string &text = m_texts.back();

    // The walk of CNode::allText, without a stack of calls: text nodes give
    // their text, documents and elements their children's and a "p" element
    // CR LF after them, other nodes nothing. Each node's stretch runs from
    // where it is entered to where it is left.
    struct Open
    {
        const GumboNode *node;
        size_t begin;
        unsigned int next;
    };
    std::vector<Open> open;
    const auto enter = [&](const GumboNode *node) {
        const size_t begin = text.size();
        if (hasTextOfChildren(node)) {
            open.push_back({node, begin, 0});
            return;
        }
        if (node->type == GUMBO_NODE_TEXT)
            text.append(node->v.text.text);
        m_textSpans[node] = {index, begin, text.size()};
    };
    enter(root);
    while (!open.empty()) {
        const GumboNode *node = open.back().node;
        const GumboVector *children = GumboTree::childrenOf(node);
        if (open.back().next < children->length) {
            enter(static_cast<const GumboNode *>(children->data[open.back().next++]));
            continue;
        }
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_P)
            text.append("\r\n");
        m_textSpans[node] = {index, open.back().begin, text.size()};
        open.pop_back();
    }
    TextUtil::toLowerAscii(text);
}

const std::vector<size_t> &CMatchMemo::places(const std::string &needle, size_t text)
{
    auto byText = m_places.find(needle);
    if (byText == m_places.end())
        byText = m_places.emplace(needle, std::unordered_map<size_t, std::vector<size_t>>()).first;
    auto found = byText->second.find(text);
    if (found == byText->second.end())
        found = byText->second.emplace(text, TextUtil::findAll(m_texts[text], needle)).first;
    return found->second;
}

CMatchMemo::SiblingCounts CMatchMemo::siblingCounts(const GumboNode *node)
{
    auto it = m_siblingCounts.find(node);
    if (it == m_siblingCounts.end()) {
        countSiblings(node->parent);
        it = m_siblingCounts.find(node);
    }
    return it != m_siblingCounts.end() ? it->second : SiblingCounts();
}

void CMatchMemo::countSiblings(const GumboNode *parent)
{
    const GumboVector *children = GumboTree::childrenOf(parent);
    // Counted forwards, then the totals give the counts after each one. The
    // counts by tag are left at zero for the next list.
    std::vector<size_t> &ofTag = m_tagCounts;
    if (ofTag.empty())
        ofTag.assign(GUMBO_TAG_LAST + 1, 0);
    const auto tagOf = [](const GumboNode *element) {
        return std::min<size_t>(element->v.element.tag, GUMBO_TAG_LAST);
    };
    size_t elements = 0;
    for (unsigned int i = 0; i < children->length; ++i) {
        const GumboNode *child = static_cast<const GumboNode *>(children->data[i]);
        if (!GumboTree::isElement(child))
            continue;
        SiblingCounts &counts = m_siblingCounts[child];
        counts.before = elements++;
        counts.beforeOfType = ofTag[tagOf(child)]++;
    }
    for (unsigned int i = 0; i < children->length; ++i) {
        const GumboNode *child = static_cast<const GumboNode *>(children->data[i]);
        if (!GumboTree::isElement(child))
            continue;
        SiblingCounts &counts = m_siblingCounts[child];
        counts.after = elements - counts.before - 1;
        counts.afterOfType = ofTag[tagOf(child)] - counts.beforeOfType - 1;
    }
    for (unsigned int i = 0; i < children->length; ++i) {
        const GumboNode *child = static_cast<const GumboNode *>(children->data[i]);
        if (GumboTree::isElement(child))
            ofTag[tagOf(child)] = 0;
    }
}
