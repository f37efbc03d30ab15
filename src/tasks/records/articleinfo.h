#pragma once
// One song of the music site, as found on a catalog page and as kept in the
// task cache.

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

class ArticleInfo
{
public:
    QString CatalogUrl;   // page of the catalog the song was found on
    QString CatalogTitle; // title of that catalog
    int Index = 0;        // position inside the catalog, from 0 (see CatalogInfo::renumber)
    int TrackCount = 0;   // songs of that catalog when it numbered them; 0: unknown
    QString Id;           // the site's song id as decimal text
    QString Url;          // the song's own page
    QString Title;
    QString Singer;
    QString Album;
    bool NotListen = false; // the site does not let the song be played on a PC
    QString AudioUrl;       // address of the audio file
    QString AudioExt;       // its extension without the dot

    // Overwrites every field from the object; missing or mistyped values give
    // empty texts, 0 or false.
    void load(const QJsonObject &object);
    // Writes every field into the object, next to what it already holds.
    void save(QJsonObject &object) const;

    void assign(const ArticleInfo &other);
    // Takes the other's texts when they are not empty, its Index and
    // TrackCount when they are greater than 0, and always its NotListen.
    void mergeFrom(const ArticleInfo &other);
    void simplify();

    // Stores the address and derives AudioExt from the file name of its path
    // ("mp3" when there is none).
    void setAudioUrl(const QString &url);

    // "Singer\Singer-Title.ext" (the folder separated by pathJoinSeparator()),
    // or "Singer-Title.ext" when the singer gives no folder name, or
    // "<Id>.ext" when neither singer nor title is known.
    QString relativeFilePath() const;
    QString audioFilePath(const QString &saveFolder) const;

    bool operator==(const ArticleInfo &other) const;
    bool operator!=(const ArticleInfo &other) const { return !(*this == other); }
};

// A file or folder name made of site data: without control characters and
// the characters file systems forbid, without leading or trailing dots and
// blanks (Windows drops them), at most maxBytes long in UTF-8.
QString fileSystemName(const QString &text, int maxBytes);

// Only Qt strings and plain values: lists may move songs with memcpy.
Q_DECLARE_TYPEINFO(ArticleInfo, Q_MOVABLE_TYPE);
