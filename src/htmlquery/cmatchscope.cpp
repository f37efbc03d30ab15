#include "cmatchscope.h"

#include "cbinaryselector.h"
#include "cnode.h"
#include "cselector.h"
#include "gumbotree.h"
#include "textutil.h"

thread_local CMatchScope *CMatchScope::s_current = nullptr;
thread_local size_t CMatchScope::s_memosBuilt = 0;

namespace {

// Steps of direct walks allowed for each node a query matches: ancestors,
// siblings and subtree nodes visited. The pages the program reads need a
// few dozen at most; a deep page or a long list spends them and goes on
// with remembered answers.
constexpr size_t kAllowance = 64;

// Lists of siblings up to this long are counted directly.
constexpr unsigned int kShortList = 64;

// Texts up to this long are gathered directly (within the allowance).
constexpr size_t kDirectTextBytes = 16 * 1024;

// Whether `sibling` counts among the siblings of the element `node`: an
// element, and of the same tag when `ofType` (every unknown tag being the
// same one).
bool countsAsSibling(const GumboNode *sibling, const GumboNode *node, bool ofType)
{
    if (!GumboTree::isElement(sibling))
        return false;
    if (!ofType)
        return true;
    const auto tagOf = [](const GumboNode *element) {
        return element->v.element.tag < GUMBO_TAG_LAST ? element->v.element.tag : GUMBO_TAG_LAST;
    };
    return tagOf(sibling) == tagOf(node);
}

} // namespace

CMatchScope::CMatchScope() : m_allowance(kAllowance)
{
    if (!s_current) {
        s_current = this;
        m_installed = true;
    }
}

CMatchScope::~CMatchScope()
{
    if (m_installed)
        s_current = nullptr;
}

void CMatchScope::beginNode()
{
    m_allowance = kAllowance;
}

size_t CMatchScope::memosBuilt()
{
    return s_memosBuilt;
}

bool CMatchScope::spend()
{
    if (m_allowance == 0)
        return false;
    --m_allowance;
    return true;
}

CMatchMemo &CMatchScope::memo()
{
    if (!m_memo) {
        m_memo = std::make_unique<CMatchMemo>();
        ++s_memosBuilt;
    }
    return *m_memo;
}

bool CMatchScope::operandMatches(const CSelector *selector, const GumboNode *node)
{
    ++m_nesting;
    const bool matches = selector->matchesNode(node);
    --m_nesting;
    return matches;
}

bool CMatchScope::rememberedBelow(const CSelector *selector, const GumboNode *node)
{
    ++m_nesting;
    const bool found = memo().anyBelow(selector, node);
    --m_nesting;
    return found;
}

bool CMatchScope::rememberedAboveOrSelf(const CSelector *selector, const GumboNode *node)
{
    ++m_nesting;
    const bool found = memo().anyAboveOrSelf(selector, node);
    --m_nesting;
    return found;
}

bool CMatchScope::rememberedEarlierOrSelf(const CSelector *selector, const GumboNode *node)
{
    ++m_nesting;
    const bool found = memo().anyEarlierOrSelf(selector, node);
    --m_nesting;
    return found;
}

bool CMatchScope::anyBelow(const CSelector *selector, const GumboNode *node)
{
    if (!node || !GumboTree::childrenOf(node))
        return false;
    if (s_current)
        return s_current->below(selector, node);
    CMatchScope scope;
    return scope.below(selector, node);
}

bool CMatchScope::below(const CSelector *selector, const GumboNode *node)
{
    if (m_nesting > 0)
        return rememberedBelow(selector, node);
    for (const GumboNode *at = GumboTree::nextInSubtree(node, node, GumboTree::Descend::AllContainers); at;
         at = GumboTree::nextInSubtree(node, at, GumboTree::Descend::AllContainers)) {
        if (!spend())
            return rememberedBelow(selector, node);
        if (operandMatches(selector, at))
            return true;
    }
    return false;
}

bool CMatchScope::anyAbove(const CSelector *selector, const GumboNode *node)
{
    if (!node || !node->parent)
        return false;
    if (s_current) {
        if (s_current->m_nesting > 0)
            return s_current->rememberedAboveOrSelf(selector, node->parent);
        return s_current->ancestorsMatch(selector, node) == Matches;
    }
    CMatchScope scope;
    return scope.ancestorsMatch(selector, node) == Matches;
}

bool CMatchScope::anyEarlierSibling(const CSelector *selector, const GumboNode *node)
{
    if (!node)
        return false;
    if (s_current) {
        if (s_current->m_nesting > 0) {
            const GumboNode *previous = GumboTree::previousElement(node);
            return previous && s_current->rememberedEarlierOrSelf(selector, previous);
        }
        return s_current->earlierSiblingsMatch(selector, node) == Matches;
    }
    CMatchScope scope;
    return scope.earlierSiblingsMatch(selector, node) == Matches;
}

CMatchScope::Outcome CMatchScope::chainMatches(const CSelector *selector, const GumboNode *node)
{
    const CBinarySelector *link = selector->combinator();
    if (!link)
        return operandMatches(selector, node) ? Matches : FailsHere;
    const CSelector *earlier = link->first();
    const CSelector *last = link->second();
    switch (link->binaryKind()) {
    case CBinarySelector::Child:
        if (!operandMatches(last, node))
            return FailsHere;
        if (!node->parent)
            return FailsEverywhere;
        // Whatever the parent's try rules out holds for this node too.
        return chainMatches(earlier, node->parent);
    case CBinarySelector::Descendant:
        if (!operandMatches(last, node))
            return FailsHere;
        return ancestorsMatch(earlier, node);
    default: // Sibling
        if (!GumboTree::isElement(node) || !node->parent || !operandMatches(last, node))
            return FailsHere;
        if (link->adjacent()) {
            const GumboNode *previous = GumboTree::previousElement(node);
            return previous ? chainMatches(earlier, previous) : FailsAmongSiblings;
        }
        return earlierSiblingsMatch(earlier, node);
    }
}

CMatchScope::Outcome CMatchScope::ancestorsMatch(const CSelector *selector, const GumboNode *node)
{
    for (const GumboNode *at = node->parent; at; at = at->parent) {
        if (!spend())
            return rememberedAboveOrSelf(selector, at) ? Matches : FailsEverywhere;
        const Outcome outcome = chainMatches(selector, at);
        // A try that failed everywhere fails for every higher ancestor as
        // well: they have fewer ancestors still. Failures among siblings
        // are those of this ancestor's siblings only.
        if (outcome == Matches || outcome == FailsEverywhere)
            return outcome;
    }
    return FailsEverywhere;
}

CMatchScope::Outcome CMatchScope::earlierSiblingsMatch(const CSelector *selector, const GumboNode *node)
{
    for (const GumboNode *at = GumboTree::previousElement(node); at; at = GumboTree::previousElement(at)) {
        if (!spend())
            return rememberedEarlierOrSelf(selector, at) ? Matches : FailsAmongSiblings;
        const Outcome outcome = chainMatches(selector, at);
        // Earlier siblings have fewer siblings before them and the same
        // ancestors: what ruled out this one rules them out too.
        if (outcome != FailsHere)
            return outcome;
    }
    return FailsAmongSiblings;
}

size_t CMatchScope::siblingsBeside(const GumboNode *node, bool ofType, bool after)
{
    const GumboVector *siblings = GumboTree::childrenOf(node->parent);
    if (siblings->length > kShortList && s_current) {
        const CMatchMemo::SiblingCounts counts = s_current->memo().siblingCounts(node);
        return ofType ? (after ? counts.afterOfType : counts.beforeOfType) : (after ? counts.after : counts.before);
    }
    const size_t self = GumboTree::indexInParent(node);
    size_t count = 0;
    for (size_t i = after ? self + 1 : 0; i < (after ? siblings->length : self); ++i)
        count += countsAsSibling(static_cast<const GumboNode *>(siblings->data[i]), node, ofType);
    return count;
}

bool CMatchScope::textContains(const std::string &needle, const GumboNode *node)
{
    if (!node)
        return false;
    if (needle.empty())
        return true;
    CMatchScope *scope = s_current;
    if (!scope)
        return TextUtil::contains(TextUtil::lowerAscii(CNode::allText(node)), needle);
    if (scope->m_nesting == 0) {
        std::string text;
        if (scope->gatherText(node, text)) {
            TextUtil::toLowerAscii(text);
            return TextUtil::contains(text, needle);
        }
    }
    return scope->memo().textContains(needle, node);
}

bool CMatchScope::ownTextContains(const CSelector *selector, const std::string &needle, const GumboNode *node)
{
    if (!node)
        return false;
    if (needle.empty())
        return true;
    CMatchScope *scope = s_current;
    if (!scope || scope->m_nesting == 0)
        return TextUtil::contains(TextUtil::lowerAscii(CNode::directText(node)), needle);
    return scope->memo().ownTextContains(selector, needle, node);
}

bool CMatchScope::gatherText(const GumboNode *node, std::string &text)
{
    // The walk of CNode::allText, within the allowance and the length limit.
    return CNode::appendAllText(node, text, [this](const std::string &sofar) {
               return spend() && sofar.size() <= kDirectTextBytes;
           })
        && text.size() <= kDirectTextBytes;
}
