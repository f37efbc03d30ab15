/*
 * Keeps an append-only file of JSON lines and answers lookups from two maps built from it, one by
 * song id and one by path key. Reading replays the lines in file order through remember(), which
 * add() uses too, so a later entry overrides an earlier one. Claims live in a third map that is
 * never written to the file.
 */
#include "downloadarchive.h"

#include "appconst.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

constexpr Qt::CaseSensitivity kFileNameCase =
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

} // namespace

DownloadArchive::DownloadArchive(const QString &filePath)
{
    setFilePath(filePath);
}

DownloadArchive *DownloadArchive::instance()
{
    static std::unique_ptr<DownloadArchive> archive;
    if (!archive)
        archive = std::make_unique<DownloadArchive>(appFilePath(QStringLiteral("profile/downloads.jsonl")));
    return archive.get();
}

void DownloadArchive::setFilePath(const QString &filePath)
{
    m_filePath = filePath;
    // Both maps are emptied first, so nothing from the former file survives, even when the new one
    // cannot be opened.
    m_pathOfId.clear();
    m_ownerOfPath.clear();
    read();
}

QString DownloadArchive::pathKey(const QString &path)
{
    QString key = QDir::fromNativeSeparators(path);
    // Where case is ignored, "Singer/Song.mp3" and "singer/song.MP3" share the key
    // "singer/song.mp3". Only keys are lowered: m_pathOfId keeps the path's own spelling.
    return kFileNameCase == Qt::CaseInsensitive ? key.toLower() : key;
}

void DownloadArchive::read()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line without its end was cut short while being written.
        if (!line.endsWith('\n'))
            break;
        // A line that is not valid JSON gives an empty object, hence an empty id and path, and is
        // passed over below.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Entry entry;
        entry.id = object.value(QStringLiteral("id")).toString();
        entry.path = object.value(QStringLiteral("path")).toString();
        if (entry.id.isEmpty() || entry.path.isEmpty())
            continue;
        remember(entry);
    }
}

void DownloadArchive::remember(const Entry &entry)
{
    const QString path = QDir::fromNativeSeparators(entry.path);
    const QString old = m_pathOfId.value(entry.id);
    // The old path is given up only while this song still owns it. If A saves x, B saves x and A
    // then saves y, x stays with B. Until A's second entry, pathOf(A) still gives x although
    // ownerOf(x) is B.
    if (!old.isEmpty() && m_ownerOfPath.value(pathKey(old)) == entry.id)
        m_ownerOfPath.remove(pathKey(old));
    m_pathOfId.insert(entry.id, path);
    m_ownerOfPath.insert(pathKey(path), entry.id);
}

QString DownloadArchive::pathOf(const QString &id) const
{
    return m_pathOfId.value(id);
}

QString DownloadArchive::ownerOf(const QString &path) const
{
    return m_ownerOfPath.value(pathKey(path));
}

bool DownloadArchive::add(const Entry &entry)
{
    remember(entry);
    QJsonObject object;
    object.insert(QStringLiteral("id"), entry.id);
    object.insert(QStringLiteral("catalog"), entry.catalog);
    object.insert(QStringLiteral("path"), QDir::fromNativeSeparators(entry.path));
    // JSON numbers are doubles, which hold whole sizes exactly up to 2^53 bytes.
    object.insert(QStringLiteral("size"), double(entry.size));
    object.insert(QStringLiteral("time"), entry.time);
    // Compact output has no line breaks, and those inside strings are escaped, so the added one is
    // the only one in the entry.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';

    const QString folder = dirOfPath(m_filePath);
    // Opening a file for writing does not create its folders, so they are made first.
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // One write of the whole line: a crash leaves at most this line cut
    // short, which reading skips.
    const bool written = file.write(line) == line.size() && file.flush();
    file.close();
    return written;
}

bool DownloadArchive::claim(const QString &path, const QString &id)
{
    const QString key = pathKey(path);
    const auto it = m_claims.constFind(key);
    // Claiming again with the same id succeeds but is not counted: a single release() frees the
    // name. Saved files are not looked at here; ownerOf() answers for those.
    if (it != m_claims.constEnd())
        return it.value() == id;
    m_claims.insert(key, id);
    return true;
}

void DownloadArchive::release(const QString &path, const QString &id)
{
    const QString key = pathKey(path);
    // Only the holder's id frees the name, so a song whose claim was refused cannot drop the other
    // song's claim by releasing it.
    if (m_claims.value(key) == id)
        m_claims.remove(key);
}

QString DownloadArchive::claimant(const QString &path) const
{
    return m_claims.value(pathKey(path));
}
