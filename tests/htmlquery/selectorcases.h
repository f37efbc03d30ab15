/*
 * Pairs selector strings with the outcome a parser must produce. Rows of the first table carry the
 * dumped tree and the position where parsing stops; rows of the second carry the message of the
 * exception. A selector belongs in one table only, because it either parses or throws. The tables
 * are inline constants, so the sources that include them share one copy. printableSelector makes a
 * row's selector fit for a test name, since several rows hold line breaks, tabs or nothing at all.
 */
#pragma once

// Selector texts shared by the parser tables and the robustness test.

#include <cstddef>
#include <string>

// One selector that must parse. The tree text also fixes how the parser normalizes and groups:
// "DiV" becomes tag(div) while "[A=B]" keeps its case, ":contains(Hello)" is stored as hello, and
// "odd" and "even" become nth(2,1) and nth(2,0). Combinators group from the left, so "a b i" is
// desc(desc(tag(a),tag(b)),tag(i)). A comma binds weakest, so "a b, i" is an or whose first
// operand is the whole desc.
struct ValidSelectorCase
{
    // The text ends at its first NUL byte, so a row cannot hold a selector with a NUL inside. C++
    // escapes are resolved before the parser sees the text: "\\41" in the table is a backslash
    // followed by 41.
    const char *selector;
    const char *tree; // canonical dump of the parsed selector (selectordump.h)
    // Counted in bytes from 0. It can be less than the length, because text after a complete
    // selector is left unread without an error: "div!" ends at 3 and "li:nth-child(2n+1)x" at 18,
    // before the x. Trailing blanks are consumed, so "div " ends at 4.
    int end;          // parser position after the group
};

// Printable form of a selector for test row names.
inline std::string printableSelector(const char *selector)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const char *p = selector; *p; ++p) {
        // The value must be unsigned before the shift below. Where char is signed, a byte from
        // 0x80 up would be negative, and c >> 4 would index in front of the digit table.
        const unsigned char c = static_cast<unsigned char>(*p);
        // Control characters, DEL and bytes above ASCII are written as \x and two digits. A form
        // feed is 0x0c, so its high half gives '0' and its low half 'c', which makes \x0c. A
        // multibyte character is escaped byte by byte. A backslash is copied unchanged, so the
        // result is for reading and cannot be converted back.
        if (c < 0x20 || c >= 0x7f) {
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    // The empty selector is a row of its own among the invalid ones, and this gives it a visible
    // name.
    return text.empty() ? "(empty)" : text;
}

// One selector that must make the parser throw. Unlike a valid row it has no end position of its
// own, as the position is part of the message.
struct InvalidSelectorCase
{
    const char *selector;
    // The number after "at:" counts bytes from 0, but what it points to depends on the error. An
    // unclosed string reports the end of the text (6 for `[a="bc`), a bad hex escape its backslash
    // (1 for "#\415"), and a number out of range its first digit (11 for
    // ":nth-child(2147483648)"). Rewording a message or moving the point where the parser throws
    // therefore breaks rows here.
    const char *error; // exact exception text
};

// clang-format off
inline const ValidSelectorCase kValidSelectors[] = {
    {"div", "tag(div)", 3},
    {"DiV", "tag(div)", 3},
    {"*", "*", 1},
    {"foo", "tag(?)", 3},
    {"div!", "tag(div)", 3},
    {"div ", "tag(div)", 4},
    {"  div", "tag(div)", 5},
    {"div.a#b", "and(and(tag(div),[class~=a]),[id=b])", 7},
    {"*.a", "[class~=a]", 3},
    {"#1a", "[id=1a]", 3},
    {"#-_x9", "[id=-_x9]", 5},
    {".-x", "[class~=-x]", 3},
    {"._", "[class~=_]", 2},
    {".name_out", "[class~=name_out]", 9},
    {"[a]", "[a]", 3},
    {"[A=B]", "[A=B]", 5},
    {"[a=b]", "[a=b]", 5},
    {"[a~=b]", "[a~=b]", 6},
    {"[a|=b]", "[a|=b]", 6},
    {"[a^=b]", "[a^=b]", 6},
    {"[a$=b]", "[a$=b]", 6},
    {"[a*=b]", "[a*=b]", 6},
    {"[ lang |= 'en' ]", "[lang|=en]", 16},
    {"a[lang^='en-']", "and(tag(a),[lang^=en-])", 14},
    {"[t=\"it's\"]", "[t=it's]", 10},
    {"[t='\\'']", "[t=']", 8},
    {"[t='']", "[t=]", 6},
    {"[t=\"a\\\nb\"]", "[t=ab]", 10},
    {"[t='a\\\r\nb']", "[t=ab]", 11},
    {"[t='a\\\fb']", "[t=ab]", 10},
    {"[t='\\41 x']", "[t=Ax]", 11},
    {"[t=-\\2d]", "[t=--]", 8},
    {"#\\61 b", "[id=ab]", 6},
    {"#\\41\r\nb", "[id=Ab]", 7},
    {"#\\410", "[id=A]", 5},
    {"#\\4142", "[id=AB]", 6},
    {"#\\41420", "[id=AB]", 7},
    {"#a\\:b", "[id=a:b]", 5},
    {".\\31 23", "[class~=123]", 7},
    {"\\64 iv", "tag(div)", 6},
    {"a > b", "child(tag(a),tag(b))", 5},
    {"a>b", "child(tag(a),tag(b))", 3},
    {"a b", "desc(tag(a),tag(b))", 3},
    {"a\t\n\f\rb", "desc(tag(a),tag(b))", 6},
    {"a+b", "adj(tag(a),tag(b))", 3},
    {"a ~ b", "sib(tag(a),tag(b))", 5},
    {"a /* c */ b", "desc(tag(a),tag(b))", 11},
    {"a/*x*/>b", "child(tag(a),tag(b))", 8},
    {"a b i", "desc(desc(tag(a),tag(b)),tag(i))", 5},
    {"a > b + i ~ s", "sib(adj(child(tag(a),tag(b)),tag(i)),tag(s))", 13},
    {"a, b ,i", "or(or(tag(a),tag(b)),tag(i))", 7},
    {"a b, i", "or(desc(tag(a),tag(b)),tag(i))", 6},
    {":not(a, b)", "not(or(tag(a),tag(b)))", 10},
    {":has( a )", "has(tag(a))", 9},
    {":haschild(a)", "haschild(tag(a))", 12},
    {"div:not(:not(p))", "and(tag(div),not(not(tag(p))))", 16},
    {":contains(Hello)", "contains(hello)", 16},
    {":containsown('A b')", "containsown(a b)", 19},
    {":CONTAINS( \"X\" )", "contains(x)", 16},
    {":nth-child(2n+1)", "nth(2,1)", 16},
    {":nth-child(-n+2)", "nth(-1,2)", 16},
    {":nth-child(2n-1)", "nth(2,-1)", 16},
    {":nth-child(odd)", "nth(2,1)", 15},
    {":nth-child(ODD)", "nth(2,1)", 15},
    {":nth-child(even)", "nth(2,0)", 16},
    {":nth-child(EvEn)", "nth(2,0)", 16},
    {":nth-child(n)", "nth(1,0)", 13},
    {":nth-child(N)", "nth(1,0)", 13},
    {":nth-child(+n)", "nth(1,0)", 14},
    {":nth-child(-n)", "nth(-1,0)", 14},
    {":nth-child(+5)", "nth(0,5)", 14},
    {":nth-child(-5)", "nth(0,-5)", 14},
    {":nth-child(007)", "nth(0,7)", 15},
    {":nth-child( 3n + 2 )", "nth(3,2)", 20},
    {":nth-child(3N- 2)", "nth(3,-2)", 17},
    {":nth-child(2n/**/+/**/1)", "nth(2,1)", 24},
    {":nth-child(0n+0)", "nth(0,0)", 16},
    {":nth-child(2147483647)", "nth(0,2147483647)", 22},
    {":nth-child(-2147483648)", "nth(0,-2147483648)", 23},
    {":nth-child(-2147483648n-2147483648)", "nth(-2147483648,-2147483648)", 35},
    {":nth-last-child(2)", "nth(0,2,last)", 18},
    {":nth-of-type(2)", "nth(0,2,type)", 15},
    {":nth-last-of-type(3n)", "nth(3,0,type,last)", 21},
    {":first-child", "nth(0,1)", 12},
    {":FIRST-CHILD", "nth(0,1)", 12},
    {":last-child", "nth(0,1,last)", 11},
    {":first-of-type", "nth(0,1,type)", 14},
    {":last-of-type", "nth(0,1,type,last)", 13},
    {":only-child", "only-child", 11},
    {":only-of-type", "only-of-type", 13},
    {":empty", "empty", 6},
    {"div:first-child(", "and(tag(div),nth(0,1))", 15},
    {"li:nth-child(2n+1)x", "and(tag(li),nth(2,1))", 18},
    {"div :empty", "desc(tag(div),empty)", 10},
};

// The integer rows sit right at the 32-bit limits: 2147483648 and -2147483649 fail here, while
// 2147483647 and -2147483648 are in the valid table. The sign thus has to count in the range
// check, although the position reported for -2147483649 is 12, after the minus. Names of unknown
// pseudo-classes are reported in lower case, so ":FOO" and ":foo" share one message. Regex forms
// such as ":matches(x)" have a message different from that of an unknown name.
inline const InvalidSelectorCase kInvalidSelectors[] = {
    {"", "expected selector, found EOF instead at:0"},
    {"div >", "expected selector, found EOF instead at:5"},
    {"div,", "expected selector, found EOF instead at:4"},
    {"div, ", "expected selector, found EOF instead at:5"},
    {"#", "expected name, found EOF instead at:1"},
    {"#!", "expected name, found EOF instead at:1"},
    {".", "expected identifier, found EOF instead at:1"},
    {".-", "expected identifier, found EOF instead at:2"},
    {".1a", "expected identifier, found invalid char at:1"},
    {",a", "expected identifier, found invalid char at:0"},
    {"a > > b", "expected identifier, found invalid char at:4"},
    {"a /* b", "expected identifier, found invalid char at:2"},
    {"div:has(> span)", "expected identifier, found invalid char at:8"},
    {"div\\", "invalid escape sequence at:3"},
    {"d\\\n", "escaped line ending outside string at:1"},
    {"d\\\f", "escaped line ending outside string at:1"},
    {"d\\\r", "escaped line ending outside string at:1"},
    {"#\\4", "invalid hex digit at:1"},
    {"#\\415", "invalid hex digit at:1"},
    {"#\\41424", "invalid hex digit at:1"},
    {"[a=\"", "expected string, found EOF instead at:3"},
    {"[a=\"b\nc\"]", "unexpected end of line in string at:5"},
    {"[a='b\rc']", "unexpected end of line in string at:5"},
    {"[a=\"bc", "EOF in string at:6"},
    {"[a=\"bc'", "EOF in string at:7"},
    {"[a='b\\", "invalid escape sequence at:5"},
    {"[a", "unexpected EOF in attribute selector at:2"},
    {"[a=", "unexpected EOF in attribute selector at:2"},
    {"[a= ", "unexpected EOF in attribute selector at:4"},
    {"[a!b]", "expected equality operator, found invalid char at:2"},
    {"[a#=b]", "unsupported regex at:4"},
    {"[a!=b]", "unsupported op:!= at:6"},
    {"[a=b c]", "expected attribute selector ([attribute]), found invalid char at:5"},
    {"a[lang^=en-gb:x]", "expected attribute selector ([attribute]), found invalid char at:13"},
    {"[1]", "expected identifier, found invalid char at:1"},
    {"[a=1]", "expected identifier, found invalid char at:3"},
    {":", "expected identifier, found EOF instead at:1"},
    {":matches(x)", "unsupported regex at:8"},
    {":MatchesOwn(x)", "unsupported regex at:11"},
    {":foo", "unsupported op:foo at:4"},
    {":FOO", "unsupported op:foo at:4"},
    {":hover", "unsupported op:hover at:6"},
    {":not", "expected '(' but didn't find it at:4"},
    {":not (a)", "expected '(' but didn't find it at:4"},
    {":has", "expected '(' but didn't find it at:4"},
    {":nth-child 2", "expected '(' but didn't find it at:10"},
    {":contains", "expected '(' but didn't find it at:9"},
    {":contains(", "expected '(' but didn't find it at:10"},
    {":contains(  ", "expected '(' but didn't find it at:12"},
    {":not(a", "expected ')' but didn't find it at:6"},
    {":not(a b", "expected ')' but didn't find it at:8"},
    {":not(a!)", "expected ')' but didn't find it at:6"},
    {":contains(a b)", "expected ')' but didn't find it at:12"},
    {":nth-child(2", "expected ')' but didn't find it at:12"},
    {":nth-child(2n+1 x)", "expected ')' but didn't find it at:16"},
    {":nth-child(", "unexpected EOF while attempting to parse expression of form an+b at:11"},
    {":nth-child(-", "unexpected EOF while attempting to parse expression of form an+b at:12"},
    {":nth-child(2n", "expected ')' but didn't find it at:13"},
    {":nth-child(2n ", "expected ')' but didn't find it at:14"},
    {":nth-child(2n+", "expected integer, but didn't find it. at:14"},
    {":nth-child(x)", "unexpected character while attempting to parse expression of form an+b at:11"},
    {":nth-child(-)", "unexpected character while attempting to parse expression of form an+b at:12"},
    {":nth-child(- n)", "unexpected character while attempting to parse expression of form an+b at:12"},
    {":nth-child(+-1)", "unexpected character while attempting to parse expression of form an+b at:12"},
    {":nth-child(odds)", "expected 'odd' or 'even', invalid found at:15"},
    {":nth-child(e)", "expected 'odd' or 'even', invalid found at:12"},
    {":nth-child(Oddity)", "expected 'odd' or 'even', invalid found at:17"},
    {":nth-child(2n+)", "expected integer, but didn't find it. at:14"},
    {":nth-child(2n- x)", "expected integer, but didn't find it. at:15"},
    {":nth-child(99999999999)", "integer out of range at:11"},
    {":nth-child(2147483648)", "integer out of range at:11"},
    {":nth-child(-2147483649)", "integer out of range at:12"},
    {":nth-child(2n+2147483648)", "integer out of range at:14"},
    {":nth-child(123456789012345678901234567890n)", "integer out of range at:11"},
};
// clang-format on
