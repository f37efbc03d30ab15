#pragma once

#include "cobject.h"
#include "cselection.h"

#include <gumbo.h>

#include <string>

// Owns the parse tree of one HTML text and a copy of that text, which the
// tree points into.
class CDocument : public CObject
{
public:
    CDocument();
    ~CDocument() override;

    CDocument(const CDocument &) = delete;
    CDocument &operator=(const CDocument &) = delete;

    // Replaces the tree with the parse of `html` (UTF-8). The text is copied:
    // the caller's buffer may go as soon as this returns.
    void parseHtml(const std::string &html);
    void parseHtml(const char *html, size_t length);

    // Queries from the root element. Throws "document not initialized"
    // (const char *) before any text was parsed, and the parser's
    // std::string on a bad selector.
    CSelection select(const std::string &selector) const;

    bool isParsed() const { return m_output != nullptr; }
    GumboOutput *output() const { return m_output; }

private:
    void release();

    std::string m_text;
    GumboOutput *m_output = nullptr;
};
