#include "rankmenutext.h"

namespace {

const QChar kQuote = QLatin1Char('"');
const QChar kColon = QLatin1Char(':');

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

bool isKeyDelimiter(QChar c)
{
    return isBlank(c) || c == QLatin1Char(',') || c == QLatin1Char('{') || c == QLatin1Char('[');
}

bool isValueEnd(QChar c)
{
    return isBlank(c) || c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']');
}

} // namespace

RankMenuText::RankMenuText(const QString &text) : m_text(text), m_inserted(text.size() + 1, 0)
{
    tables();
}

void RankMenuText::tables()
{
    const int length = m_text.size();
    m_nextColon.assign(length + 1, length);
    m_nextQuote.assign(length + 1, length);
    m_nextValueEnd.assign(length + 1, length);
    for (int i = length - 1; i >= 0; --i) {
        ++m_steps;
        const QChar c = m_text.at(i);
        m_nextColon[i] = c == kColon ? i : m_nextColon[i + 1];
        m_nextQuote[i] = c == kQuote ? i : m_nextQuote[i + 1];
        m_nextValueEnd[i] = isValueEnd(c) ? i : m_nextValueEnd[i + 1];
    }
}

QChar RankMenuText::at(Place place) const
{
    if (place.quote < m_inserted[place.gap])
        return kQuote;
    return place.gap < m_text.size() ? m_text.at(place.gap) : QChar();
}

bool RankMenuText::atEnd(Place place) const
{
    return place.gap == m_text.size() && place.quote >= m_inserted[place.gap];
}

RankMenuText::Place RankMenuText::after(Place place) const
{
    if (place.quote < m_inserted[place.gap])
        return {place.gap, place.quote + 1};
    return {place.gap + 1, 0};
}

void RankMenuText::insertQuoteBefore(int index)
{
    ++m_inserted[index];
    m_quotedGaps.insert(index);
}

bool RankMenuText::nextQuote(Place place, Place *quote) const
{
    if (place.quote + 1 < m_inserted[place.gap]) {
        *quote = {place.gap, place.quote + 1};
        return true;
    }
    if (place.quote < m_inserted[place.gap] && at(character(place.gap)) == kQuote) {
        *quote = character(place.gap);
        return true;
    }
    // Beyond this gap: the nearer of the next inserted quote (which comes
    // first in its gap) and the next quote of the text.
    const int length = m_text.size();
    const int plain = place.gap + 1 <= length ? m_nextQuote[place.gap + 1] : length;
    const auto gap = m_quotedGaps.upper_bound(place.gap);
    if (gap != m_quotedGaps.end() && *gap <= plain) {
        *quote = {*gap, 0};
        return true;
    }
    if (plain < length) {
        *quote = character(plain);
        return true;
    }
    return false;
}

QString RankMenuText::result()
{
    QString out;
    out.reserve(m_text.size() + static_cast<int>(m_quotedGaps.size()) * 2);
    for (int i = 0; i <= m_text.size(); ++i) {
        for (int q = 0; q < m_inserted[i]; ++q)
            out.append(kQuote);
        ++m_steps;
        if (i < m_text.size())
            out.append(m_text.at(i));
    }
    return out;
}

QString RankMenuText::quoteKeys(const QString &text, qint64 *steps)
{
    // Every quote goes in before the colon being looked at, and everything
    // the pass reads from that colon on is the text as it came: a key's end
    // lies after the previous colon, and inserted quotes are neither blanks
    // nor delimiters. So the pass reads the text itself and only counts.
    RankMenuText quoted(text);
    const int length = text.size();
    int lastDelimiter = -1;
    int delimitersSeen = 0; // characters already looked at for delimiters
    int from = 0;
    for (;;) {
        ++quoted.m_steps;
        const int colon = from <= length ? quoted.nextColon(from) : length;
        if (colon >= length)
            break;
        int keyEnd = colon - 1;
        while (keyEnd >= 0 && isBlank(text.at(keyEnd))) {
            --keyEnd;
            ++quoted.m_steps;
        }
        if (keyEnd < 0)
            break;
        for (; delimitersSeen <= keyEnd; ++delimitersSeen) {
            ++quoted.m_steps;
            if (isKeyDelimiter(text.at(delimitersSeen)))
                lastDelimiter = delimitersSeen;
        }
        if (lastDelimiter < 0)
            break;
        quoted.insertQuoteBefore(lastDelimiter + 1);
        quoted.insertQuoteBefore(keyEnd + 1);

        from = colon + 1;
        int value = colon + 1;
        while (value < length && isBlank(text.at(value))) {
            ++value;
            ++quoted.m_steps;
        }
        if (value < length && text.at(value) == kQuote) {
            const int closing = value + 1 <= length ? quoted.m_nextQuote[value + 1] : length;
            if (closing < length)
                from = closing + 1;
        }
    }
    QString out = quoted.result();
    if (steps)
        *steps = quoted.m_steps;
    return out;
}

QString RankMenuText::quoteValues(const QString &text, qint64 *steps)
{
    RankMenuText quoted(text);
    Place from;
    for (;;) {
        ++quoted.m_steps;
        const int colonIndex = quoted.nextColon(from.gap);
        if (colonIndex >= text.size())
            break;
        const Place colon = quoted.character(colonIndex);
        Place value = quoted.after(colon);
        while (!quoted.atEnd(value) && isBlank(quoted.at(value))) {
            value = quoted.after(value);
            ++quoted.m_steps;
        }
        if (quoted.atEnd(value))
            break;
        const QChar first = quoted.at(value);
        from = quoted.after(colon);
        if (first == kQuote) {
            Place closing;
            if (quoted.nextQuote(value, &closing))
                from = quoted.after(closing);
            // An unmatched quote leaves the value as it is.
            continue;
        }
        if (first == QLatin1Char('[') || first == QLatin1Char('{'))
            continue;
        // The value is a character of the text (an inserted quote would have
        // been `first`); inserted quotes inside it are never its end.
        const int end = quoted.m_nextValueEnd[value.gap];
        if (end >= text.size())
            continue; // runs to the end of the text: left as it is
        quoted.insertQuoteBefore(end);
        quoted.insertQuoteBefore(value.gap);
        // The scan goes on three characters after the colon, counted in the
        // text with the new quotes: inside the value when it has no blanks
        // before it, so a colon in a bare value is taken for a separator.
        from = quoted.after(quoted.after(quoted.after(colon)));
    }
    QString out = quoted.result();
    if (steps)
        *steps = quoted.m_steps;
    return out;
}
