#include "gumborelease.h"

#include "gumbotree.h"

#include <cstdlib>

namespace GumboRelease {

namespace {

void *allocate(void *, size_t size)
{
    return std::malloc(size);
}

void deallocate(void *, void *pointer)
{
    std::free(pointer);
}

// GumboTree::childrenOf for a tree this code may change.
GumboVector *childListOf(GumboNode *node)
{
    return const_cast<GumboVector *>(GumboTree::childrenOf(node));
}

// Moves every node below the document into one list held by the document.
// Each element keeps its own (now empty) child list, which gumbo frees with
// the element. Returns false when the new list could not be allocated; the
// tree is then unchanged.
bool flatten(GumboNode *document)
{
    using GumboTree::Descend;
    using GumboTree::nextInSubtree;

    size_t count = 0;
    for (const GumboNode *node = nextInSubtree(document, document, Descend::AllContainers); node;
         node = nextInSubtree(document, node, Descend::AllContainers))
        ++count;
    GumboVector *top = childListOf(document);
    if (count == top->length)
        return true; // already flat

    void **list = static_cast<void **>(std::malloc(count * sizeof(void *)));
    if (!list)
        return false;
    size_t filled = 0;
    for (const GumboNode *node = nextInSubtree(document, document, Descend::AllContainers); node;
         node = nextInSubtree(document, node, Descend::AllContainers))
        list[filled++] = const_cast<GumboNode *>(node);
    // Only now, with the walk done, may the child lists be emptied.
    for (size_t i = 0; i < count; ++i) {
        if (GumboVector *children = childListOf(static_cast<GumboNode *>(list[i])))
            children->length = 0;
    }
    std::free(top->data);
    top->data = list;
    top->length = static_cast<unsigned int>(count);
    top->capacity = top->length;
    return true;
}

} // namespace

GumboOptions options()
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocate;
    options.deallocator = deallocate;
    options.userdata = nullptr;
    options.max_errors = 0;
    return options;
}

void destroyOutput(GumboOutput *output)
{
    if (!output)
        return;
    // Without memory for the flat list gumbo's own walk is the only way
    // left; it is deep only for deep pages.
    if (output->document)
        flatten(output->document);
    const GumboOptions releaseOptions = options();
    gumbo_destroy_output(&releaseOptions, output);
}

} // namespace GumboRelease
