// The site's list answers: the bytes go through the three answer parsers and,
// element by element, through parseSiteSong; the records are then merged,
// renumbered, saved and loaded again.

#include "articleinfo.h"
#include "cataloginfo.h"
#include "fuzzcheck.h"
#include "siteresponses.h"
#include "utils.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstdint>

namespace {

// Feeds one input to the album, rank and singer parsers alike, so each also meets answers shaped
// for another. The three catalogs must be free of repeated song ids on their own and again once
// merged, and the merged one must survive saving and loading. Single songs take a second route
// through parseSiteSong, where their texts, page address and file path are checked without a
// catalog around them.
const QString kSaveFolder = QStringLiteral("/save/folder");

void checkNoRepeatedIds(const CatalogInfo &catalog)
{
    QSet<QString> ids;
    for (const ArticleInfo &song : catalog.articles) {
        FUZZ_CHECK(!ids.contains(song.Id), "a parsed catalog holds each song id once");
        ids.insert(song.Id);
    }
}

void checkPathInsideSaveFolder(const ArticleInfo &song)
{
    // cleanPath resolves any ".." first, so a path that climbs out shows up as a lost prefix in
    // the next check.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(song.audioFilePath(kSaveFolder)));
    // The added slash matters: without it a sibling such as /save/folder2/x would pass as lying
    // inside.
    FUZZ_CHECK(path.startsWith(kSaveFolder + QLatin1Char('/')), "the audio file lies below the save folder");
    // Skips the folder and its slash, so /save/folder/a/b yields the two parts a and b.
    const QStringList below = path.mid(kSaveFolder.size() + 1).split(QLatin1Char('/'));
    FUZZ_CHECK(below.size() <= 2, "at most a singer folder and a file name");
    for (const QString &part : below)
        FUZZ_CHECK(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."), "no step out");
}

void checkRoundTrip(const CatalogInfo &catalog)
{
    QJsonObject saved;
    catalog.save(saved);
    CatalogInfo loaded;
    loaded.load(saved);
    FUZZ_CHECK(loaded == catalog, "a catalog loads as it was saved");

    // Through the bytes of a task cache file as well.
    const QByteArray bytes = QJsonDocument(saved).toJson(QJsonDocument::Compact);
    QJsonParseError error;
    const QJsonDocument reread = QJsonDocument::fromJson(bytes, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && reread.isObject(), "saved records are JSON");
    CatalogInfo fromBytes;
    fromBytes.load(reread.object());
    // Only the number of songs is compared here; full equality is asked of the in-memory round
    // trip above.
    FUZZ_CHECK(fromBytes.articles.size() == catalog.articles.size(), "every song comes back from the bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));

    CatalogInfo album;
    album.setUrl(QStringLiteral("https://music.example/album_detail/7"));
    parseAlbumResponse(album, body);
    parseAlbumResponse(album, body); // a second page with the same songs
    CatalogInfo rank;
    parseRankResponse(rank, body);
    CatalogInfo singer;
    parseSingerResponse(singer, body);
    for (const CatalogInfo *catalog : {&album, &rank, &singer}) {
        checkNoRepeatedIds(*catalog);
    }

    // Each element of either list, song by song.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    for (const char *path : {"data.musicList", "data.list"}) {
        const QJsonArray list = jsonValueAt(answer, QLatin1String(path)).toArray();
        for (const QJsonValue &element : list) {
            ArticleInfo song;
            parseSiteSong(song, element.toObject());
            FUZZ_CHECK(song.Title == song.Title.simplified(), "song texts are simplified");
            FUZZ_CHECK(song.Url.endsWith(QLatin1String("/play_detail/") + song.Id), "song page from the id");
            checkPathInsideSaveFolder(song);
        }
    }

    CatalogInfo merged;
    merged.assign(album);
    merged.mergeFrom(rank);
    merged.mergeFrom(singer);
    checkNoRepeatedIds(merged);
    // Has to follow the last merge, because the loop below expects Index to equal the position in
    // the combined list: 0, 1, 2 for three songs.
    merged.renumber();
    for (int i = 0; i < merged.articles.size(); ++i) {
        const ArticleInfo &song = merged.articles.at(i);
        FUZZ_CHECK(song.Index == i, "songs numbered in list order");
        FUZZ_CHECK(song.CatalogUrl == merged.Url, "songs carry their catalog");
        checkPathInsideSaveFolder(song);
    }
    checkRoundTrip(merged);
    return 0;
}
