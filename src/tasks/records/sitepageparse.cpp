/*
 * Turns page HTML into small plain results: a page title, a song's two names or the rank menu. The
 * OffThread forms run the matching synchronous reader on a worker and hand its result to the
 * callback, so the worker fills only objects of its own and a catalog changes only in
 * applyPageTitle.
 */
#include "sitepageparse.h"

#include "cataloginfo.h"
#include "cdocument.h"
#include "offthread.h"
#include "siteresponses.h"

#include <utility>

PageTitle readPageTitle(const QString &html)
{
    CDocument document;
    document.parseHtml(html.toUtf8().toStdString());
    const CSelection found = document.select(".name_out");
    PageTitle title;
    // Leaves `found` false, which applyPageTitle turns into -1; a node that matches but holds no
    // text gives an empty title and still 0.
    if (found.count() == 0)
        return title;
    title.found = true;
    title.text = QString::fromStdString(found.getNode(0).allText()).simplified();
    return title;
}

int applyPageTitle(CatalogInfo &catalog, const PageTitle &title)
{
    if (!title.found)
        return -1;
    if (!title.text.isEmpty() && catalog.Title.isEmpty())
        catalog.Title = title.text;
    return 0;
}

int pickTitleFromHtml(CatalogInfo &catalog, const QString &html)
{
    return applyPageTitle(catalog, readPageTitle(html));
}

void readPageTitleOffThread(QObject *receiver, const QString &html, std::function<void(PageTitle)> done)
{
    // The page is captured by value because the caller's reference may be gone when the worker
    // runs.
    OffThread::run(receiver, [html] { return readPageTitle(html); }, std::move(done));
}

SongPageNames readSongPageNames(const QString &html)
{
    CDocument document;
    document.parseHtml(html.toUtf8().toStdString());
    const auto firstText = [&document](const char *selector) {
        const CSelection found = document.select(selector);
        return found.count() == 0 ? QString() : QString::fromStdString(found.getNode(0).allText()).simplified();
    };
    SongPageNames names;
    names.title = firstText(".song_name");
    names.singer = firstText(".artist");
    return names;
}

void readSongPageNamesOffThread(QObject *receiver, const QString &html, std::function<void(SongPageNames)> done)
{
    OffThread::run(receiver, [html] { return readSongPageNames(html); }, std::move(done));
}

namespace {

// Carries both outputs of parseRankMenuPage in one value, since a worker's function can return
// only one.
struct MenuResult
{
    int result = -1;
    RankMenu menu;
};

} // namespace

void parseRankMenuPageOffThread(QObject *receiver, const QString &html,
                                std::function<void(int result, RankMenu menu)> done)
{
    OffThread::run(
        receiver,
        [html] {
            MenuResult parsed;
            parsed.result = parseRankMenuPage(parsed.menu, html);
            return parsed;
        },
        [done = std::move(done)](const MenuResult &parsed) { done(parsed.result, parsed.menu); });
}
