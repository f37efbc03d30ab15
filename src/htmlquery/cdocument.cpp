#include "cdocument.h"

namespace {

// gumbo's defaults, except that no parse errors are recorded: each error keeps
// a copy of the stack of open elements, so a page of many unclosed elements
// costs memory in the square of its size. The tree is the same either way.
GumboOptions parseOptions()
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    return options;
}

} // namespace

CDocument::CDocument() = default;

CDocument::~CDocument()
{
    release();
}

void CDocument::parseHtml(const std::string &html)
{
    parseHtml(html.data(), html.size());
}

void CDocument::parseHtml(const char *html, size_t length)
{
    release();
    const GumboOptions options = parseOptions();
    m_output = gumbo_parse_with_options(&options, html ? html : "", html ? length : 0);
}

CSelection CDocument::select(const std::string &selector) const
{
    if (!m_output)
        throw "document not initialized";
    return CSelection(m_output->root).select(selector);
}

void CDocument::release()
{
    if (m_output) {
        const GumboOptions options = parseOptions();
        gumbo_destroy_output(&options, m_output);
        m_output = nullptr;
    }
}
