// Selector text: parsed, then matched against a small document that has a
// bit of everything the selectors look at.

#include "selectorcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CDocument *const document = [] {
        auto *d = new CDocument;
        d->parseHtml("<div id=d class='a name_out'>Hello <p>one</p><!--c--><ul><li id=x>1</li><li>2"
                     "<a lang=en-gb href=x.pdf>v</a></li><li class=a></li></ul> <span></span><x-y>u</x-y>"
                     "<template><i>t</i></template><h2>h</h2>text<p>two</p></div><div></div>");
        return d;
    }();
    const std::string text(reinterpret_cast<const char *>(data), size);
    SelectorCheck::query(*document, text);
    return 0;
}
