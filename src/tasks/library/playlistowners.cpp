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
#include <QLockFile>
#include <QSaveFile>

namespace {

const QString kPlaylists = QStringLiteral("playlists");
const QString kCatalog = QStringLiteral("catalog");
const QString kFolder = QStringLiteral("folder");
const QString kFile = QStringLiteral("file");
const QString kBase = QStringLiteral("base");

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
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

PlaylistOwners::PlaylistOwners(const QString &filePath)
{
    setFilePath(filePath);
}

PlaylistOwners::~PlaylistOwners() = default;

void PlaylistOwners::setFilePath(const QString &filePath)
{
    // A lock of the file before is not one of this file.
    m_lock.reset();
    m_lockDepth = 0;
    m_pending.clear();
    m_filePath = filePath;
    read();
}

bool PlaylistOwners::lock(int waitMs)
{
    if (m_filePath.isEmpty())
        return false;
    if (m_lockDepth > 0) {
        ++m_lockDepth;
        return true;
    }
    const QString folder = dirOfPath(m_filePath);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(m_filePath + QStringLiteral(".lock"));
        // Held for moments only: stale when its process is gone, never by
        // its age alone.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(waitMs))
        return false;
    m_lockDepth = 1;
    return true;
}

void PlaylistOwners::unlock()
{
    if (m_lockDepth <= 0)
        return;
    if (--m_lockDepth == 0 && m_lock)
        m_lock->unlock();
}

void PlaylistOwners::read()
{
    m_records.clear();
    QJsonArray records;
    QFile file(m_filePath);
    if (!m_filePath.isEmpty() && file.open(QIODevice::ReadOnly))
        records = QJsonDocument::fromJson(file.readAll()).object().value(kPlaylists).toArray();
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
        keep(m_records, record);
    }
    for (const Record &record : qAsConst(m_pending))
        keep(m_records, record);
}

void PlaylistOwners::keep(QVector<Record> &records, const Record &record)
{
    // One name per catalog and folder: a later record replaces an earlier.
    for (Record &kept : records) {
        if (kept.catalog == record.catalog && samePath(kept.folder, record.folder)) {
            kept = record;
            return;
        }
    }
    records.append(record);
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
    const QString owner = ownerOf(folder, fileName);
    if (!owner.isEmpty())
        return owner != catalogUrl;
    return isThere(joinPath(folder, fileName));
}

QString PlaylistOwners::claim(const QString &catalogUrl, const QString &folder, const QString &base, bool *saved)
{
    const bool locked = lock();
    const QString name = claimLocked(catalogUrl, folder, base, locked, saved);
    if (locked)
        unlock();
    return name;
}

QString PlaylistOwners::claimLocked(const QString &catalogUrl, const QString &folder, const QString &base,
                                    bool locked, bool *saved)
{
    if (saved)
        *saved = true;
    // What other processes recorded since the last read counts.
    read();
    const QString dir = folderOf(folder);
    const int at = find(catalogUrl, dir);
    if (at >= 0 && m_records.at(at).base == base)
        return m_records.at(at).file;
    for (int number = 1; number <= CatalogPlaylist::MaxNumber; ++number) {
        const QString name = CatalogPlaylist::fileName(base, number);
        if (isTaken(dir, name, catalogUrl))
            continue;
        // A catalog whose title changed leaves its old file behind, no
        // longer its own.
        const Record record{catalogUrl, dir, name, base};
        keep(m_records, record);
        // Without the lock the file is not written: it could drop records
        // another process is adding.
        const bool written = locked && save();
        if (saved)
            *saved = written;
        // Not written: it holds for this run all the same, over what is
        // read later.
        keep(m_pending, record);
        if (written)
            m_pending.clear();
        return name;
    }
    return QString();
}
