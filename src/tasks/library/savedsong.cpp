#include "savedsong.h"

#include "articleinfo.h"
#include "downloadarchive.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>

QString SavedSong::archiveIdOf(const ArticleInfo &song)
{
    return song.Id.isEmpty() ? song.Url : song.Id;
}

QString SavedSong::localFilePathOf(const ArticleInfo &song, const QString &saveFolder)
{
    const DownloadArchive *archive = DownloadArchive::instance();
    const QString id = archiveIdOf(song);
    // A song of the same name may have saved its file under this song's own
    // name: that file is not this song's.
    QString ownName = song.relativeFilePath();
    const QString owner = archive->ownerOf(ownName);
    if (!owner.isEmpty() && owner != id)
        ownName.clear();
    for (const QString &relative : {archive->pathOf(id), ownName}) {
        if (relative.isEmpty())
            continue;
        // The archive is a file like any other: a line naming a place outside
        // the save folder names no file of ours.
        const QString path = QDir::cleanPath(joinPath(saveFolder, relative));
        if (path.startsWith(saveFolder + QLatin1Char('/')) && QFileInfo(path).isFile())
            return path;
    }
    return QString();
}
