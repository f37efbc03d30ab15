#include "songfilechooser.h"

#include "downloadarchive.h"
#include "songfileclaim.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// File names stay within 255 bytes with room for the download's suffixes.
constexpr int kMaxNameBytes = 255 - 16;
constexpr int kMaxNumber = 9999;

bool existsIn(const QString &saveFolder, const QString &path)
{
    return QFileInfo::exists(joinPath(saveFolder, QDir::toNativeSeparators(path)));
}

} // namespace

QString SongFileChooser::numberedPath(const QString &path, int number)
{
    const QString clean = QDir::fromNativeSeparators(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString folder = clean.left(slash + 1);
    const QString name = clean.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString mark = QStringLiteral(" (%1)").arg(number);
    while (!base.isEmpty() && (base + mark + ext).toUtf8().size() > kMaxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && QChar(base.back()).isHighSurrogate())
            base.chop(1);
    }
    return folder + base + mark + ext;
}

SongFileChooser::Choice SongFileChooser::choose(DownloadArchive &archive, const QString &id, const QString &path,
                                                const QString &saveFolder, bool replaceExisting, SongFileClaim *claim)
{
    const QString own = QDir::fromNativeSeparators(path);
    const auto choice = [&own](Action action, const QString &at) {
        Choice made;
        made.action = action;
        made.path = at;
        made.renamed = action != Refuse && action != Wait
            && DownloadArchive::pathKey(at) != DownloadArchive::pathKey(own);
        return made;
    };
    const auto releaseClaim = [claim] {
        if (claim)
            claim->release();
    };
    // What other processes saved since the last choice counts.
    archive.refresh();

    // Saved before, under whatever name it got.
    const QString saved = archive.pathOf(id);
    const bool savedThere = !saved.isEmpty() && existsIn(saveFolder, saved);
    if (savedThere && !replaceExisting)
        return choice(Skip, saved);

    for (int number = savedThere ? 0 : 1; number <= kMaxNumber; ++number) {
        const QString candidate = number == 0 ? saved : number == 1 ? own : numberedPath(own, number);
        const bool numbered = number >= 2;
        // A name the archive gives to another song is that song's, whether
        // its file is there or not.
        const QString recorded = archive.ownerOf(candidate);
        if (numbered && !recorded.isEmpty() && recorded != id)
            continue;
        const QString absolute = joinPath(saveFolder, QDir::toNativeSeparators(candidate));
        if (claim) {
            QString error;
            switch (claim->claim(absolute, id, &error)) {
            case SongFileClaim::Claimed:
                break;
            case SongFileClaim::HeldByOtherSong:
                continue;
            case SongFileClaim::HeldBySameSong:
            case SongFileClaim::HeldByUnknown:
                return choice(Wait, candidate);
            case SongFileClaim::Failed: {
                Choice refused = choice(Refuse, candidate);
                refused.error = error;
                return refused;
            }
            }
            // The download that held the name before recorded its file
            // before it let go of the name.
            archive.refresh();
            const QString savedNow = archive.pathOf(id);
            if (!savedNow.isEmpty() && DownloadArchive::pathKey(savedNow) != DownloadArchive::pathKey(candidate)
                && existsIn(saveFolder, savedNow)) {
                // Saved meanwhile (by another process) under another name.
                releaseClaim();
                return choice(Skip, savedNow);
            }
        } else if (SongFileClaim::isMarked(absolute)) {
            // Perhaps being written: only a claim could tell whose it is.
            return choice(Download, candidate);
        }
        const QString owner = archive.ownerOf(candidate);
        if (existsIn(saveFolder, candidate)) {
            // The song's own file, or one at its own name that no song is
            // known to have saved (saved before the archive existed).
            if (owner == id || (owner.isEmpty() && !numbered)) {
                if (replaceExisting)
                    return choice(Download, candidate);
                releaseClaim();
                return choice(Skip, candidate);
            }
            // Another song's file, or one of the user's at a numbered name.
            releaseClaim();
            continue;
        }
        if (numbered && !owner.isEmpty() && owner != id) {
            releaseClaim();
            continue;
        }
        return choice(Download, candidate);
    }
    // Thousands of songs of one name: no file of another song is replaced.
    releaseClaim();
    return choice(Refuse, QString());
}
