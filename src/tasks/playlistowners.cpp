/*
 * Keeps a JSON list of which catalog owns which playlist file name in which folder, so that two
 * catalogs do not end up with one file. Setting the path loads the list into m_records, and
 * lookups then work on that memory copy alone. A claim first looks for the catalog's own record,
 * then tries numbered names until one is free, and writes the whole list back after each change.
 * Folders go through one normal form before they are stored or searched, while catalog addresses
 * are compared exactly.
 */
#include "playlistowners.h"

#include "catalogplaylist.h"
#include "downloadarchive.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kPlaylists = QStringLiteral("playlists");
const QString kCatalog = QStringLiteral("catalog");
const QString kFolder = QStringLiteral("folder");
const QString kFile = QStringLiteral("file");
const QString kBase = QStringLiteral("base");

// Brings different spellings of a folder to one form: "/music//Ann/" becomes "/music/Ann". An
// empty folder stays empty.
QString folderOf(const QString &folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

// Names and folders compare as the file system does (letter case where it
// ignores it).
bool samePath(const QString &a, const QString &b)
{
    return DownloadArchive::pathKey(a) == DownloadArchive::pathKey(b);
}

// The file is like any other: a record naming anything but a playlist right
// in its folder names nothing of ours.
bool isPlaylistName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..") && name.endsWith(QLatin1String(".m3u8"));
}

bool isThere(const QString &path)
{
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too: such a
    // name still counts as occupied.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

PlaylistOwners::PlaylistOwners(const QString &filePath)
{
    setFilePath(filePath);
}

void PlaylistOwners::setFilePath(const QString &filePath)
{
    m_filePath = filePath;
    m_records.clear();
    read();
}

void PlaylistOwners::read()
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not valid JSON, or has another layout, gives an empty array here and so no
    // records.
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).object().value(kPlaylists).toArray();
    for (const QJsonValue &value : records) {
        const QJsonObject object = value.toObject();
        Record record;
        record.catalog = object.value(kCatalog).toString();
        record.folder = folderOf(object.value(kFolder).toString());
        record.file = object.value(kFile).toString();
        record.base = object.value(kBase).toString();
        if (record.catalog.isEmpty() || record.folder.isEmpty() || record.folder == QLatin1String(".")
            || !isPlaylistName(record.file))
            continue;
        // One name per catalog and folder: a later record replaces an earlier.
        const int at = find(record.catalog, record.folder);
        if (at >= 0)
            m_records[at] = record;
        else
            m_records.append(record);
    }
}

bool PlaylistOwners::save() const
{
    if (m_filePath.isEmpty())
        return false;
    QJsonArray records;
    for (const Record &record : m_records) {
        QJsonObject object;
        object.insert(kCatalog, record.catalog);
        object.insert(kFolder, record.folder);
        object.insert(kFile, record.file);
        object.insert(kBase, record.base);
        records.append(object);
    }
    QJsonObject document;
    document.insert(kPlaylists, records);
    const QString folder = dirOfPath(m_filePath);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // QSaveFile replaces the old list only on commit(), so a write that fails halfway leaves the
    // earlier list in place.
    QSaveFile file(m_filePath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

int PlaylistOwners::find(const QString &catalogUrl, const QString &folder) const
{
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).catalog == catalogUrl && samePath(m_records.at(i).folder, folder))
            return i;
    }
    return -1;
}

QString PlaylistOwners::ownerOf(const QString &folder, const QString &fileName) const
{
    const QString dir = folderOf(folder);
    for (const Record &record : m_records) {
        if (samePath(record.folder, dir) && samePath(record.file, fileName))
            return record.catalog;
    }
    return QString();
}

bool PlaylistOwners::isTaken(const QString &folder, const QString &fileName, const QString &catalogUrl) const
{
    // A record decides before the disk does: the catalog's own name is free to it even when the
    // file exists. Without a record, anything already at the path makes the name taken, so a file
    // of unknown origin is not claimed.
    const QString owner = ownerOf(folder, fileName);
    if (!owner.isEmpty())
        return owner != catalogUrl;
    return isThere(joinPath(folder, fileName));
}

QString PlaylistOwners::claim(const QString &catalogUrl, const QString &folder, const QString &base, bool *saved)
{
    if (saved)
        *saved = true;
    const QString dir = folderOf(folder);
    const int at = find(catalogUrl, dir);
    // The base is compared, not the file name, so a catalog that got number 2 keeps it even after
    // number 1 becomes free.
    if (at >= 0 && m_records.at(at).base == base)
        return m_records.at(at).file;
    for (int number = 1; number <= CatalogPlaylist::MaxNumber; ++number) {
        const QString name = CatalogPlaylist::fileName(base, number);
        if (isTaken(dir, name, catalogUrl))
            continue;
        // A catalog whose title changed leaves its old file behind, no
        // longer its own.
        const Record record{catalogUrl, dir, name, base};
        if (at >= 0)
            m_records[at] = record;
        else
            m_records.append(record);
        // The record stays in memory and the name is returned even if saving fails; only *saved
        // tells the caller.
        const bool written = save();
        if (saved)
            *saved = written;
        return name;
    }
    // Every number up to MaxNumber is taken: the result is empty, the records are unchanged and
    // *saved remains true.
    return QString();
}
