#pragma once
// Keeps the playlist file of every catalog up to date while its songs
// download (see CatalogPlaylist): the catalog tasks tell it their song
// lists, the song tasks tell it each song that ended with its file, and it
// rewrites the catalog's playlist with the songs that have files. Nothing is
// written while the WritePlaylist setting is off.
//
// One keeper serves the process (instance()); the tasks call it from the
// main thread. Other processes may keep playlists of the same save folder
// at once: a playlist is written under the owners' file lock, from the
// download archive as it is on disk then (see PlaylistOwners).

#include "articleinfo.h"
#include "playlistowners.h"

#include <QHash>
#include <QString>
#include <QVector>

class CatalogInfo;

class PlaylistKeeper
{
public:
    PlaylistKeeper() = default;

    static PlaylistKeeper *instance();

    // The file that records which playlist belongs to which catalog.
    // Unless one is set, "playlists.json" beside the download archive's
    // file (so it follows the archive wherever that is kept).
    void setOwnersFilePath(const QString &filePath);
    QString ownersFilePath() const;

    // A catalog task ended with its song list: the songs are remembered in
    // catalog order and the playlist written with those that already have
    // files; nothing is written while none has. False, with the reason in
    // *error, when the playlist could not be written.
    bool catalogListed(const CatalogInfo &catalog, QString *error = nullptr);
    // A catalog task restored from the task cache: its songs are
    // remembered, so that a restored song task that completes writes the
    // whole playlist; nothing is written now.
    void catalogRestored(const CatalogInfo &catalog);
    // A song task ended with its file (downloaded, or found there): the
    // playlist of its catalog is rewritten. A catalog the keeper does not
    // know (no catalog task told it) is learnt from its songs as they
    // complete, each at its place by Index. False as for catalogListed.
    bool songSaved(const ArticleInfo &song, QString *error = nullptr);

    // Forgets the catalogs (the owners' file stays).
    void clear();

private:
    struct Catalog
    {
        QString id;
        QString title;
        QVector<ArticleInfo> songs; // catalog order
    };

    void remember(const CatalogInfo &catalog);
    bool write(const QString &catalogUrl, QString *error);
    bool writeLocked(const Catalog &catalog, const QString &catalogUrl, const QString &folder, bool locked,
                     QString *error);
    PlaylistOwners &owners();

    QHash<QString, Catalog> m_catalogs; // catalog address -> songs
    QString m_ownersFilePath;           // set by setOwnersFilePath
    PlaylistOwners m_owners;
};
