#pragma once
// Writes a song's title, singer, album, track number and a comment into its
// audio file: an ID3v2.4 tag (UTF-8 texts) into MP3 files, the iTunes items
// into M4A files. The audio itself is not touched, and the file is either
// replaced whole by its tagged form or left exactly as it was.

#include <QString>

class ArticleInfo;

class SongTagger
{
public:
    enum Result {
        Written,   // the file holds the tags now
        Untouched, // a kind of file that gets no tags here (by its extension); left as it was
        Failed     // not readable, not what its extension says, or not writable; left as it was
    };

    // Empty texts are not written: whatever the file held for them stays.
    QString Title;
    QString Artist;
    QString Album;
    QString Comment;
    int Track = 0;      // from 1; 0 or less: no track number
    int TrackCount = 0; // songs of the catalog; 0 or less: unknown, only the track is written

    // The tags of a song as the site named it: its title, its singer as the
    // artist, its album, its place in its catalog as the track (of the
    // catalog's song count when known) and the catalog's title as the
    // comment.
    static SongTagger forSong(const ArticleInfo &song);

    // Tags the file at path, whose kind is given by ext (the extension
    // without the dot, any case): "mp3" is MPEG audio, "m4a" an MP4 file;
    // any other file stays untouched. On Failed, *reason (when given) says
    // why, for the log. Keeps no state: one tagger may tag several files,
    // from any thread.
    Result write(const QString &path, const QString &ext, QString *reason = nullptr) const;
};
