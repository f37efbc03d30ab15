/*
 * Reads a task list from its cache file and journal, and writes both. Reading builds a tree: the
 * cache's nested rows go in first, the journal's lines are applied over them in file order, and
 * flattening gives the rows in pre-order. The static functions work from their arguments and the
 * files alone, while an open journal has state: its handle, generation and length, set by resume
 * or restart and needed by append and textFrom. What read returns tells resume where appending
 * goes on.
 */
#include "taskcachejournal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <limits>

namespace {

const QString kItems = QStringLiteral("items");
const QString kChild = QStringLiteral("child");
const QString kCacheId = QStringLiteral("CacheId");
const QString kGeneration = QStringLiteral("Generation");
const QString kJournalOffset = QStringLiteral("JournalOffset");
const QString kSequenceStopped = QStringLiteral("SequenceStopped");

// A positive whole number that fits an id; 0 for anything else.
quint32 idOf(const QJsonValue &value)
{
    const double number = value.toDouble(-1);
    // The range is tested before the cast, since converting a double that does not fit is
    // undefined. The cast back then finds fractions: 2.5 becomes 2, which differs, so the answer
    // is 0.
    if (!(number >= 1 && number <= std::numeric_limits<quint32>::max()) || number != double(quint32(number)))
        return 0;
    return quint32(number);
}

// A whole number from 0 up to the limit; -1 for anything else.
qint64 countOf(const QJsonValue &value, double limit)
{
    // Needs its own failure value, because 0 is a good count here: generation 0 and offset 0 are
    // both valid numbers.
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    if (!(number >= 0 && number <= limit) || number != double(qint64(number)))
        return -1;
    return qint64(number);
}

QJsonObject parseObject(const QByteArray &text, bool *ok)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

// The list being put together from the cache and the journal's lines.
struct Tree
{
    // Rows refer to each other by id through the hash, and the vectors alone hold the order. A
    // deleted row stays as a marked node, so later lines that name it still find it.
    struct Node
    {
        QJsonObject object;
        QVector<quint32> children;
        bool deleted = false;
    };
    QHash<quint32, Node> nodes;
    QVector<quint32> top;
    quint32 highestId = 0;

    // The cache's rows: the ids they carry where those are good and unique;
    // the others are numbered after the highest, in pre-order (all of them,
    // 1..n, in a cache without ids).
    void takeCache(const QJsonArray &items)
    {
        // The highest id of the whole tree is needed before any row is numbered, or a new number
        // could clash with an id further down. Ids 5, none, 7 become 5, 8, 7.
        highestId = qMax(highestId, highestIn(items));
        top = takeLevel(items);
    }

    quint32 highestIn(const QJsonArray &items) const
    {
        quint32 highest = 0;
        for (const QJsonValue &element : items) {
            const QJsonObject object = element.toObject();
            highest = qMax(highest, idOf(object.value(kCacheId)));
            highest = qMax(highest, highestIn(object.value(kChild).toArray()));
        }
        return highest;
    }

    QVector<quint32> takeLevel(const QJsonArray &items)
    {
        QVector<quint32> list;
        list.reserve(items.size());
        for (const QJsonValue &element : items) {
            QJsonObject object = element.toObject();
            const QJsonArray children = object.value(kChild).toArray();
            quint32 id = idOf(object.value(kCacheId));
            // The stored object keeps neither key, because cacheText writes both itself from the
            // row's id and depth.
            if (object.contains(kChild))
                object.remove(kChild);
            if (object.contains(kCacheId))
                object.remove(kCacheId);
            // Of two rows with the same id the first in pre-order keeps it. The node is entered
            // before its children are taken, so a child that repeats its parent's id is renumbered
            // too.
            if (id == 0 || nodes.contains(id))
                id = ++highestId;
            list.append(id);
            nodes[id].object = object;
            // Taken into a local first: the recursion inserts into nodes, which can move the
            // entries, so no reference to this node may be held across it.
            const QVector<quint32> childIds = takeLevel(children);
            nodes[id].children = childIds;
        }
        return list;
    }

    // Replays one line (one it does not know changes nothing).
    void apply(const QJsonObject &line, bool *sequenceStopped)
    {
        if (line.contains(QStringLiteral("del"))) {
            const quint32 id = idOf(line.value(QStringLiteral("del")));
            // Raised even for an id that is not in the tree, so that highestId covers every valid
            // id a journal line has used.
            highestId = qMax(highestId, id);
            auto node = nodes.find(id);
            if (node != nodes.end())
                node->deleted = true; // its subtree goes with it
            return;
        }
        if (line.contains(QStringLiteral("id"))) {
            const quint32 id = idOf(line.value(QStringLiteral("id")));
            const QJsonValue parentValue = line.value(QStringLiteral("parent"));
            const quint32 parent = idOf(parentValue);
            const QJsonValue row = line.value(QStringLiteral("row"));
            if (id == 0 || !row.isObject())
                return;
            highestId = qMax(highestId, id);
            auto node = nodes.find(id);
            // A line for a known id replaces the object and leaves the row's place and children
            // alone; its parent is not looked at. A deleted row is not brought back by it.
            if (node != nodes.end()) {
                if (!node->deleted)
                    node->object = row.toObject();
                return;
            }
            QVector<quint32> *list = &top;
            if (parent != 0) {
                auto parentNode = nodes.find(parent);
                if (parentNode == nodes.end())
                    return;
                // The parent may be a deleted row: the child is then entered, but flatten never
                // reaches it.
                list = &parentNode->children;
            } else if (!parentValue.isUndefined() && parentValue.toDouble(-1) != 0) {
                return; // a parent that is no id
            }
            // The append must come before the insertion below: list may point into a node, and
            // inserting into the hash can move that node.
            list->append(id);
            nodes[id].object = row.toObject();
            return;
        }
        if (line.contains(kSequenceStopped))
            *sequenceStopped = line.value(kSequenceStopped).toBool();
    }

    void flatten(const QVector<quint32> &list, int depth, QVector<TaskCacheJournal::Row> *rows) const
    {
        for (const quint32 id : list) {
            const auto node = nodes.constFind(id);
            // Skipping a deleted row also skips the walk into its children, so one mark is enough
            // for the whole subtree.
            if (node == nodes.constEnd() || node->deleted)
                continue;
            rows->append({id, depth, node->object});
            flatten(node->children, depth + 1, rows);
        }
    }
};

QByteArray headerLine(quint32 generation)
{
    // The newline is part of the header: read takes a journal without one as having no header.
    return "{\"journal\":1,\"generation\":" + QByteArray::number(generation) + "}\n";
}

} // namespace

QString TaskCacheJournal::journalPath(const QString &cachePath)
{
    return cachePath + QStringLiteral(".journal");
}

TaskCacheJournal::Contents TaskCacheJournal::read(const QString &cachePath, qint64 journalEnd)
{
    Contents contents;
    QByteArray text;
    {
        QFile file(cachePath);
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    contents.cacheSize = text.size();
    QJsonObject document = QJsonDocument::fromJson(text).object();
    text.clear();
    // A missing or malformed generation counts as 0, so a cache without the field pairs with a
    // journal of generation 0.
    const qint64 generation = countOf(document.value(kGeneration), std::numeric_limits<quint32>::max());
    contents.generation = generation < 0 ? 0 : quint32(generation);
    const qint64 offset = countOf(document.value(kJournalOffset), double(std::numeric_limits<qint64>::max() / 2));
    contents.sequenceStopped = document.value(kSequenceStopped).toBool();

    Tree tree;
    tree.takeCache(document.value(kItems).toArray());
    document = QJsonObject();

    // A journal is only ever the sequel of a cache: without one (removed to
    // start afresh, say) it is stale.
    QFile journal(journalPath(cachePath));
    QByteArray lines;
    if (contents.cacheSize > 0 && journal.open(QIODevice::ReadOnly))
        lines = journalEnd < 0 ? journal.readAll() : journal.read(journalEnd);
    const int headerEnd = lines.indexOf('\n');
    bool ok = false;
    const QJsonObject header = headerEnd < 0 ? QJsonObject() : parseObject(lines.left(headerEnd), &ok);
    // Stays -1 for a header that is missing, torn or of another kind. Generations are compared as
    // 64-bit values, so -1 equals none of them.
    const qint64 headerGeneration = ok && header.value(QStringLiteral("journal")).toInt() == 1
        ? countOf(header.value(QStringLiteral("generation")), std::numeric_limits<quint32>::max())
        : -1;
    qint64 from = -1;
    if (headerGeneration == contents.generation) {
        contents.journal = Contents::CurrentJournal;
        from = headerEnd + 1;
    } else if (headerGeneration >= 0 && headerGeneration + 1 == contents.generation && offset > headerEnd
               && offset <= lines.size()) {
        // The new cache was written, the journal of its generation not yet
        // put in place: the old journal's lines after what the cache holds.
        contents.journal = Contents::PreviousJournal;
        from = offset;
    }
    if (from >= 0) {
        contents.replayFrom = from;
        // Moves only past lines that were whole and parsed, so validEnd is the start of the first
        // bad line, or the end of the text.
        qint64 at = from;
        while (at < lines.size()) {
            const int end = lines.indexOf('\n', int(at));
            if (end < 0)
                break; // torn: a line is whole only with its newline
            const QJsonObject line = parseObject(QByteArray::fromRawData(lines.constData() + at, int(end - at)), &ok);
            if (!ok)
                break;
            tree.apply(line, &contents.sequenceStopped);
            ++contents.linesReplayed;
            at = end + 1;
        }
        contents.validEnd = at;
    }
    contents.highestId = tree.highestId;
    contents.rows.reserve(tree.nodes.size());
    tree.flatten(tree.top, 0, &contents.rows);
    return contents;
}

QJsonObject TaskCacheJournal::readDocument(const QString &cachePath)
{
    // Goes through the cache text so that the nesting is built in one place. The offset is left
    // out because the journal's lines are already merged in.
    const Contents contents = read(cachePath);
    return QJsonDocument::fromJson(cacheText(contents.rows, contents.sequenceStopped, contents.generation, -1))
        .object();
}

qint64 TaskCacheJournal::journalGeneration(const QString &cachePath)
{
    QFile journal(journalPath(cachePath));
    if (!journal.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = journal.readLine(4096);
    bool ok = false;
    const QJsonObject header = parseObject(line.trimmed(), &ok);
    if (!ok || header.value(QStringLiteral("journal")).toInt() != 1)
        return -1;
    return countOf(header.value(QStringLiteral("generation")), std::numeric_limits<quint32>::max());
}

QByteArray TaskCacheJournal::cacheText(const QVector<Row> &rows, bool sequenceStopped, quint32 generation,
                                       qint64 journalOffset)
{
    QByteArray text;
    text.reserve(rows.size() * 400 + 128);
    text += "{\"Generation\":" + QByteArray::number(generation);
    if (journalOffset >= 0)
        text += ",\"JournalOffset\":" + QByteArray::number(journalOffset);
    text += sequenceStopped ? ",\"SequenceStopped\":true" : ",\"SequenceStopped\":false";
    text += ",\"items\":[";
    int open = 0; // rows begun and not ended: the depth the next row may have at most
    for (const Row &row : rows) {
        // A row can be at most one level below the row before it, so a depth of 5 right after a
        // top-level row is written as 1.
        const int depth = qBound(0, row.depth, open);
        // Ends the rows that cannot contain this one. For depths 0, 1, 0 the third row finds open
        // at 2, closes two rows and adds a comma; with nothing to close, the row is a first child
        // and needs none.
        const int closing = open - depth;
        for (int i = 0; i < closing; ++i)
            text += "]}";
        if (closing > 0)
            text += ',';
        // The row's own object, left open for its id and children.
        QByteArray own = QJsonDocument(row.object).toJson(QJsonDocument::Compact);
        own.chop(1);
        text += own;
        // An empty object is just "{" after the chop, and a comma there would make the JSON
        // invalid.
        if (own.size() > 1)
            text += ',';
        // Id 0 means no id: the key is left out, and takeLevel numbers the row when the cache is
        // read.
        if (row.id != 0)
            text += "\"CacheId\":" + QByteArray::number(row.id) + ',';
        text += "\"child\":[";
        open = depth + 1;
    }
    for (int i = 0; i < open; ++i)
        text += "]}";
    text += "]}\n";
    return text;
}

qint64 TaskCacheJournal::writeCache(const QString &cachePath, const QByteArray &text)
{
    QSaveFile file(cachePath);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    if (file.write(text) != text.size()) {
        // After cancelWriting, commit discards the temporary file, and the old cache stays as it
        // was.
        file.cancelWriting();
        file.commit();
        return -1;
    }
    return file.commit() ? text.size() : -1;
}

qint64 TaskCacheJournal::compactFiles(const QString &cachePath, quint32 generation, qint64 journalEnd)
{
    const Contents contents = read(cachePath, journalEnd);
    // The last test makes sure that every line up to journalEnd was replayed. If journalEnd cut a
    // line in two or a line could not be read, the new cache would claim to hold changes it lacks.
    if (contents.generation != generation || contents.journal != Contents::CurrentJournal
        || contents.validEnd != journalEnd)
        return -1;
    // With generation 4 and journalEnd 300 this writes generation 5 with JournalOffset 300, so
    // lines appended meanwhile are still replayed from byte 300.
    return writeCache(cachePath, cacheText(contents.rows, contents.sequenceStopped, generation + 1, journalEnd));
}

QByteArray TaskCacheJournal::rowLine(quint32 id, quint32 parentId, const QJsonObject &object)
{
    // Compact JSON escapes line breaks inside strings, so the row cannot spread over several
    // lines.
    QByteArray row = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return "{\"id\":" + QByteArray::number(id) + ",\"parent\":" + QByteArray::number(parentId) + ",\"row\":" + row
        + "}\n";
}

QByteArray TaskCacheJournal::deleteLine(quint32 id)
{
    return "{\"del\":" + QByteArray::number(id) + "}\n";
}

QByteArray TaskCacheJournal::sequenceLine(bool stopped)
{
    return stopped ? QByteArrayLiteral("{\"SequenceStopped\":true}\n")
                   : QByteArrayLiteral("{\"SequenceStopped\":false}\n");
}

bool TaskCacheJournal::resume(const QString &cachePath, const Contents &found)
{
    close();
    if (found.journal == Contents::CurrentJournal) {
        m_file.setFileName(journalPath(cachePath));
        // ReadWrite keeps the bytes already there, where WriteOnly alone would truncate the file.
        if (m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            // A torn tail is cut off: lines appended after it would be lost.
            if (m_file.size() == found.validEnd || m_file.resize(found.validEnd)) {
                if (m_file.seek(found.validEnd)) {
                    m_cachePath = cachePath;
                    m_generation = found.generation;
                    m_size = found.validEnd;
                    return true;
                }
            }
            m_file.close();
        }
        // Rewritten whole, from the lines read.
    }
    // Reached when the current journal could not be carried on, or when it is not of the cache's
    // generation. The replayed bytes are copied under a new header: replayFrom 300 and validEnd
    // 420 carry over 120 bytes. With NoJournal the new journal is a header only.
    QByteArray lines;
    if (found.journal != Contents::NoJournal) {
        QFile old(journalPath(cachePath));
        if (old.open(QIODevice::ReadOnly) && old.seek(found.replayFrom))
            lines = old.read(found.validEnd - found.replayFrom);
    }
    return restart(cachePath, found.generation, lines);
}

bool TaskCacheJournal::restart(const QString &cachePath, quint32 generation, const QByteArray &lines)
{
    close();
    const QString path = journalPath(cachePath);
    const QByteArray text = headerLine(generation) + lines;
    QSaveFile file(path);
    // Until commit succeeds the old journal stays in place under its name, though closed here.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    m_file.setFileName(path);
    // The rename put a new file under this name, so it has to be opened afresh, with the position
    // set behind the text just written.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file.seek(text.size())) {
        m_file.close();
        return false;
    }
    m_cachePath = cachePath;
    m_generation = generation;
    m_size = text.size();
    return true;
}

bool TaskCacheJournal::append(const QByteArray &lines)
{
    if (!m_file.isOpen())
        return false;
    if (lines.isEmpty())
        return true;
    // Unbuffered: this is one write() of the whole batch.
    const qint64 written = m_file.write(lines);
    // A short write has still lengthened the file, so m_size counts the bytes that got there even
    // though the answer is false.
    if (written > 0)
        m_size += written;
    return written == lines.size();
}

QByteArray TaskCacheJournal::textFrom(qint64 offset)
{
    if (!m_file.isOpen() || offset >= m_size)
        return {};
    // A second handle does the reading, so the write position of m_file stays at the end for the
    // next append.
    QFile reader(m_file.fileName());
    if (!reader.open(QIODevice::ReadOnly) || !reader.seek(offset))
        return {};
    return reader.read(m_size - offset);
}

void TaskCacheJournal::close()
{
    if (m_file.isOpen())
        m_file.close();
    // m_generation keeps its last value; isOpen tells whether it still applies.
    m_cachePath.clear();
    m_size = 0;
}
