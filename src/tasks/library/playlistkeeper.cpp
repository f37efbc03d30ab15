#include "playlistkeeper.h"

#include "catalogplaylist.h"
#include "cataloginfo.h"
#include "cfg.h"
#include "downloadarchive.h"
#include "savedsong.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

const CfgMain &settings()
{
    static const CfgMain defaults;
    const Cfg *cfg = Cfg::instance();
    return cfg ? cfg->main : defaults;
}

const QString kOwnersFileName = QStringLiteral("playlists.json");

// The song's length for its "#EXTINF" line. The song records carry none
// yet: players then take the length from the file.
int secondsOf(const ArticleInfo &)
{
    return -1;
}

} // namespace

PlaylistKeeper *PlaylistKeeper::instance()
{
    static std::unique_ptr<PlaylistKeeper> keeper;
    if (!keeper)
        keeper = std::make_unique<PlaylistKeeper>();
    return keeper.get();
}

void PlaylistKeeper::setOwnersFilePath(const QString &filePath)
{
    m_ownersFilePath = filePath;
}

QString PlaylistKeeper::ownersFilePath() const
{
    if (!m_ownersFilePath.isEmpty())
        return m_ownersFilePath;
    const QFileInfo archive(DownloadArchive::instance()->filePath());
    return QDir(archive.path()).filePath(kOwnersFileName);
}

PlaylistOwners &PlaylistKeeper::owners()
{
    // Read again whenever the file moved (the archive did, or a test chose
    // another one).
    const QString path = ownersFilePath();
    if (path != m_owners.filePath())
        m_owners.setFilePath(path);
    return m_owners;
}

void PlaylistKeeper::remember(const CatalogInfo &catalog)
{
    // The songs find their catalog by its address, as renumber() stamped it.
    if (catalog.Url.isEmpty())
        return;
    Catalog &kept = m_catalogs[catalog.Url];
    kept.id = catalog.Id;
    kept.title = catalog.Title;
    // What the song tasks told of a song already (the audio's extension,
    // from its page) stays; the list gives the order.
    QHash<QString, ArticleInfo> known;
    for (const ArticleInfo &song : qAsConst(kept.songs))
        known.insert(SavedSong::archiveIdOf(song), song);
    QVector<ArticleInfo> songs;
    songs.reserve(catalog.articles.size());
    for (const ArticleInfo &listed : catalog.articles) {
        const auto it = known.constFind(SavedSong::archiveIdOf(listed));
        if (it == known.constEnd()) {
            songs.append(listed);
            continue;
        }
        ArticleInfo song = *it;
        song.mergeFrom(listed);
        song.Index = listed.Index;
        songs.append(song);
    }
    kept.songs = songs;
}

bool PlaylistKeeper::catalogListed(const CatalogInfo &catalog, QString *error)
{
    remember(catalog);
    return catalog.Url.isEmpty() || write(catalog.Url, error);
}

void PlaylistKeeper::catalogRestored(const CatalogInfo &catalog)
{
    remember(catalog);
}

bool PlaylistKeeper::songSaved(const ArticleInfo &song, QString *error)
{
    const QString url = song.CatalogUrl;
    if (url.isEmpty())
        return true;
    auto it = m_catalogs.find(url);
    if (it == m_catalogs.end()) {
        CatalogInfo named;
        named.setUrl(url);
        Catalog learnt;
        learnt.id = named.Id;
        learnt.title = song.CatalogTitle;
        it = m_catalogs.insert(url, learnt);
    }
    QVector<ArticleInfo> &songs = it->songs;
    const QString id = SavedSong::archiveIdOf(song);
    int at = 0;
    while (at < songs.size() && SavedSong::archiveIdOf(songs.at(at)) != id)
        ++at;
    if (at < songs.size()) {
        // The task's record knows more (the audio's extension, from the
        // song page); the song keeps its place.
        songs[at] = song;
    } else {
        at = 0;
        while (at < songs.size() && songs.at(at).Index <= song.Index)
            ++at;
        songs.insert(at, song);
    }
    return write(url, error);
}

void PlaylistKeeper::clear()
{
    m_catalogs.clear();
}

bool PlaylistKeeper::write(const QString &catalogUrl, QString *error)
{
    const CfgMain &cfg = settings();
    if (cfg.WritePlaylist <= 0)
        return true;
    const auto it = m_catalogs.constFind(catalogUrl);
    if (it == m_catalogs.constEnd())
        return true;
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(cfg.effectiveSavePath()));
    // Another process may write this catalog's playlist too: one after the
    // other, each from the files there now (those it saved as well).
    PlaylistOwners &names = owners();
    const bool locked = names.lock();
    const bool written = writeLocked(*it, catalogUrl, folder, locked, error);
    if (locked)
        names.unlock();
    return written;
}

bool PlaylistKeeper::writeLocked(const Catalog &catalog, const QString &catalogUrl, const QString &folder,
                                 bool locked, QString *error)
{
    DownloadArchive::instance()->refresh();
    CatalogPlaylist playlist;
    for (const ArticleInfo &song : catalog.songs) {
        const QString path = SavedSong::localFilePathOf(song, folder);
        if (path.isEmpty())
            continue;
        CatalogPlaylist::Entry entry;
        entry.singer = song.Singer;
        entry.title = song.Title;
        // Inside the folder (SavedSong::localFilePathOf sees to it), where the playlist is.
        entry.path = path.mid(folder.size() + 1);
        entry.seconds = secondsOf(song);
        playlist.entries.append(entry);
    }
    // No song has its file yet: no playlist yet either.
    if (playlist.entries.isEmpty())
        return true;

    bool ownersSaved = true;
    PlaylistOwners &names = owners();
    const QString name =
        names.claim(catalogUrl, folder, CatalogPlaylist::baseName(catalog.title, catalog.id), &ownersSaved);
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("同名的播放列表太多，没有可用的文件名，目录=%1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString path = folder + QLatin1Char('/') + name;
    QString reason;
    if (!playlist.write(path, &reason)) {
        if (error)
            *error = QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    if (!locked || !ownersSaved) {
        if (error)
            *error = QStringLiteral("播放列表的记录无法写入，文件=%1").arg(QDir::toNativeSeparators(names.filePath()));
        return false;
    }
    return true;
}
