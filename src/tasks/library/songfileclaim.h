#pragma once
// A running download's hold on a song file name in the save folder, seen by
// every process that saves into that folder (the task list window and any
// number of `melodrop --download` runs, one thread each).
//
// A claim on "<folder>/Ann-Rain.mp3" is two files beside it:
// - "Ann-Rain.mp3.temp", created exclusively (O_EXCL): the file the download
//   writes into and, complete, renames to the final name;
// - "Ann-Rain.mp3.temp.lock", on which the claim holds an exclusive flock(2)
//   for as long as it lasts, and which names the holder: one line
//   "<process id> <song id>\n".
// The lock is taken first, then the ".temp" created; releasing removes the
// ".temp" while it is still the empty file the claim made (a complete
// download that could not get its final name stays, for the user) and then
// the lock file, still holding the lock. So a ".temp" whose lock file nobody holds was left
// by a process that died (the kernel drops a dead process's flocks): whoever
// takes the lock next removes that stale ".temp" and claims the name afresh.
// flock conflicts between two open files of one process too, so two songs of
// one run are kept apart the same way.
//
// A lock file found removed or replaced after its lock was taken (its holder
// released it in between) is not a claim: the attempt is made again on the
// file now at the path.

#include <QString>

class SongFileClaim
{
public:
    enum Outcome {
        Claimed,         // the name is this claim's now
        HeldBySameSong,  // another download of the same song is writing it
        HeldByOtherSong, // another song's download is writing it
        HeldByUnknown,   // held, the holder not known yet (it is just starting)
        Failed           // the folder or the files could not be made
    };

    SongFileClaim() = default;
    ~SongFileClaim();
    SongFileClaim(const SongFileClaim &) = delete;
    SongFileClaim &operator=(const SongFileClaim &) = delete;

    // Claims the final file path filePath for the song id (releasing what
    // this object held before). On Failed, *error (if given) tells why.
    Outcome claim(const QString &filePath, const QString &id, QString *error = nullptr);
    // Gives the name up: its ".temp" (while still empty) and lock file go.
    void release();

    bool isHeld() const { return m_fd >= 0; }
    QString filePath() const { return m_filePath; }

    // Whether a lock file of the name is there (held or left behind): the
    // name may be being written, so a look without a claim cannot tell
    // what its file is.
    static bool isMarked(const QString &filePath);

    static QString tempPathOf(const QString &filePath);
    static QString lockPathOf(const QString &filePath);

private:
    QString m_filePath;
    int m_fd = -1;
};
