#pragma once
// The playlist file of a catalog, "<catalog title>.m3u8" in the save folder
// beside the singer folders: "#EXTM3U", then for every song that has a file,
// in catalog order, an "#EXTINF:<seconds>,<singer> - <title>" line and the
// file's path relative to the playlist. UTF-8, "\n" line ends. Players read
// the paths as local paths: they are written as they are (no URL encoding),
// "/" separated.

#include <QByteArray>
#include <QString>
#include <QVector>

class CatalogPlaylist
{
public:
    struct Entry
    {
        QString singer;
        QString title;
        QString path;     // relative to the playlist's folder, "/" separated
        int seconds = -1; // the song's length; -1 when it is not known
    };

    QVector<Entry> entries;

    // The whole content of the file.
    QByteArray text() const;
    // Replaces the file atomically: a player that opens it meanwhile reads
    // the old playlist or the new one, never a part. False, with the reason
    // in *error, when it could not be written (the old file then stays).
    bool write(const QString &filePath, QString *error = nullptr) const;

    // The file name without extension for a catalog: its title cleaned like
    // the names of song files, else its id, else "播放列表". It never
    // names a folder or a file outside the folder it is joined to.
    static QString baseName(const QString &title, const QString &id);
    // "<base>.m3u8" for number 1, "<base> (<number>).m3u8" above.
    static QString fileName(const QString &base, int number);
    // Highest number fileName is asked for: the base leaves room for it.
    static constexpr int MaxNumber = 9999;
};
