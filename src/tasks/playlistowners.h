#pragma once
// Which playlist file of a save folder belongs to which catalog, kept in a
// small JSON file of the profile ("playlists.json" beside the download
// archive), so that each catalog keeps writing its own file across runs
// while two catalogs of the same title get "<title>.m3u8" and
// "<title> (2).m3u8". A playlist file that no catalog owns (one of the
// user's) is never chosen: the catalog takes the next free number.
//
// The file is replaced atomically. A missing or damaged one counts as empty:
// the catalogs then choose their names afresh, still around every file that
// is there.

#include <QString>
#include <QVector>

class PlaylistOwners
{
public:
    explicit PlaylistOwners(const QString &filePath = QString());

    QString filePath() const { return m_filePath; }
    // Reads the file (again).
    void setFilePath(const QString &filePath);

    // The name of the catalog's playlist in the folder: the one it owns if
    // it was chosen for the same base name, else the first of
    // CatalogPlaylist::fileName(base, 1, 2, …) that no other catalog owns and
    // no file or folder takes; that one is recorded. Empty when every number
    // is taken. *saved is false when the record could not be written (the
    // name still holds for this run).
    QString claim(const QString &catalogUrl, const QString &folder, const QString &base, bool *saved = nullptr);
    // The catalog owning the name in the folder; empty when none does.
    QString ownerOf(const QString &folder, const QString &fileName) const;

private:
    struct Record
    {
        QString catalog; // the catalog's address
        QString folder;  // the save folder, cleaned, "/" separated
        QString file;    // name of the playlist in that folder
        QString base;    // the base name it was chosen for
    };

    void read();
    bool save() const;
    int find(const QString &catalogUrl, const QString &folder) const;
    bool isTaken(const QString &folder, const QString &fileName, const QString &catalogUrl) const;

    QString m_filePath;
    QVector<Record> m_records;
};
