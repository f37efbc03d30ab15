/*
 * Puts double quotes around the bare keys and bare values of a JSON-like text. Both passes work on
 * their own copy and walk from colon to colon: quoteKeys() looks back from it for the key,
 * quoteValues() looks ahead for the value. Run one after the other they turn {a:b} into {"a":b}
 * and then into {"a":"b"}.
 */
#pragma once
// The rank menu's quoting passes as they first were: quotes inserted into the
// text in place, one after the other. Quadratic, so kept only as the
// reference that the linear passes must equal character for character.

#include <QString>

namespace QuotingReference {

inline bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

inline bool isKeyDelimiter(QChar c)
{
    return isBlank(c) || c == QLatin1Char(',') || c == QLatin1Char('{') || c == QLatin1Char('[');
}

inline bool isValueEnd(QChar c)
{
    return isBlank(c) || c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']');
}

inline QString quoteKeys(QString text)
{
    const QChar quote = QLatin1Char('"');
    int from = 0;
    for (;;) {
        const int colon = text.indexOf(QLatin1Char(':'), from);
        if (colon < 0)
            break;
        int keyEnd = colon - 1;
        while (keyEnd >= 0 && isBlank(text.at(keyEnd)))
            --keyEnd;
        if (keyEnd < 0)
            break;
        int delimiter = keyEnd;
        while (delimiter >= 0 && !isKeyDelimiter(text.at(delimiter)))
            --delimiter;
        // A key with no delimiter before it, as in a:1 at the very start, ends the pass.
        if (delimiter < 0)
            break;
        text.insert(delimiter + 1, quote);
        text.insert(keyEnd + 2, quote);
        // The two quotes moved the colon on by 2, so colon + 3 is the place after it. In {a:1} the
        // colon goes from 2 to 4 and the search resumes at 5.
        const int afterColon = colon + 3;
        from = afterColon;
        int value = afterColon;
        while (value < text.size() && isBlank(text.at(value)))
            ++value;
        // A quoted value is skipped as a whole, so colons inside it are not taken for the end of a
        // key.
        if (value < text.size() && text.at(value) == quote) {
            const int closing = text.indexOf(quote, value + 1);
            if (closing >= 0)
                from = closing + 1;
        }
    }
    return text;
}

inline QString quoteValues(QString text)
{
    const QChar quote = QLatin1Char('"');
    int from = 0;
    for (;;) {
        const int colon = text.indexOf(QLatin1Char(':'), from);
        if (colon < 0)
            break;
        int value = colon + 1;
        while (value < text.size() && isBlank(text.at(value)))
            ++value;
        if (value >= text.size())
            break;
        const QChar first = text.at(value);
        from = colon + 1;
        if (first == quote) {
            const int closing = text.indexOf(quote, value + 1);
            if (closing >= 0)
                from = closing + 1;
            continue;
        }
        if (first == QLatin1Char('[') || first == QLatin1Char('{'))
            continue;
        int end = value;
        while (end < text.size() && !isValueEnd(text.at(end)))
            ++end;
        // A value that runs to the end of the text without a delimiter stays unquoted.
        if (end >= text.size())
            continue;
        // The end goes first, since inserting at the start would shift it. An empty value, as in
        // {"a":,}, becomes "".
        text.insert(end, quote);
        text.insert(value, quote);
        from = colon + 3;
    }
    return text;
}

} // namespace QuotingReference
