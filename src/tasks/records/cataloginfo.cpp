/*
 * Keeps a catalog's songs in the order found and moves them between JSON, other catalogs and
 * callers. load() and save() leave the song fields to ArticleInfo, and mergeFrom() pairs songs by
 * Id through a temporary ArticleIdIndex, while findArticle() scans the list. renumber() copies the
 * Url, the Title and the song count into the songs, so these copies go stale when songs are
 * appended or those fields change, until it runs again.
 */
#include "cataloginfo.h"

#include "articleidindex.h"
#include "jsonnumbers.h"
#include "textsimplify.h"
#include "utils.h"

#include <QJsonArray>

#include <utility>

namespace {

const QString kId = QStringLiteral("Id");
const QString kUrl = QStringLiteral("Url");
const QString kTitle = QStringLiteral("Title");
const QString kArtCount = QStringLiteral("ArtCount");
const QString kDescend = QStringLiteral("Descend");
const QString kArticles = QStringLiteral("articles");

// The reverse of the song merge, where the other's text wins: a catalog text already known stays.
void takeIfOwnEmpty(QString &own, const QString &other)
{
    if (own.isEmpty() && !other.isEmpty())
        own = other;
}

} // namespace

// The catalog's own fields are overwritten, but songs go behind those already present without a
// look at their Ids, so loading twice into one object doubles the list.
void CatalogInfo::load(const QJsonObject &object)
{
    Id = object.value(kId).toString();
    Url = object.value(kUrl).toString();
    Title = object.value(kTitle).toString();
    ArtCount = jsonInt32(object.value(kArtCount));
    Descend = object.value(kDescend).toBool(false);
    const QJsonArray list = object.value(kArticles).toArray();
    articles.reserve(articles.size() + list.size());
    for (const QJsonValue &element : list) {
        ArticleInfo article;
        article.load(element.toObject());
        articles.append(article);
    }
}

void CatalogInfo::save(QJsonObject &object) const
{
    object.insert(kId, Id);
    object.insert(kUrl, Url);
    object.insert(kTitle, Title);
    object.insert(kArtCount, ArtCount);
    object.insert(kDescend, Descend);
    QJsonArray list;
    for (const ArticleInfo &article : articles) {
        QJsonObject element;
        article.save(element);
        list.append(element);
    }
    object.insert(kArticles, list);
}

void CatalogInfo::assign(const CatalogInfo &other)
{
    *this = other;
}

void CatalogInfo::mergeFrom(const CatalogInfo &other)
{
    if (&other == this) {
        // Every song finds itself; only the song merge has any effect.
        const CatalogInfo copy = other;
        // The copy shares the list until the first write detaches it, so the loop reads songs that
        // the merge does not change.
        mergeFrom(copy);
        return;
    }
    takeIfOwnEmpty(Id, other.Id);
    takeIfOwnEmpty(Url, other.Url);
    takeIfOwnEmpty(Title, other.Title);
    if (ArtCount == 0 && other.ArtCount != 0)
        ArtCount = other.ArtCount;
    Descend = other.Descend;

    // The index refers to this list, so each append must be followed at once by addLast(). An Id
    // repeated in the other catalog then finds the song just added: own Ids 1, 2 merged with 2, 3,
    // 3 give 1, 2, 3.
    ArticleIdIndex index(articles);
    for (const ArticleInfo &song : other.articles) {
        const int position = index.find(song.Id);
        if (position < 0) {
            articles.append(song);
            index.addLast();
        } else {
            // The ids are equal, so the merge keeps the index valid.
            articles[position].mergeFrom(song);
        }
    }
}

void CatalogInfo::simplify()
{
    simplifyText(Id);
    simplifyText(Url);
    simplifyText(Title);
    for (ArticleInfo &article : articles)
        article.simplify();
}

void CatalogInfo::setUrl(const QString &url)
{
    Url = url;
    Id = urlPathSegment(url, -1);
}

ArticleInfo *CatalogInfo::findArticle(const QString &id, int *position)
{
    int found = -1;
    // Without as_const this overload would call itself without end.
    std::as_const(*this).findArticle(id, &found);
    if (position)
        *position = found;
    // operator[] detaches a shared list before the caller writes through the
    // pointer.
    return found < 0 ? nullptr : &articles[found];
}

// The pointer leads into the list, so it holds only until songs are added or removed.
const ArticleInfo *CatalogInfo::findArticle(const QString &id, int *position) const
{
    for (int i = 0; i < articles.size(); ++i) {
        if (articles.at(i).Id == id) {
            if (position)
                *position = i;
            return &articles.at(i);
        }
    }
    if (position)
        *position = -1;
    return nullptr;
}

void CatalogInfo::renumber()
{
    const int count = articles.size();
    // Three songs get 0, 1, 2, or 2, 1, 0 when Descend is set.
    int number = Descend ? count - 1 : 0;
    const int step = Descend ? -1 : 1;
    for (ArticleInfo &article : articles) {
        article.Index = number;
        article.TrackCount = count;
        article.CatalogUrl = Url;
        article.CatalogTitle = Title;
        number += step;
    }
}

bool CatalogInfo::operator==(const CatalogInfo &other) const
{
    return Id == other.Id && Url == other.Url && Title == other.Title
        && ArtCount == other.ArtCount && Descend == other.Descend
        && articles == other.articles;
}
