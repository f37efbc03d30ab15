// Page HTML: parsed, queried with the selectors the program and its tests
// use, and the text of every match taken.

#include "selectorcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const char *const selectors[] = {
        ".name_out", "*", "div p", "ul > li", "li:nth-child(2n+1)", "h2 ~ p", "h2 + p", ":has(a)",
        ":has(:has(b))", ":not(p *) i", ":contains(a)", ":containsown(a)", "[id]", "[lang|=en]", ":empty",
        ":only-child", "p:last-of-type", "x",
    };
    CDocument document;
    // The text goes as a pointer and length and is gone before the queries:
    // the document must not depend on it.
    {
        const std::string html(reinterpret_cast<const char *>(data), size);
        document.parseHtml(html.data(), html.size());
    }
    // The root is the first html element; foreign content (svg, math) may
    // hold more elements of that name.
    const CSelection roots = document.select("html");
    FUZZ_CHECK(roots.count() >= 1 && roots.getNode(0).gumboNode() == document.output()->root,
               "every page starts with its html element");
    const SelectorCheck::Ranks ranks = SelectorCheck::preorderRanks(document);
    for (const char *selector : selectors)
        FUZZ_CHECK(SelectorCheck::query(document, ranks, selector), "the program's selectors parse");
    return 0;
}
