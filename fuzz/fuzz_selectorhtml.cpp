// Selector and page together: the bytes before the first zero byte are the
// selector, the rest the page.

#include "selectorcheck.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *zero = size ? std::memchr(bytes, 0, size) : nullptr;
    const size_t split = zero ? static_cast<size_t>(static_cast<const char *>(zero) - bytes) : size;
    const std::string selector(bytes, split);
    const std::string html = split < size ? std::string(bytes + split + 1, size - split - 1) : std::string();

    CDocument document;
    document.parseHtml(html);
    SelectorCheck::query(document, selector);
    return 0;
}
