#include "cdocument.h"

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
    m_output = gumbo_parse_with_options(&kGumboDefaultOptions, html ? html : "", html ? length : 0);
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
        gumbo_destroy_output(&kGumboDefaultOptions, m_output);
        m_output = nullptr;
    }
}
