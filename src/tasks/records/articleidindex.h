#pragma once
// Finds songs of a list by Id in constant time: the first position of each Id,
// kept in step with the list by the code that appends to it. Meant for one
// bulk operation (a merge, one list answer); it refers to the list and holds
// no copy of the ids.

#include "articleinfo.h"

#include <QString>
#include <QVector>

#include <vector>

class ArticleIdIndex
{
public:
    // Indexes every song of the list; of songs sharing an Id the first counts.
    explicit ArticleIdIndex(const QVector<ArticleInfo> &articles);

    // Position of the first song with this Id, -1 when there is none.
    int find(const QString &id) const;
    // Records the song just appended at the list's end, whose Id find() did
    // not know.
    void addLast();

private:
    int slotOf(const QString &id) const;
    void insert(int position);
    void rehash(int capacity);

    const QVector<ArticleInfo> &m_articles;
    std::vector<int> m_slots; // positions, -1 for a free slot; size is a power of two
    int m_count = 0;
    uint m_seed = 0;
};
