#pragma once
// The record of every song file the program has saved: one JSON line per
// completed download (song id, catalog, path relative to the save folder,
// size, time), appended as each song completes. A line cut short by a crash
// is ignored when the file is read; the lines before it stay good.
//
// The archive tells whose a file in the save folder is, so that a song never
// replaces the file of another song with the same singer and title, and a
// song already saved (under whatever name) is not downloaded again. It also
// holds the names that running downloads have claimed in this process.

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
    // Reads the file (again); claims are kept.
    void setFilePath(const QString &filePath);

    // The path of the song's latest entry; empty when there is none.
    QString pathOf(const QString &id) const;
    // The song whose latest entry names the path; empty when none does.
    QString ownerOf(const QString &path) const;
    // Appends the entry to the file; false when it could not be written (the
    // entry still counts for this run).
    bool add(const Entry &entry);

    // A running download's name: no other song takes it meanwhile. False
    // when another song holds it.
    bool claim(const QString &path, const QString &id);
    void release(const QString &path, const QString &id);
    // The song that has claimed the path; empty when none.
    QString claimant(const QString &path) const;

    // The key under which a relative path is kept (separators and, where
    // the file system ignores it, letter case made uniform).
    static QString pathKey(const QString &path);

private:
    void read();
    void remember(const Entry &entry);

    QString m_filePath;
    QHash<QString, QString> m_pathOfId;    // id -> path
    QHash<QString, QString> m_ownerOfPath; // path key -> id
    QHash<QString, QString> m_claims;      // path key -> id
};
