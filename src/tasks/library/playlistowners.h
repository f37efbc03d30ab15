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
//
// Several processes may keep one file at once (the task list window and
// `melodrop --download` runs on one profile): a claim reads the file again
// and writes it under a lock file beside it ("playlists.json.lock",
// QLockFile; a lock left by a process that died counts as free), so no
// process writes back records it read before another one added its own.
// lock() holds that lock across more work (the keeper writes a playlist
// under it, so that two processes' writes of one playlist follow each
// other, each from what was on disk at its time).

#include <QString>
#include <QVector>

#include <memory>

class QLockFile;

class PlaylistOwners
{
public:
    explicit PlaylistOwners(const QString &filePath = QString());
    ~PlaylistOwners();

    // How long lock() waits for another process by default.
    static constexpr int LockWaitMs = 10000;

    QString filePath() const { return m_filePath; }
    // Reads the file (again).
    void setFilePath(const QString &filePath);

    // Takes the file's lock (nested calls count); false when another
    // process kept it longer than waitMs or it cannot be made.
    bool lock(int waitMs = LockWaitMs);
    void unlock();

    // The name of the catalog's playlist in the folder (the file read
    // afresh first, under the lock): the one it owns if
    // it was chosen for the same base name, else the first of
    // CatalogPlaylist::fileName(base, 1, 2, …) that no other catalog owns and
    // no file or folder takes; that one is recorded. Empty when every number
    // is taken. *saved is false when the record could not be written, the
    // lock included (the name still holds for this run).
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

    // Reads the file, then lays over it the records this process could not
    // write.
    void read();
    bool save() const;
    static void keep(QVector<Record> &records, const Record &record);
    QString claimLocked(const QString &catalogUrl, const QString &folder, const QString &base, bool locked,
                        bool *saved);
    int find(const QString &catalogUrl, const QString &folder) const;
    bool isTaken(const QString &folder, const QString &fileName, const QString &catalogUrl) const;

    QString m_filePath;
    QVector<Record> m_records;
    QVector<Record> m_pending; // claimed here, not written yet
    std::unique_ptr<QLockFile> m_lock;
    int m_lockDepth = 0;
};
