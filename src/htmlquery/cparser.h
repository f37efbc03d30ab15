#pragma once

#include "cref.h"
#include "cselector.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads CSS selector text into a tree of selectors. Errors are thrown as a
// std::string: the message, " at:" and the byte position.
class CParser
{
public:
    // Deepest selector tree the parser builds; deeper texts are refused with
    // "selector nested too deeply" so that matching and releasing the tree
    // cannot exhaust the stack.
    static constexpr int MaxDepth = 256;

    explicit CParser(std::string text);

    // Reads a selector group from the current position and returns its
    // selector with one reference for the caller. Whatever follows the
    // group is left unread.
    CSelector *parseSelectorGroup();

    // Convenience: parses `text` as a group and wraps the result.
    static CRef<CSelector> compile(const std::string &text);

    const std::string &text() const { return m_text; }
    size_t position() const { return m_pos; }

private:
    // A parsed piece with the depth of its selector tree.
    struct Piece
    {
        CRef<CSelector> selector;
        int depth = 1;
    };

    Piece parseGroup();
    Piece parseComplex();
    Piece parseCompound();
    Piece parseIdSelector();
    Piece parseClassSelector();
    Piece parseAttributeSelector();
    Piece parsePseudoclassSelector();
    Piece parseParenthesisedGroup();
    Piece join(std::int32_t binaryKind, const Piece &first, Piece second, bool adjacent = false);
    Piece nest(std::int32_t unaryKind, Piece operand);
    void checkDepth(int depth) const;

    std::string parseIdentifier();
    std::string parseName();
    std::string parseEscape();
    std::string parseString();
    void parseNth(std::int32_t &a, std::int32_t &b);
    std::int32_t parseInteger(bool negative);

    bool skipWhitespace();
    bool consumeOpeningParenthesis();
    void consumeClosingParenthesis();
    bool atEnd() const { return m_pos >= m_text.size(); }
    unsigned char current() const { return static_cast<unsigned char>(m_text[m_pos]); }

    [[noreturn]] void fail(const std::string &message) const;

    std::string m_text;
    size_t m_pos = 0;
    int m_nesting = 0;
};
