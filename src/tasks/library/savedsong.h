#pragma once
// Where a song stands in the save folder: the id under which the download
// archive knows it, and its file there, whether the archive names it or the
// song's own name holds it. Used by the song tasks, the playlist keeper and
// the command line's run alike.

#include <QString>

class ArticleInfo;

class SavedSong
{
public:
    // The song's id in the download archive: its id, or its page address
    // when it has none.
    static QString archiveIdOf(const ArticleInfo &song);
    // The song's file in the save folder given (cleaned, "/" separated), as
    // a cleaned path; empty when it has none there.
    static QString localFilePathOf(const ArticleInfo &song, const QString &saveFolder);
};
