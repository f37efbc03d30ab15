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
//
// Other processes may save into the same folder with the same archive: a
// choice reads what they appended to the archive first, and a name is
// chosen only once it is claimed on disk (SongFileClaim), so that no other
// download, here or in another process, writes it meanwhile. A name another
// download of the same song is writing is waited for (Wait: ask again
// later), never skipped onto; one another song is writing is passed over.
// The claim is taken before the name's file is judged, and the archive read
// again under it: the download that held the name recorded its file before
// letting go of it.

#include <QString>

class DownloadArchive;
class SongFileClaim;

class SongFileChooser
{
public:
    // Refuse: no free name is left (thousands of songs of one name), or
    // the name could not be claimed (error tells why).
    // Wait: another download of this song (or one just starting) holds the
    // name; ask again a little later.
    enum Action { Download, Skip, Refuse, Wait };

    struct Choice
    {
        Action action = Download;
        QString path;         // relative to the save folder, "/" separated
        bool renamed = false; // a number was added to the song's own name
        QString error;        // why a Refuse, when not for want of names
    };

    // id: the song's id; path: its own relative path. With a claim, a
    // Download comes with the name claimed in it (nothing is held after
    // any other action). Without one the choice is only a look: Skip is
    // certain, a Download says only that the song is not known to be there.
    static Choice choose(DownloadArchive &archive, const QString &id, const QString &path,
                         const QString &saveFolder, bool replaceExisting, SongFileClaim *claim);

    // "Ann/Ann-Rain.mp3" and 2: "Ann/Ann-Rain (2).mp3"; the name is shortened
    // where the number would make it too long for the file system.
    static QString numberedPath(const QString &path, int number);
};
