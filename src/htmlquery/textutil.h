#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Byte-string helpers of the selector engine; ASCII only, no locale.
namespace TextUtil {

void toLowerAscii(std::string &text);
std::string lowerAscii(std::string text);

bool isAsciiLetter(unsigned char c);
bool isDigit(unsigned char c);
bool isHexDigit(unsigned char c);
int hexValue(unsigned char c);
// Space, tab, line feed, form feed, carriage return.
inline bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool isLineBreak(unsigned char c);

bool startsWith(const std::string &text, const std::string &prefix);
bool endsWith(const std::string &text, const std::string &suffix);

// Every place where `needle` starts in `text`, overlapping ones included, in
// increasing order; nothing for an empty needle. Linear in the lengths of
// both (Knuth-Morris-Pratt), whatever the bytes.
std::vector<size_t> findAll(const std::string &text, const std::string &needle);
// Whether `needle` occurs in `text` (an empty needle does), in linear time.
bool contains(const std::string &text, const std::string &needle);

} // namespace TextUtil
