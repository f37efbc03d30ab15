#pragma once
// The site pages whose HTML the program reads: the singer page's title, the
// song page's title and singer, and the rank list page's menu. Parsing a page takes time that depends on its
// shape (a few hundred kilobytes of deeply nested elements take seconds), so
// the views that read pages use the OffThread forms below and carry on when
// the result arrives.

#include "rankmenu.h"

#include <QString>

#include <functional>

class CatalogInfo;
class QObject;

// Text of the first ".name_out" node of a page, simplified; `found` is false
// when nothing matched.
struct PageTitle
{
    bool found = false;
    QString text;
};

// Parses the page and picks its title; safe on any thread.
PageTitle readPageTitle(const QString &html);
// Makes a found, non-empty title the catalog's Title when it has none yet.
// Returns 0 when the page had a ".name_out" node, -1 when not.
int applyPageTitle(CatalogInfo &catalog, const PageTitle &title);
// Both steps on the calling thread.
int pickTitleFromHtml(CatalogInfo &catalog, const QString &html);

// A song page's names: the text of its first ".song_name" node (the title)
// and of its first ".artist" node (the singer), simplified; empty where the
// page has no such node.
struct SongPageNames
{
    QString title;
    QString singer;
};

// Parses the page and picks its names; safe on any thread.
SongPageNames readSongPageNames(const QString &html);
// readSongPageNames on a worker thread; `done` runs on the receiver's
// thread unless the receiver is gone.
void readSongPageNamesOffThread(QObject *receiver, const QString &html, std::function<void(SongPageNames)> done);

// readPageTitle on a worker thread; `done` runs on the receiver's thread
// unless the receiver is gone.
void readPageTitleOffThread(QObject *receiver, const QString &html, std::function<void(PageTitle)> done);
// parseRankMenuPage into a new menu on a worker thread; `done` gets its
// result (0 or -1) and the menu on the receiver's thread.
void parseRankMenuPageOffThread(QObject *receiver, const QString &html,
                                std::function<void(int result, RankMenu menu)> done);
