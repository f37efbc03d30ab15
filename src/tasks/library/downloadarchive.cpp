#include "downloadarchive.h"

#include "appconst.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <memory>

#include <sys/stat.h>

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
    clear();
    refresh();
}

void DownloadArchive::clear()
{
    m_pathOfId.clear();
    m_ownerOfPath.clear();
    m_readTo = 0;
    m_device = 0;
    m_inode = 0;
}

QString DownloadArchive::pathKey(const QString &path)
{
    QString key = QDir::fromNativeSeparators(path);
    return kFileNameCase == Qt::CaseInsensitive ? key.toLower() : key;
}

void DownloadArchive::refresh()
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0)
        return;
    // Another file at the path, or this one cut short: read it all again.
    if (quint64(info.st_dev) != m_device || quint64(info.st_ino) != m_inode || info.st_size < m_readTo) {
        clear();
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
    }
    if (info.st_size == m_readTo || !file.seek(m_readTo))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line without its end is cut short, or still being written: it
        // is read again next time.
        if (!line.endsWith('\n'))
            break;
        m_readTo += line.size();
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
    QJsonObject object;
    object.insert(QStringLiteral("id"), entry.id);
    object.insert(QStringLiteral("catalog"), entry.catalog);
    object.insert(QStringLiteral("path"), QDir::fromNativeSeparators(entry.path));
    object.insert(QStringLiteral("size"), double(entry.size));
    object.insert(QStringLiteral("time"), entry.time);
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';

    bool written = false;
    const QString folder = dirOfPath(m_filePath);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    // Held for a moment only: a lock counts as stale when its process is
    // gone, never by its age alone.
    lock.setStaleLockTime(0);
    if (lock.tryLock(LockWaitMs)) {
        // What others appended comes first (and the line this one follows).
        refresh();
        QFile file(m_filePath);
        if (file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
            // A last line without its end stays a line of its own.
            if (file.size() > 0) {
                char last = '\n';
                if (file.seek(file.size() - 1) && file.getChar(&last) && last != '\n')
                    line.prepend('\n');
            }
            // One write of the whole line: a crash leaves at most this line
            // cut short, which reading skips.
            written = file.write(line) == line.size() && file.flush();
            file.close();
        }
        refresh();
        lock.unlock();
    }
    remember(entry);
    return written;
}
