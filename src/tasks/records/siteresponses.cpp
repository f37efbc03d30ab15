/*
 * Reads the site's answers into catalogs, songs and the rank menu. The three list parsers share
 * one path: parse the body, fill catalog fields that are still empty or zero, simplify the
 * catalog, then pass the song array to addSiteSongs, which builds each song with parseSiteSong.
 * The menu path instead cuts an object literal out of a script, quotes it in two passes and feeds
 * its groups to MenuFiller.
 */
#include "siteresponses.h"

#include "articleidindex.h"
#include "articleinfo.h"
#include "cataloginfo.h"
#include "jsonnumbers.h"
#include "rankmenu.h"
#include "rankmenutext.h"
#include "siteurl.h"
#include "utils.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

namespace {

// The rank list page's data object must be at least this long, counted from
// "return" to the brace that closes the script's function.
const int kMinimumDataLength = 64;

QJsonObject answerObject(const QByteArray &body)
{
    // A malformed body gives a null document and that an empty object, so callers go on without an
    // error branch.
    return QJsonDocument::fromJson(body).object();
}

void takeTextIfOwnEmpty(QString &own, const QJsonValue &value)
{
    // toString() gives an empty text for anything but a JSON string, so an id or name sent as a
    // number is ignored, not converted.
    const QString text = value.toString();
    if (own.isEmpty() && !text.isEmpty())
        own = text;
}

void takeTotalIfOwnZero(int &own, int total)
{
    if (own == 0 && total != 0)
        own = total;
}

// Adds the page's menu groups one after the other. An item whose id is
// already in the menu replaces the first item with that id, in its place;
// after each group the menu is simplified (group names and items). Ids are
// looked up in an index, and only the first group's simplification goes over
// the whole menu: after it, everything but what a group brings is simple
// already, so the work is linear in the menu.
class MenuFiller
{
public:
    explicit MenuFiller(RankMenu &menu) : m_menu(menu) { indexIds(); }

    void addGroup(const QJsonObject &group)
    {
        const QString groupName = group.value(QLatin1String("name")).toString();
        const QJsonArray list = group.value(QLatin1String("list")).toArray();
        QVector<int> changed;
        changed.reserve(list.size());
        for (const QJsonValue &element : list) {
            const QJsonObject object = element.toObject();
            RankMenuItem item;
            item.sourceid = object.value(QLatin1String("sourceid")).toString();
            item.name = object.value(QLatin1String("name")).toString();
            item.simplify();
            // The page names one rank list "g"; its list interface knows it as 93.
            if (item.sourceid == QLatin1String("g"))
                item.sourceid = QStringLiteral("93");
            // Set after the simplify() above, so the name goes in as the page wrote it until the
            // simplification at the end of addGroup.
            if (!groupName.isEmpty())
                item.group = groupName;
            const auto known = m_firstWithId.constFind(item.sourceid);
            if (known != m_firstWithId.constEnd()) {
                m_menu.items[*known] = item;
                changed.append(*known);
            } else {
                // The size before the append is the index the item will get: with 5 items in the
                // menu, 5 is stored. Recording it at once lets a repeated id later in the same
                // group replace this item.
                m_firstWithId.insert(item.sourceid, m_menu.items.size());
                changed.append(m_menu.items.size());
                m_menu.items.append(item);
            }
        }
        if (!m_simplified) {
            // What the menu held before may not be simple, ids included.
            m_menu.groups.insert(groupName);
            m_menu.simplify();
            m_simplified = true;
            // The keys were taken from ids that simplify() may just have changed, so the index is
            // rebuilt before the next group looks anything up.
            indexIds();
            return;
        }
        m_menu.groups.insert(groupName.simplified());
        for (const int position : qAsConst(changed))
            m_menu.items[position].simplify();
    }

private:
    void indexIds()
    {
        m_firstWithId.clear();
        m_firstWithId.reserve(m_menu.items.size());
        for (int i = 0; i < m_menu.items.size(); ++i) {
            // Of several equal ids the first keeps its entry, so a replacement goes to the
            // earliest item and leaves later duplicates alone.
            if (!m_firstWithId.contains(m_menu.items.at(i).sourceid))
                m_firstWithId.insert(m_menu.items.at(i).sourceid, i);
        }
    }

    // Held by reference, so the menu must outlive the filler; nothing else may move or remove
    // items meanwhile, because m_firstWithId stores their positions.
    RankMenu &m_menu;
    QHash<QString, int> m_firstWithId;
    bool m_simplified = false;
};

} // namespace

void parseSiteSong(ArticleInfo &song, const QJsonObject &object)
{
    // Must come before Url, which is built from it: rid 123 gives the path "/play_detail/123".
    song.Id = QString::number(jsonInt32(object.value(QLatin1String("rid"))));
    song.Title = object.value(QLatin1String("name")).toString();
    const QString singer = object.value(QLatin1String("artist")).toString();
    // Singer and album, unlike the title, are replaced only by a non-empty text, so values the
    // song already had survive an answer that lacks them.
    if (!singer.isEmpty())
        song.Singer = singer;
    const QString album = object.value(QLatin1String("album")).toString();
    if (!album.isEmpty())
        song.Album = album;
    song.NotListen = object.value(QLatin1String("isListenFee")).toBool(false);
    song.Url = siteHttpsUrl(QStringLiteral("/play_detail/") + song.Id);
    song.simplify();
}

void addSiteSongs(CatalogInfo &catalog, const QJsonValue &list)
{
    const QJsonArray array = list.toArray();
    if (array.isEmpty())
        return;
    ArticleIdIndex index(catalog.articles);
    for (const QJsonValue &element : array) {
        ArticleInfo song;
        // Copied as the catalog stands now, which is why the parsers fill and simplify it before
        // they add songs.
        song.CatalogUrl = catalog.Url;
        song.CatalogTitle = catalog.Title;
        parseSiteSong(song, element.toObject());
        const int position = index.find(song.Id);
        if (position < 0) {
            catalog.articles.append(song);
            // Keeps the index in step with the append, so that the same id later in this array
            // overwrites the song instead of adding it twice.
            index.addLast();
        } else {
            catalog.articles[position].assign(song);
        }
    }
}

void parseAlbumResponse(CatalogInfo &catalog, const QByteArray &body)
{
    const QJsonObject answer = answerObject(body);
    takeTextIfOwnEmpty(catalog.Id, jsonValueAt(answer, QStringLiteral("data.id")));
    takeTextIfOwnEmpty(catalog.Title, jsonValueAt(answer, QStringLiteral("data.name")));
    takeTotalIfOwnZero(catalog.ArtCount, jsonInt32(jsonValueAt(answer, QStringLiteral("data.total"))));
    // Second choice for the title, tried only when neither the catalog nor "data.name" supplied
    // one.
    if (catalog.Title.isEmpty())
        takeTextIfOwnEmpty(catalog.Title, jsonValueAt(answer, QStringLiteral("data.album")));
    catalog.simplify();
    addSiteSongs(catalog, jsonValueAt(answer, QStringLiteral("data.musicList")));
}

void parseRankResponse(CatalogInfo &catalog, const QByteArray &body)
{
    const QJsonObject answer = answerObject(body);
    // Text that is no decimal number becomes 0, which takeTotalIfOwnZero ignores.
    const int total = jsonValueAt(answer, QStringLiteral("data.num")).toString().toInt(nullptr, 10);
    takeTotalIfOwnZero(catalog.ArtCount, total);
    catalog.simplify();
    addSiteSongs(catalog, jsonValueAt(answer, QStringLiteral("data.musicList")));
}

void parseSingerResponse(CatalogInfo &catalog, const QByteArray &body)
{
    const QJsonObject answer = answerObject(body);
    takeTotalIfOwnZero(catalog.ArtCount, jsonInt32(jsonValueAt(answer, QStringLiteral("data.total"))));
    catalog.simplify();
    addSiteSongs(catalog, jsonValueAt(answer, QStringLiteral("data.list")));
}

QString quoteObjectKeys(QString text)
{
    return RankMenuText::quoteKeys(text);
}

QString quoteObjectValues(QString text)
{
    return RankMenuText::quoteValues(text);
}

int parseRankMenuPage(RankMenu &menu, const QString &html)
{
    const int start = html.indexOf(QLatin1String("window.__NUXT__"));
    if (start < 0)
        return -1;
    const int end = html.indexOf(QLatin1String("</script>"), start);
    if (end < 0)
        return -1;
    const QString script = html.mid(start, end - start);

    const QLatin1String returnWord("return");
    const int returnAt = script.indexOf(returnWord);
    const int lastBrace = script.lastIndexOf(QLatin1Char('}'));
    // The distance runs from the "r" of "return", so the shortest accepted body has 64 - 6 = 58
    // characters before simplification. The test also rules out a last brace that stands before
    // "return".
    if (returnAt < 0 || lastBrace < 0 || lastBrace - returnAt < kMinimumDataLength)
        return -1;

    const int bodyStart = returnAt + returnWord.size();
    QString body = script.mid(bodyStart, lastBrace - bodyStart).simplified();
    body.remove(QLatin1Char('\r'));
    body.remove(QLatin1Char('\n'));
    body.remove(QLatin1Char('\t'));
    // Keys go first, then values: {sourceid:16} becomes {"sourceid":16} and then
    // {"sourceid":"16"}. Bare numbers thus arrive as strings, which is what addGroup reads with
    // toString().
    body = quoteObjectValues(quoteObjectKeys(body));

    const QJsonObject root = QJsonDocument::fromJson(body.toUtf8()).object();
    const QJsonArray data = root.value(QLatin1String("data")).toArray();
    MenuFiller filler(menu);
    for (const QJsonValue &entry : data) {
        // An entry without "bangMenu" gives an empty array and adds nothing.
        const QJsonArray groups = entry.toObject().value(QLatin1String("bangMenu")).toArray();
        for (const QJsonValue &group : groups)
            filler.addGroup(group.toObject());
    }
    return 0;
}
