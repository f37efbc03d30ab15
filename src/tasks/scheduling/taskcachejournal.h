#pragma once
// The task cache on disk: a whole cache file (the list as a tree of row
// objects) and beside it, in "<cache>.journal", the changes made to the list
// since that file was written, one compact JSON line each:
//
//   {"journal":1,"generation":G}        the first line: the cache it belongs to
//   {"del":id}                          the row and its descendants are gone
//   {"id":id,"parent":p,"row":{...}}    a row's own object (no "child"): the
//                                       fields of an existing row are replaced
//                                       (its children stay), else it is
//                                       appended under row p (0: the top
//                                       level); a missing parent drops the line
//   {"SequenceStopped":b}
//
// Every row has an id ("CacheId" in the cache file; a cache without them,
// as older programs wrote it, numbers its rows 1..n in pre-order). A row's
// id is above its parent's and above its older siblings', so the lines that
// append rows keep the list's order.
//
// A batch of lines is appended by one write. A line is whole only with its
// newline: a torn last line (the program was killed while writing it) is
// ignored, and so is everything from the first line that cannot be read.
//
// The cache file says its generation ("Generation", 0 when absent); a
// journal of another generation, or without a cache, is stale and ignored. A new cache (of
// generation G+1) is written while the journal of generation G goes on
// growing: it names the journal's length it holds ("JournalOffset"), so that
// until the journal of G+1 replaces the old one in one rename, the lines
// appended to the old journal after that length still apply to the new
// cache. At no moment does a crash leave neither state whole, and no line
// appended is lost.

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QVector>

class TaskCacheJournal
{
public:
    // One row of a list in pre-order: its id, its depth (0: top level) and
    // its own object, without "child" and "CacheId".
    struct Row
    {
        quint32 id = 0;
        int depth = 0;
        QJsonObject object;
    };

    // The list as the files hold it, and what the files were found to be.
    struct Contents
    {
        QVector<Row> rows;
        bool sequenceStopped = false;
        quint32 highestId = 0; // of every id met, deleted rows included
        quint32 generation = 0;
        qint64 cacheSize = 0; // 0: no cache
        enum Journal { NoJournal, CurrentJournal, PreviousJournal };
        Journal journal = NoJournal;
        qint64 replayFrom = 0; // where the lines replayed begin in the journal
        qint64 validEnd = 0;   // where the last whole line read ends
        int linesReplayed = 0;
    };

    TaskCacheJournal() = default;
    TaskCacheJournal(const TaskCacheJournal &) = delete;
    TaskCacheJournal &operator=(const TaskCacheJournal &) = delete;

    static QString journalPath(const QString &cachePath);

    // Reads the cache and replays its journal (up to journalEnd bytes of it
    // when not negative). Missing or unreadable files read as an empty list.
    static Contents read(const QString &cachePath, qint64 journalEnd = -1);
    // The list the files hold as one cache document (rows with "child" and
    // "CacheId", "SequenceStopped").
    static QJsonObject readDocument(const QString &cachePath);
    // The generation the journal beside the cache says; -1 for none.
    static qint64 journalGeneration(const QString &cachePath);

    // The text of a whole cache; journalOffset is left out when negative.
    static QByteArray cacheText(const QVector<Row> &rows, bool sequenceStopped, quint32 generation,
                                qint64 journalOffset);
    // Writes a cache in one step (the old file stays whole until the new one
    // is); its size, or -1.
    static qint64 writeCache(const QString &cachePath, const QByteArray &text);
    // A whole new cache of generation+1 from the files: the cache of that
    // generation and its journal up to journalEnd. Its size, or -1 (nothing
    // changed then). Touches no journal, so it may run beside appends.
    static qint64 compactFiles(const QString &cachePath, quint32 generation, qint64 journalEnd);

    static QByteArray rowLine(quint32 id, quint32 parentId, const QJsonObject &object);
    static QByteArray deleteLine(quint32 id);
    static QByteArray sequenceLine(bool stopped);

    // The journal being appended to.
    bool isOpen() const { return m_file.isOpen(); }
    quint32 generation() const { return m_generation; }
    qint64 size() const { return m_size; }
    QString cachePath() const { return m_cachePath; }
    // Carries on with the files as read: appends after the last whole line
    // (a torn tail is cut off), or starts the journal of the cache's
    // generation anew, with the lines of the old one the cache does not hold.
    bool resume(const QString &cachePath, const Contents &found);
    // Replaces the journal, in one rename, by one of the generation holding
    // the lines given, and appends to that one from now on.
    bool restart(const QString &cachePath, quint32 generation, const QByteArray &lines);
    // Appends whole lines in one write; false when they were not all
    // written (the journal must then be started anew).
    bool append(const QByteArray &lines);
    // The journal's text from the offset to its end.
    QByteArray textFrom(qint64 offset);
    void close();

private:
    QString m_cachePath;
    QFile m_file;
    quint32 m_generation = 0;
    qint64 m_size = 0;
};
