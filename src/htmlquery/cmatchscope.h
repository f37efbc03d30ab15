#pragma once

#include "cmatchmemo.h"

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string>

class CSelector;

// How the searches that look beyond the node being matched (the descendant
// and general sibling combinators, ":has", the text selectors, positions
// among siblings) are answered during one query.
//
// For the node the query is matching, they walk the tree directly. A chain
// of compounds and combinators ("div ul > li a") is tried from right to
// left, and gives up as soon as no other placement of its earlier
// compounds can succeed: a compound that finds no match among all the
// ancestors of a node finds none among the ancestors of a higher one
// either, so each node costs one climb, however long the chain. Pages the
// program reads cost no more than that walk, and nothing is built.
//
// Two kinds of walk would cost too much done directly; those are answered
// from a CMatchMemo, built at the first need:
//  - a search tried while another search runs (":has(b)" in a compound
//    tried against the ancestors of many nodes, ":not(a b) c", "a:has(b c)"):
//    done directly, the inner search would be redone for every outer step;
//  - a walk that goes on for long (a very deep page, a long list of
//    siblings, a big subtree or text): each node the query matches allows
//    its direct walks a fixed number of steps, and what is left when they
//    are spent is answered from the memo.
// Positions are counted directly in short lists of siblings and once per
// list in long ones.
//
// A scope is current on its thread from construction to destruction, unless
// another one already was (that one then goes on serving). A query makes one
// for its whole walk; a search that finds none makes one for itself, so that
// a selector matched on its own never sees answers about another tree.
class CMatchScope
{
public:
    CMatchScope();
    ~CMatchScope();

    CMatchScope(const CMatchScope &) = delete;
    CMatchScope &operator=(const CMatchScope &) = delete;

    // The query moves on to its next node: the direct walks get a fresh
    // allowance of steps.
    void beginNode();

    // Whether `selector` matches some node below `node` (any depth, any node
    // type; templates and documents are searched too).
    static bool anyBelow(const CSelector *selector, const GumboNode *node);
    // Whether `selector` matches some ancestor of `node`.
    static bool anyAbove(const CSelector *selector, const GumboNode *node);
    // Whether `selector` matches some element among the earlier siblings of
    // `node`.
    static bool anyEarlierSibling(const CSelector *selector, const GumboNode *node);

    // How many element siblings come before `node` (after it when
    // `after`), counting only those with its tag when `ofType`. `node` is an
    // element whose parent has children.
    static size_t siblingsBeside(const GumboNode *node, bool ofType, bool after);

    // Whether the whole text of `node` (CNode::allText), ASCII-lower-cased,
    // contains `needle` (expected in lower case).
    static bool textContains(const std::string &needle, const GumboNode *node);
    // The same for the node's own text (CNode::directText); `selector`
    // names the search whose answers a memo keeps.
    static bool ownTextContains(const CSelector *selector, const std::string &needle, const GumboNode *node);

    // How many memos this thread has built so far: what the queries that
    // needed remembered answers cost beyond their walk.
    static size_t memosBuilt();

private:
    // How the try of a chain at one node ended. Beyond a plain failure, a
    // failure may rule out the other placements too: those on the earlier
    // siblings (the compounds further left found nothing among the
    // siblings before this one), or everywhere higher up (nothing among the
    // ancestors).
    enum Outcome { Matches, FailsHere, FailsAmongSiblings, FailsEverywhere };

    bool below(const CSelector *selector, const GumboNode *node);
    Outcome chainMatches(const CSelector *selector, const GumboNode *node);
    Outcome ancestorsMatch(const CSelector *selector, const GumboNode *node);
    Outcome earlierSiblingsMatch(const CSelector *selector, const GumboNode *node);
    // Tries the operand of a search: any search it makes in turn is
    // answered from the memo.
    bool operandMatches(const CSelector *selector, const GumboNode *node);
    bool rememberedBelow(const CSelector *selector, const GumboNode *node);
    bool rememberedAboveOrSelf(const CSelector *selector, const GumboNode *node);
    bool rememberedEarlierOrSelf(const CSelector *selector, const GumboNode *node);
    bool gatherText(const GumboNode *node, std::string &text);

    // Takes one step of the allowance; false when it is spent.
    bool spend();
    CMatchMemo &memo();

    // How many operands of searches are being tried: above zero, every
    // search is answered from the memo.
    int m_nesting = 0;
    size_t m_allowance;
    std::unique_ptr<CMatchMemo> m_memo;
    bool m_installed = false;

    static thread_local CMatchScope *s_current;
    static thread_local size_t s_memosBuilt;
};
