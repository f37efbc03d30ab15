#pragma once
// The record of every song file the program has saved: one JSON line per
// completed download (song id, catalog, path relative to the save folder,
// size, time), appended as each song completes.
//
// The archive tells whose a file in the save folder is, so that a song never
// replaces the file of another song with the same singer and title, and a
// song already saved (under whatever name) is not downloaded again.
//
// Several processes may keep one archive at once (the task list window and
// `melodrop --download` runs on one profile):
// - appends are made under a lock file beside it ("downloads.jsonl.lock",
//   QLockFile: a lock left by a process that died counts as free);
// - refresh() reads what others appended since the last read, from the byte
//   offset read so far (the whole file again when it was replaced or cut);
// - every append starts on a line of its own: a last line cut short by a
//   crash or a full disk (no line break at its end) gets its line break
//   first, so it stays one damaged line, which reading skips, and the entry
//   after it is read whole. A line still without its end is left for the
//   next read (it may be one another process is writing right now).
// Which names running downloads hold is told by SongFileClaim, on disk.

#include <QHash>
#include <QString>

class DownloadArchive
{
public:
    struct Entry
    {
        QString id;      // the song's id (its page address when it has none)
        QString catalog; // address of the catalog the song came with
        QString path;    // relative to the save folder, "/" separated
        qint64 size = 0;
        QString time;    // ISO 8601, UTC
    };

    explicit DownloadArchive(const QString &filePath);

    // The program's archive, "profile/downloads.jsonl" beside the settings,
    // unless setFilePath chose another file.
    static DownloadArchive *instance();

    QString filePath() const { return m_filePath; }
    // Reads the file afresh.
    void setFilePath(const QString &filePath);
    // Reads what was appended since the last read (by any process).
    void refresh();

    // The path of the song's latest entry; empty when there is none.
    QString pathOf(const QString &id) const;
    // The song whose latest entry names the path; empty when none does.
    QString ownerOf(const QString &path) const;
    // Reads what others appended, then appends the entry under the lock;
    // false when it could not be written (the entry still counts for this
    // process).
    bool add(const Entry &entry);

    // The key under which a relative path is kept (separators and, where
    // the file system ignores it, letter case made uniform).
    static QString pathKey(const QString &path);

    // How long add() waits for another process's lock.
    static constexpr int LockWaitMs = 10000;

private:
    void clear();
    void remember(const Entry &entry);

    QString m_filePath;
    QHash<QString, QString> m_pathOfId;    // id -> path
    QHash<QString, QString> m_ownerOfPath; // path key -> id
    qint64 m_readTo = 0;                   // bytes of whole lines read
    quint64 m_device = 0;                  // the file read (to see it replaced)
    quint64 m_inode = 0;
};
