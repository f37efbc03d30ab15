#pragma once
// Decides where a song's file goes, or that the song is skipped, from what
// the download archive and the save folder hold:
// - a song the archive holds with a file that is still there is skipped
//   (replaced in place when existing files are to be replaced);
// - a file at the song's own name that the archive gives to the same song,
//   or does not know (saved before the archive existed), is skipped or
//   replaced likewise;
// - a file (or a running download) of another song is never touched: the
//   song gets the first free name "Singer-Title (2).ext", " (3)" ...

#include <QString>

class DownloadArchive;

class SongFileChooser
{
public:
    // Refuse: no free name is left (thousands of songs of one name).
    enum Action { Download, Skip, Refuse };

    struct Choice
    {
        Action action = Download;
        QString path;         // relative to the save folder, "/" separated
        bool renamed = false; // a number was added to the song's own name
    };

    // id: the song's id; path: its own relative path.
    static Choice choose(const DownloadArchive &archive, const QString &id, const QString &path,
                         const QString &saveFolder, bool replaceExisting);

    // "Ann/Ann-Rain.mp3" and 2: "Ann/Ann-Rain (2).mp3"; the name is shortened
    // where the number would make it too long for the file system.
    static QString numberedPath(const QString &path, int number);
};
