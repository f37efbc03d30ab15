/*
 * Picks a save path by asking the archive and the disk in a fixed order: the file saved under the
 * id, then the song's own name, then numbered variants of it. The first answer that fits returns
 * at once. Nothing is recorded here, so the archive must learn of one choice before the next is
 * made, or two songs could get the same path.
 */
#include "songfilechooser.h"

#include "downloadarchive.h"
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
    // The limit counts UTF-8 bytes while characters are chopped, and only from the base: 80
    // three-byte characters with " (2)" and ".mp3" make 248 bytes, so three go and 239 remain.
    while (!base.isEmpty() && (base + mark + ext).toUtf8().size() > kMaxNameBytes) {
        base.chop(1);
        // Half a surrogate pair is not a valid character, so its other half goes too.
        if (!base.isEmpty() && QChar(base.back()).isHighSurrogate())
            base.chop(1);
    }
    return folder + base + mark + ext;
}

SongFileChooser::Choice SongFileChooser::choose(const DownloadArchive &archive, const QString &id,
                                                const QString &path, const QString &saveFolder,
                                                bool replaceExisting)
{
    Choice choice;
    const QString own = QDir::fromNativeSeparators(path);

    // Saved before, under whatever name it got.
    const QString saved = archive.pathOf(id);
    if (!saved.isEmpty() && existsIn(saveFolder, saved)) {
        choice.action = replaceExisting ? Download : Skip;
        choice.path = saved;
        choice.renamed = DownloadArchive::pathKey(saved) != DownloadArchive::pathKey(own);
        return choice;
    }

    // Another song's claim rules the name out even when no file is there yet.
    const QString claimant = archive.claimant(own);
    const bool otherIsSaving = !claimant.isEmpty() && claimant != id;
    if (!otherIsSaving) {
        if (!existsIn(saveFolder, own)) {
            choice.path = own;
            return choice;
        }
        const QString owner = archive.ownerOf(own);
        if (owner.isEmpty() || owner == id) {
            choice.action = replaceExisting ? Download : Skip;
            choice.path = own;
            return choice;
        }
    }

    // The name belongs to another song.
    for (int number = 2; number <= kMaxNumber; ++number) {
        const QString candidate = numberedPath(own, number);
        // Here even this song's own claim or ownership makes a candidate taken.
        if (!existsIn(saveFolder, candidate) && archive.claimant(candidate).isEmpty()
            && archive.ownerOf(candidate).isEmpty()) {
            choice.path = candidate;
            choice.renamed = true;
            return choice;
        }
    }
    // Thousands of songs of one name: no file of another song is replaced.
    choice.action = Refuse;
    return choice;
}
