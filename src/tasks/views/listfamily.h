#pragma once
// What tells the four catalog list views apart: one row per catalog kind.
// The views share every step (ListView); a row says which interface they
// capture and ask, how they load its pages and read its answers.

#include <QByteArray>
#include <QString>

class CatalogInfo;

struct ListFamily
{
    enum Kind { Album, Playlist, Rank, Singer };
    enum Loader { LoadUrl, LoadRequest };

    Kind kind;
    // Response capture key and header rule: requests whose address contains it.
    const char *interfacePath;
    // Path and query of a page: %1 catalog id, %2 page number, %3 request id.
    const char *nextPageFormat;
    bool encrypted;  // next pages over https
    Loader loader;   // loadUrl, or loadRequest (GET, no body, no headers)
    void (*parse)(CatalogInfo &catalog, const QByteArray &body);
    bool answerGetsStartUrl;     // setUrl(startUrl) on the answer's record before parsing
    bool takesAnswersBeforeFirstPage; // answers while pageNo <= 0 count
    bool catalogGetsStartUrl;    // setUrl(startUrl) on the catalog in beginWork
    bool shortCountLine;         // "解析列表到页中音乐个数=" instead of "解析到列表页" ...
    bool titleFromPage;          // the singer page's ".name_out"
    int startPageNo;
    bool startAnswerDone;

    static const ListFamily &of(Kind kind);
};
