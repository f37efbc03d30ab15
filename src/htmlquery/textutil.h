#pragma once

#include <string>

// Byte-string helpers of the selector engine; ASCII only, no locale.
namespace TextUtil {

void toLowerAscii(std::string &text);
std::string lowerAscii(std::string text);

bool isAsciiLetter(unsigned char c);
bool isDigit(unsigned char c);
bool isHexDigit(unsigned char c);
int hexValue(unsigned char c);
// Space, tab, line feed, form feed, carriage return.
bool isBlank(unsigned char c);
bool isLineBreak(unsigned char c);

bool startsWith(const std::string &text, const std::string &prefix);
bool endsWith(const std::string &text, const std::string &suffix);

} // namespace TextUtil
