#pragma once
// Reading what the music site sends to its own pages: the JSON answers of
// its list interfaces and the rank menu data object of its rank list page.
// The site's field names are its protocol and are used exactly as it sends
// them; none of these functions reports errors for malformed answers.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ArticleInfo;
class CatalogInfo;
class RankMenu;

// Fills the song from one element of a list answer ("rid", "name", "artist",
// "album", "isListenFee"), builds its page address and simplifies it.
void parseSiteSong(ArticleInfo &song, const QJsonObject &object);

// Adds the songs of a list array to the catalog: a song whose Id is not there
// yet is appended, a known one is overwritten in place. Anything that is not
// an array adds nothing.
void addSiteSongs(CatalogInfo &catalog, const QJsonValue &list);

// Playlist and album answers ("data.id", "data.name", "data.total",
// "data.album", "data.musicList").
void parseAlbumResponse(CatalogInfo &catalog, const QByteArray &body);
// Rank list answers ("data.num" as decimal text, "data.musicList").
void parseRankResponse(CatalogInfo &catalog, const QByteArray &body);
// Singer answers ("data.total", "data.list").
void parseSingerResponse(CatalogInfo &catalog, const QByteArray &body);

// Cuts the data object out of the rank list page's "window.__NUXT__" script,
// turns it into JSON and adds its groups and items to the menu. Returns 0 when
// the data object was found (also when it did not parse), -1 when the page
// lacks it or it is too short.
int parseRankMenuPage(RankMenu &menu, const QString &html);

// The two passes that turn the script's object literal into JSON text: first
// every key gets double quotes (also one that already has them), then every
// bare value up to the next separator. Each is linear in the length of the
// text (see RankMenuText).
QString quoteObjectKeys(QString text);
QString quoteObjectValues(QString text);
