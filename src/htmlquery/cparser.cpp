/*
 * Turns selector text into a selector tree by recursive descent, with one byte position shared by
 * the methods. A group is split at commas into complex selectors, these at combinators into
 * compounds, and compounds into a tag name and its id, class, attribute and pseudoclass parts; a
 * parenthesised selector argument starts again at the group. The levels return a Piece, and join
 * and nest wrap pieces into larger ones while counting the depth. A group stops at the first byte
 * it can't use and leaves it to its caller. Errors are thrown, and the CRef in each piece then
 * releases what was built.
 */
#include "cparser.h"

#include "cattributeselector.h"
#include "cbinaryselector.h"
#include "ctextselector.h"
#include "cunaryselector.h"
#include "textutil.h"

#include <gumbo.h>

#include <algorithm>
#include <limits>

using TextUtil::isAsciiLetter;
using TextUtil::isBlank;
using TextUtil::isDigit;
using TextUtil::isHexDigit;
using TextUtil::isLineBreak;

namespace {

bool isNameByte(unsigned char c)
{
    return isAsciiLetter(c) || isDigit(c) || c == '-' || c == '_';
}

// Digits and the dash are left out: parseIdentifier takes one leading dash itself, so "-a" is an
// identifier while "1a" and "--a" are refused.
bool isNameStart(unsigned char c)
{
    return isAsciiLetter(c) || c == '_' || c == '\\';
}

} // namespace

CParser::CParser(std::string text) : m_text(std::move(text)) {}

CRef<CSelector> CParser::compile(const std::string &text)
{
    CParser parser(text);
    return CRef<CSelector>(parser.parseSelectorGroup());
}

CSelector *CParser::parseSelectorGroup()
{
    return parseGroup().selector.release();
}

// Reports m_pos as it stands, so whether a method fails before or after advancing decides the
// position in the message.
void CParser::fail(const std::string &message) const
{
    throw message + " at:" + std::to_string(m_pos);
}

void CParser::checkDepth(int depth) const
{
    if (depth > MaxDepth)
        fail("selector nested too deeply");
}

// Wraps two pieces under one binary selector, one level deeper than the deeper of them. Joining
// left to right makes a chain lean left, so its depth grows with its length: 256 plain names
// separated by commas reach depth 256, and a 257th is refused.
CParser::Piece CParser::join(std::int32_t binaryKind, const Piece &first, Piece second, bool adjacent)
{
    Piece joined;
    joined.depth = std::max(first.depth, second.depth) + 1;
    checkDepth(joined.depth);
    joined.selector = CRef<CSelector>(new CBinarySelector(static_cast<CBinarySelector::BinaryKind>(binaryKind),
                                                          first.selector.get(), second.selector.get(),
                                                          adjacent));
    return joined;
}

// The wrapper adds one level: ":not(a)" has depth 2, and the compound "b:not(a)" has depth 3.
CParser::Piece CParser::nest(std::int32_t unaryKind, Piece operand)
{
    Piece nested;
    nested.depth = operand.depth + 1;
    checkDepth(nested.depth);
    nested.selector = CRef<CSelector>(
            new CUnarySelector(operand.selector.get(), static_cast<CUnarySelector::UnaryKind>(unaryKind)));
    return nested;
}

bool CParser::skipWhitespace()
{
    const size_t start = m_pos;
    while (!atEnd()) {
        const unsigned char c = current();
        if (isBlank(c)) {
            ++m_pos;
            continue;
        }
        if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') {
            const size_t end = m_text.find("*/", m_pos + 2);
            if (end != std::string::npos) {
                m_pos = end + 2;
                continue;
            }
        }
        break;
    }
    return m_pos > start;
}

// Folds unions to the left: "a, b, c" becomes Union(Union(a, b), c). A comma must be followed by a
// selector, since parseComplex fails at the end of the text. A closing parenthesis ends the group
// and is left for the caller.
CParser::Piece CParser::parseGroup()
{
    Piece result = parseComplex();
    while (!atEnd() && current() == ',') {
        ++m_pos;
        Piece next = parseComplex();
        result = join(CBinarySelector::Union, result, std::move(next));
    }
    return result;
}

// Builds the tree so that the rightmost compound is the second operand of the top node: "a > b c"
// gives Descendant(Child(a, b), c).
CParser::Piece CParser::parseComplex()
{
    skipWhitespace();
    Piece result = parseCompound();
    for (;;) {
        // Blanks may be a combinator or just padding around one, so the decision waits for the
        // next byte: "a b" is a descendant, "a > b" a child.
        const bool blanks = skipWhitespace();
        if (atEnd())
            return result;
        std::int32_t kind;
        bool adjacent = false;
        switch (current()) {
        case '>':
            kind = CBinarySelector::Child;
            break;
        case '+':
            kind = CBinarySelector::Sibling;
            adjacent = true;
            break;
        case '~':
            kind = CBinarySelector::Sibling;
            break;
        // These two come before the default case, so that blanks ahead of them aren't taken for a
        // descendant combinator, as in "a , b".
        case ')':
        case ',':
            return result;
        default:
            if (!blanks)
                return result;
            kind = CBinarySelector::Descendant;
            break;
        }
        // The descendant combinator has no byte of its own: the current one already starts the
        // next compound and mustn't be skipped.
        if (kind != CBinarySelector::Descendant) {
            ++m_pos;
            skipWhitespace();
        }
        Piece next = parseCompound();
        result = join(kind, result, std::move(next), adjacent);
    }
}

// Folds parts written without a gap into left-leaning intersections: "a.b#c" gives
// Intersection(Intersection(a, .b), #c).
CParser::Piece CParser::parseCompound()
{
    if (atEnd())
        fail("expected selector, found EOF instead");

    Piece result;
    switch (current()) {
    // The star adds no selector of its own: "*.b" yields the class selector alone, and a lone "*"
    // falls to the AnyNode default below.
    case '*':
        ++m_pos;
        break;
    case '#':
    case '.':
    case '[':
    case ':':
        break;
    default: {
        const std::string name = parseIdentifier();
        result.selector = CRef<CSelector>(CSelector::elementName(
                gumbo_tagn_enum(name.data(), static_cast<unsigned int>(name.size()))));
        break;
    }
    }

    while (!atEnd()) {
        Piece part;
        switch (current()) {
        case '#':
            part = parseIdSelector();
            break;
        case '.':
            part = parseClassSelector();
            break;
        case '[':
            part = parseAttributeSelector();
            break;
        case ':':
            part = parsePseudoclassSelector();
            break;
        default:
            break;
        }
        if (!part.selector)
            break;
        if (result.selector)
            result = join(CBinarySelector::Intersection, result, std::move(part));
        else
            result = std::move(part);
    }

    if (!result.selector)
        result.selector = CRef<CSelector>(new CSelector(CSelector::AnyNode));
    return result;
}

// The name goes through parseName rather than parseIdentifier, so an id may begin with a digit:
// "#1a" is accepted and ".1a" is not.
CParser::Piece CParser::parseIdSelector()
{
    if (atEnd() || current() != '#')
        fail("expected id selector (#id), found invalid char");
    ++m_pos;
    Piece piece;
    piece.selector = CRef<CSelector>(new CAttributeSelector(CAttributeSelector::Equals, "id", parseName()));
    return piece;
}

CParser::Piece CParser::parseClassSelector()
{
    if (atEnd() || current() != '.')
        fail("expected class selector (.class), found invalid char");
    ++m_pos;
    Piece piece;
    piece.selector =
            CRef<CSelector>(new CAttributeSelector(CAttributeSelector::Includes, "class", parseIdentifier()));
    return piece;
}

CParser::Piece CParser::parseAttributeSelector()
{
    if (atEnd() || current() != '[')
        fail("expected attribute selector ([attribute]), found invalid char");
    ++m_pos;
    skipWhitespace();
    std::string key = parseIdentifier();
    skipWhitespace();
    if (atEnd())
        fail("unexpected EOF in attribute selector");

    Piece piece;
    if (current() == ']') {
        ++m_pos;
        piece.selector = CRef<CSelector>(new CAttributeSelector(CAttributeSelector::Exists, std::move(key)));
        return piece;
    }

    if (m_pos + 2 > m_text.size())
        fail("unexpected EOF in attribute selector");
    std::string op = m_text.substr(m_pos, 2);
    // A plain "=" is one byte long, so the second byte read already belongs to what follows and is
    // given back: in "[a=b]" the two bytes are "=b".
    if (op[0] == '=')
        op = "=";
    else if (op[1] != '=')
        fail("expected equality operator, found invalid char");
    m_pos += op.size();
    if (op == "#=")
        fail("unsupported regex");

    skipWhitespace();
    if (atEnd())
        fail("unexpected EOF in attribute selector");
    std::string value = (current() == '"' || current() == '\'') ? parseString() : parseIdentifier();
    skipWhitespace();
    if (atEnd() || current() != ']')
        fail("expected attribute selector ([attribute]), found invalid char");
    ++m_pos;

    CAttributeSelector::AttributeKind kind;
    if (op == "=")
        kind = CAttributeSelector::Equals;
    else if (op == "~=")
        kind = CAttributeSelector::Includes;
    else if (op == "|=")
        kind = CAttributeSelector::DashMatch;
    else if (op == "^=")
        kind = CAttributeSelector::Prefix;
    else if (op == "$=")
        kind = CAttributeSelector::Suffix;
    else if (op == "*=")
        kind = CAttributeSelector::Substring;
    else
        fail("unsupported op:" + op);
    piece.selector = CRef<CSelector>(new CAttributeSelector(kind, std::move(key), std::move(value)));
    return piece;
}

CParser::Piece CParser::parsePseudoclassSelector()
{
    if (atEnd() || current() != ':')
        fail("expected pseudoclass selector (:pseudoclass), found invalid char");
    ++m_pos;
    const std::string name = TextUtil::lowerAscii(parseIdentifier());

    Piece piece;
    if (name == "not" || name == "has" || name == "haschild") {
        if (!consumeOpeningParenthesis())
            fail("expected '(' but didn't find it");
        Piece operand = parseParenthesisedGroup();
        consumeClosingParenthesis();
        const std::int32_t kind = name == "not" ? CUnarySelector::Not
                : name == "has"                 ? CUnarySelector::HasDescendant
                                                : CUnarySelector::HasChild;
        return nest(kind, std::move(operand));
    }
    if (name == "contains" || name == "containsown") {
        if (!consumeOpeningParenthesis() || atEnd())
            fail("expected '(' but didn't find it");
        std::string value = (current() == '"' || current() == '\'') ? parseString() : parseIdentifier();
        // The text search in CMatchScope lower-cases the page text and expects the needle in lower
        // case; a capital left here could not be found.
        TextUtil::toLowerAscii(value);
        consumeClosingParenthesis();
        piece.selector = CRef<CSelector>(new CTextSelector(
                std::move(value), name == "contains" ? CTextSelector::AllText : CTextSelector::DirectText));
        return piece;
    }
    if (name == "matches" || name == "matchesown")
        fail("unsupported regex");
    if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
        if (!consumeOpeningParenthesis())
            fail("expected '(' but didn't find it");
        std::int32_t a = 0;
        std::int32_t b = 0;
        parseNth(a, b);
        consumeClosingParenthesis();
        const bool ofType = name == "nth-of-type" || name == "nth-last-of-type";
        const bool last = name == "nth-last-child" || name == "nth-last-of-type";
        piece.selector = CRef<CSelector>(CSelector::position(a, b, ofType, last));
        return piece;
    }
    if (name == "first-child" || name == "last-child" || name == "first-of-type" || name == "last-of-type") {
        const bool ofType = name == "first-of-type" || name == "last-of-type";
        const bool last = name == "last-child" || name == "last-of-type";
        // First and last are the formula 0n+1, position 1 counted from the start or from the end,
        // so ":last-child" builds the same selector as ":nth-last-child(1)".
        piece.selector = CRef<CSelector>(CSelector::position(0, 1, ofType, last));
        return piece;
    }
    if (name == "only-child" || name == "only-of-type") {
        piece.selector = CRef<CSelector>(CSelector::onlyChild(name == "only-of-type"));
        return piece;
    }
    if (name == "empty") {
        piece.selector = CRef<CSelector>(new CSelector(CSelector::EmptyElement));
        return piece;
    }
    fail("unsupported op:" + name);
}

CParser::Piece CParser::parseParenthesisedGroup()
{
    // The parser recurses once per parenthesis level; refuse before the
    // stack is at risk.
    if (m_nesting >= MaxDepth)
        fail("selector nested too deeply");
    // Counts the parentheses open right now, so neighbours such as ":not(a):not(b)" don't add up.
    // The depth check in nest can't replace this one, as it runs only after the inner group has
    // been read.
    ++m_nesting;
    Piece group = parseGroup();
    --m_nesting;
    return group;
}

bool CParser::consumeOpeningParenthesis()
{
    if (!atEnd() && current() == '(') {
        ++m_pos;
        skipWhitespace();
        return true;
    }
    return false;
}

void CParser::consumeClosingParenthesis()
{
    skipWhitespace();
    if (atEnd() || current() != ')')
        fail("expected ')' but didn't find it");
    ++m_pos;
}

std::string CParser::parseIdentifier()
{
    bool dash = false;
    if (!atEnd() && current() == '-') {
        dash = true;
        ++m_pos;
    }
    if (atEnd())
        fail("expected identifier, found EOF instead");
    if (!isNameStart(current()))
        fail("expected identifier, found invalid char");
    std::string name = parseName();
    return dash ? "-" + name : name;
}

// Alternates between runs of plain bytes, copied in one go, and escapes, until a byte that is
// neither. An empty result is an error, so callers can count on at least one byte.
std::string CParser::parseName()
{
    std::string name;
    while (!atEnd()) {
        const unsigned char c = current();
        if (isNameByte(c)) {
            const size_t start = m_pos;
            while (!atEnd() && isNameByte(current()))
                ++m_pos;
            name.append(m_text, start, m_pos - start);
        } else if (c == '\\') {
            name += parseEscape();
        } else {
            break;
        }
    }
    if (name.empty())
        fail("expected name, found EOF instead");
    return name;
}

std::string CParser::parseEscape()
{
    // The position stays on the backslash for every escape error.
    if (m_text.size() - m_pos < 2 || current() != '\\')
        fail("invalid escape sequence");
    const unsigned char next = static_cast<unsigned char>(m_text[m_pos + 1]);
    if (isLineBreak(next))
        fail("escaped line ending outside string");

    // A byte that is no hex digit stands for itself, which strips its special meaning: "a\.b" is
    // the single name "a.b".
    if (!isHexDigit(next)) {
        m_pos += 2;
        return std::string(1, static_cast<char>(next));
    }

    const size_t start = m_pos + 1;
    size_t end = start;
    while (end < m_text.size() && end - start < 5 && isHexDigit(static_cast<unsigned char>(m_text[end])))
        ++end;
    const size_t digits = end - start;
    if (digits < 2 || (digits % 2 == 1 && m_text[end - 1] != '0'))
        fail("invalid hex digit");

    std::string bytes;
    // Each pair of digits becomes one byte, so "\41" yields "A".
    for (size_t i = start; i + 1 < end; i += 2) {
        const int high = TextUtil::hexValue(static_cast<unsigned char>(m_text[i]));
        const int low = TextUtil::hexValue(static_cast<unsigned char>(m_text[i + 1]));
        bytes += static_cast<char>(high * 16 + low);
    }

    m_pos = end;
    // One blank after the digits belongs to the escape and is swallowed, with CR LF counting as
    // one: "\41 b" yields "Ab". Without the blank, the "b" would be read as another digit.
    if (!atEnd()) {
        if (current() == '\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n')
            m_pos += 2;
        else if (isBlank(current()))
            ++m_pos;
    }
    return bytes;
}

std::string CParser::parseString()
{
    if (m_text.size() - m_pos < 2)
        fail("expected string, found EOF instead");
    const char quote = m_text[m_pos];
    ++m_pos;

    std::string value;
    while (!atEnd()) {
        const unsigned char c = current();
        if (c == static_cast<unsigned char>(quote)) {
            ++m_pos;
            return value;
        }
        if (c == '\\') {
            if (m_pos + 1 < m_text.size() && isLineBreak(static_cast<unsigned char>(m_text[m_pos + 1]))) {
                // An escaped line break continues the string.
                const bool carriageReturn = m_text[m_pos + 1] == '\r';
                m_pos += 2;
                if (carriageReturn && !atEnd() && current() == '\n')
                    ++m_pos;
                continue;
            }
            value += parseEscape();
            continue;
        }
        if (isLineBreak(c))
            fail("unexpected end of line in string");
        const size_t start = m_pos;
        while (!atEnd() && current() != static_cast<unsigned char>(quote) && current() != '\\'
               && !isLineBreak(current()))
            ++m_pos;
        value.append(m_text, start, m_pos - start);
    }
    fail("EOF in string");
}

// Reads the an+b forms and leaves the position behind them: "odd" gives 2 and 1, "5" gives 0 and
// 5, "2n" gives 2 and 0, "-n+3" gives -1 and 3.
void CParser::parseNth(std::int32_t &a, std::int32_t &b)
{
    a = 0;
    b = 0;
    const char *eofMessage = "unexpected EOF while attempting to parse expression of form an+b";
    const char *charMessage = "unexpected character while attempting to parse expression of form an+b";

    if (atEnd())
        fail(eofMessage);

    // Leading part: an optional sign, digits, then possibly "n".
    bool negative = false;
    switch (current()) {
    case '-':
        negative = true;
        ++m_pos;
        break;
    case '+':
        ++m_pos;
        break;
    case 'o':
    case 'O':
    case 'e':
    case 'E': {
        const std::string word = TextUtil::lowerAscii(parseName());
        if (word == "odd") {
            a = 2;
            b = 1;
            return;
        }
        if (word == "even") {
            a = 2;
            b = 0;
            return;
        }
        fail("expected 'odd' or 'even', invalid found");
    }
    default:
        break;
    }

    if (atEnd())
        fail(eofMessage);
    if (isDigit(current())) {
        // The sign byte is already consumed, so it is passed along. A number with no "n" directly
        // behind it is the whole expression and goes into b.
        const std::int32_t value = parseInteger(negative);
        if (atEnd() || (current() != 'n' && current() != 'N')) {
            b = value;
            return;
        }
        a = value;
    } else if (current() == 'n' || current() == 'N') {
        a = negative ? -1 : 1;
    } else {
        fail(charMessage);
    }
    ++m_pos; // the "n"

    // The "+ b" part is optional; the caller checks what follows.
    skipWhitespace();
    if (atEnd() || (current() != '+' && current() != '-'))
        return;
    const bool negativeB = current() == '-';
    ++m_pos;
    skipWhitespace();
    b = parseInteger(negativeB);
}

std::int32_t CParser::parseInteger(bool negative)
{
    const size_t start = m_pos;
    // Magnitude saturates just above the 32-bit range so that no digit
    // string, however long, can overflow the accumulator.
    const std::int64_t cap = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 2;
    std::int64_t magnitude = 0;
    while (!atEnd() && isDigit(current())) {
        // The cap is 2147483649, so the last step taken starts from at most 2147483648 and stays
        // far inside 64 bits. A number that reaches the cap is out of range with either sign, so
        // dropping further digits changes nothing.
        if (magnitude < cap)
            magnitude = magnitude * 10 + (current() - '0');
        ++m_pos;
    }
    if (m_pos == start)
        fail("expected integer, but didn't find it.");
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The sign is applied first because the range is lopsided: 2147483648 is refused, but
    // -2147483648 passes.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
        m_pos = start;
        fail("integer out of range");
    }
    return static_cast<std::int32_t>(value);
}
