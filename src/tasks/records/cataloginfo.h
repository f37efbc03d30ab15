#pragma once
// A catalog of the music site (playlist, album, singer page or rank list)
// with the songs found on it so far, in the order they were found.

#include "articleinfo.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

class CatalogInfo
{
public:
    QString Id;        // the site's id of the catalog
    QString Url;       // address of the catalog page
    QString Title;
    int ArtCount = 0;  // songs the site reports for the whole catalog; 0 until reported
    bool Descend = false; // number the songs downwards (see renumber)
    QVector<ArticleInfo> articles;

    // Reads the catalog keys and appends the songs of the "articles" array.
    void load(const QJsonObject &object);
    // Writes the catalog keys and an "articles" array into the object.
    void save(QJsonObject &object) const;

    void assign(const CatalogInfo &other);
    // Takes Id, Url, Title and ArtCount where the own ones are empty, always
    // Descend, and merges the other's songs by Id: unknown songs are appended,
    // known ones merged in place.
    void mergeFrom(const CatalogInfo &other);
    void simplify();

    // Url becomes the address, Id the last segment of its path.
    void setUrl(const QString &url);

    // The first song whose Id equals the id (case-sensitive), or null. The
    // song's position is stored in *position (-1 when there is none). One
    // look-up scans the list; bulk operations use an ArticleIdIndex.
    ArticleInfo *findArticle(const QString &id, int *position = nullptr);
    const ArticleInfo *findArticle(const QString &id, int *position = nullptr) const;

    // Numbers the songs 0..n-1 in list order (n-1..0 when Descend) and stamps
    // them with n (their TrackCount) and the catalog's Url and Title.
    void renumber();

    bool operator==(const CatalogInfo &other) const;
    bool operator!=(const CatalogInfo &other) const { return !(*this == other); }
};
