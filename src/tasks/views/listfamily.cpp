/*
 * Supplies the per-catalog constants that steer the shared list view through its page requests and
 * answer parsing.
 */
#include "listfamily.h"

#include "siteresponses.h"

namespace {

// Rows follow the order of Kind. The first three start at page 0 with the answer marked done, so
// the loaded catalog page leads to a request for page 1; Singer starts at 1 and waits for the
// page's own answer, whose songs lead to page 2.
const ListFamily kFamily[] = {
    {ListFamily::Album, "/api/www/album/albumInfo?albumId=",
     "/api/www/album/albumInfo?albumId=%1&pn=%2&rn=20&httpsStatus=1&reqId=%3", true, ListFamily::LoadUrl,
     parseAlbumResponse, true, true, true, true, false, 0, true},
    {ListFamily::Playlist, "/api/www/playlist/playListInfo?pid=",
     "/api/www/playlist/playListInfo?pid=%1&pn=%2&rn=20&httpsStatus=1&reqId=%3", true, ListFamily::LoadUrl,
     parseAlbumResponse, true, true, true, true, false, 0, true},
    {ListFamily::Rank, "/api/www/bang/bang/musicList?bangId=",
     "/api/www/bang/bang/musicList?bangId=%1&pn=%2&rn=20&httpsStatus=1&reqId=%3", true, ListFamily::LoadRequest,
     parseRankResponse, false, false, false, false, false, 0, true},
    {ListFamily::Singer, "/api/www/artist/artistMusic?artistid=",
     "/api/www/artist/artistMusic?artistid=%1&pn=%2&rn=20&httpsStatus=1&reqId=%3", false, ListFamily::LoadRequest,
     parseSingerResponse, false, true, true, false, true, 1, false},
};

} // namespace

const ListFamily &ListFamily::of(Kind kind)
{
    // The enum value is the index: Rank is 2, the third row.
    return kFamily[kind];
}
