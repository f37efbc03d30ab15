#pragma once
// The rank list page's data object on its way to JSON text: the script's
// object literal and the double quotes inserted into it so far.
//
// The two quoting passes insert only double quotes, so the text is kept as
// it came with a count of inserted quotes for each gap between two of its
// characters (quotes in one gap look the same in any order). Reading through
// the gaps instead of inserting into the text, with the next colon, quote and
// value end looked up in tables made once, keeps each pass linear in the
// length of the text; the result is the same, character for character, as
// inserting each quote where the pass says.

#include <QString>

#include <set>
#include <vector>

class RankMenuText
{
public:
    // Puts double quotes around every key (also around one that has them).
    // When `steps` is given, it receives the number of characters the pass
    // looked at, a measure of its work.
    static QString quoteKeys(const QString &text, qint64 *steps = nullptr);
    // Puts double quotes around every bare value up to the next separator.
    static QString quoteValues(const QString &text, qint64 *steps = nullptr);

private:
    // A place in the text with its inserted quotes: quote `quote` of the gap
    // before character `gap`, or that character itself when `quote` equals
    // the gap's count (the end of the text when `gap` is the length).
    struct Place
    {
        int gap = 0;
        int quote = 0;
    };

    explicit RankMenuText(const QString &text);

    QChar at(Place place) const;
    bool atEnd(Place place) const;
    Place after(Place place) const;
    Place character(int index) const { return {index, m_inserted[index]}; }
    // Inserts a quote before the character at `index`, after the quotes
    // already in that gap.
    void insertQuoteBefore(int index);
    // First character at or after `index` for which the table holds, or the
    // length of the text.
    int nextColon(int index) const { return m_nextColon[index]; }
    // The next double quote after `place`, inserted or not; false when none.
    bool nextQuote(Place place, Place *quote) const;
    QString result();

    void tables();

    const QString &m_text;
    qint64 m_steps = 0;
    std::vector<int> m_inserted;
    std::set<int> m_quotedGaps;
    std::vector<int> m_nextColon;
    std::vector<int> m_nextQuote;
    std::vector<int> m_nextValueEnd;
};
