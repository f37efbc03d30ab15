#include "articleidindex.h"

#include <QHash>

namespace {

int capacityFor(int count)
{
    int capacity = 16;
    while (capacity < count * 2)
        capacity *= 2;
    return capacity;
}

// Qt's string hash keeps runs of similar ids (consecutive numbers) in runs of
// neighbouring values; spread them over the table before probing.
uint mixed(uint h)
{
    h ^= h >> 16;
    h *= 0x85ebca6bU;
    h ^= h >> 13;
    h *= 0xc2b2ae35U;
    h ^= h >> 16;
    return h;
}

} // namespace

ArticleIdIndex::ArticleIdIndex(const QVector<ArticleInfo> &articles)
    : m_articles(articles)
    , m_seed(uint(qGlobalQHashSeed()))
{
    rehash(capacityFor(articles.size()));
}

int ArticleIdIndex::find(const QString &id) const
{
    return m_slots[size_t(slotOf(id))];
}

void ArticleIdIndex::addLast()
{
    if ((m_count + 1) * 2 > int(m_slots.size()))
        rehash(int(m_slots.size()) * 2);
    else
        insert(m_articles.size() - 1);
}

int ArticleIdIndex::slotOf(const QString &id) const
{
    // Linear probing: the slot holding a song with this Id, or the free slot
    // where it would go.
    const size_t mask = m_slots.size() - 1;
    size_t slot = mixed(qHash(id, m_seed)) & mask;
    for (;;) {
        const int position = m_slots[slot];
        if (position < 0 || m_articles.at(position).Id == id)
            return int(slot);
        slot = (slot + 1) & mask;
    }
}

void ArticleIdIndex::insert(int position)
{
    const int slot = slotOf(m_articles.at(position).Id);
    if (m_slots[size_t(slot)] < 0) {
        m_slots[size_t(slot)] = position;
        ++m_count;
    }
}

void ArticleIdIndex::rehash(int capacity)
{
    m_slots.assign(size_t(capacity), -1);
    m_count = 0;
    for (int i = 0; i < m_articles.size(); ++i)
        insert(i);
}
