#include "cdocument.h"

#include "gumborelease.h"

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
    // The tree points into the text it was parsed from (tag names, original
    // texts), so the document keeps its own copy for as long as the tree.
    m_text.assign(html ? html : "", html ? length : 0);
    const GumboOptions options = GumboRelease::options();
    m_output = gumbo_parse_with_options(&options, m_text.data(), m_text.size());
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
        GumboRelease::destroyOutput(m_output);
        m_output = nullptr;
    }
    std::string().swap(m_text);
}
