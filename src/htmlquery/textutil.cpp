/*
 * Classifies, folds and searches bytes without consulting a locale. Both searches run through one
 * matcher that reads the text once and never steps back in it, using a table built from the
 * needle. Its callback decides whether to go on, which lets findAll collect every place and
 * contains stop at the first.
 */
#include "textutil.h"

namespace TextUtil {

void toLowerAscii(std::string &text)
{
    // Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the length does not
    // change.
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

std::string lowerAscii(std::string text)
{
    toLowerAscii(text);
    return text;
}

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(unsigned char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Tells a byte that is no hex digit apart from the valid values 0 to 15.
    return -1;
}

bool isLineBreak(unsigned char c)
{
    return c == '\n' || c == '\f' || c == '\r';
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size test must come first, as the unsigned subtraction would wrap for a suffix longer
    // than the text.
    return text.size() >= suffix.size()
            && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// For each prefix of `needle`, the length of its longest proper border (a
// prefix that is also a suffix).
std::vector<size_t> borders(const std::string &needle)
{
    std::vector<size_t> border(needle.size(), 0);
    size_t length = 0;
    // Entry 0 stays 0 because a proper border is shorter than its prefix. For "abab" the table
    // becomes 0, 0, 1, 2.
    for (size_t i = 1; i < needle.size(); ++i) {
        // On a mismatch the next shorter border is tried, as it is the longest one that could
        // still be extended.
        while (length > 0 && needle[i] != needle[length])
            length = border[length - 1];
        if (needle[i] == needle[length])
            ++length;
        border[i] = length;
    }
    return border;
}

// Calls `found(start)` for each place of `needle` in `text` until it returns
// false.
template<typename Found>
void search(const std::string &text, const std::string &needle, Found found)
{
    if (needle.empty())
        return;
    const std::vector<size_t> border = borders(needle);
    size_t matched = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Keeps the longest needle start that still fits the text read so far, instead of moving
        // back in the text.
        while (matched > 0 && text[i] != needle[matched])
            matched = border[matched - 1];
        if (text[i] == needle[matched])
            ++matched;
        if (matched == needle.size()) {
            if (!found(i + 1 - needle.size()))
                return;
            // Falls back to the border so overlapping places are found, "aa" in "aaa" at 0 and 1;
            // it also keeps matched below the needle's size for the next comparison.
            matched = border[matched - 1];
        }
    }
}

} // namespace

std::vector<size_t> findAll(const std::string &text, const std::string &needle)
{
    std::vector<size_t> places;
    search(text, needle, [&](size_t start) {
        places.push_back(start);
        return true;
    });
    return places;
}

bool contains(const std::string &text, const std::string &needle)
{
    // Answered here because search reports no place for an empty needle.
    if (needle.empty())
        return true;
    bool found = false;
    search(text, needle, [&](size_t) {
        found = true;
        return false;
    });
    return found;
}

} // namespace TextUtil
