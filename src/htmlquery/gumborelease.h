#pragma once

#include <gumbo.h>

// Releasing a parse tree without recursion. gumbo's own release walks the
// tree recursively, one stack frame per level, so a page of a few hundred
// thousand nested elements would overflow the stack. Here the tree is first
// made flat (every node becomes a direct child of the document, with no
// children of its own) and then handed to gumbo, whose walk is then two
// levels deep whatever the page.
namespace GumboRelease {

// Options for parsing and releasing: gumbo's defaults with the plain C
// allocator named explicitly (the flattening allocates the document's new
// child list itself) and no recorded parse errors (each error keeps a copy
// of the stack of open elements, so a page of many unclosed elements would
// cost memory in the square of its size; the tree is the same either way).
GumboOptions options();

// Releases the output of a parse made with options().
void destroyOutput(GumboOutput *output);

} // namespace GumboRelease
