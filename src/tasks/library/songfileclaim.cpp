#include "songfileclaim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTempSuffix = QStringLiteral(".temp");
const QString kLockSuffix = QStringLiteral(".temp.lock");
// Lock files that vanish under a new holder again and again: give up.
constexpr int kAttempts = 8;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

bool processLives(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The holder a lock file names: its song id, or empty while the holder
// has not written itself in yet (or left only an earlier holder's line).
QString holderOf(int fd)
{
    char buffer[4096];
    const ssize_t size = ::pread(fd, buffer, sizeof buffer, 0);
    if (size <= 0)
        return QString();
    const QByteArray text(buffer, int(size));
    // Written in one piece, ended by a line break: a shorter text is one
    // still being written.
    if (!text.endsWith('\n'))
        return QString();
    const int space = text.indexOf(' ');
    if (space <= 0)
        return QString();
    bool ok = false;
    const qint64 pid = text.left(space).toLongLong(&ok);
    if (!ok || !processLives(pid))
        return QString();
    return QString::fromUtf8(text.mid(space + 1).chopped(1));
}

bool sameFile(int fd, const QByteArray &path)
{
    struct stat opened {};
    struct stat there {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &there) == 0 && opened.st_dev == there.st_dev
        && opened.st_ino == there.st_ino;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SongFileClaim::~SongFileClaim()
{
    release();
}

QString SongFileClaim::tempPathOf(const QString &filePath)
{
    return filePath + kTempSuffix;
}

QString SongFileClaim::lockPathOf(const QString &filePath)
{
    return filePath + kLockSuffix;
}

bool SongFileClaim::isMarked(const QString &filePath)
{
    const QFileInfo lock(lockPathOf(filePath));
    return lock.exists() || lock.isSymLink();
}

SongFileClaim::Outcome SongFileClaim::claim(const QString &filePath, const QString &id, QString *error)
{
    release();
    const QString folder = QFileInfo(filePath).path();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("存储错误，无法创建保存文件的目录。");
        return Failed;
    }
    const QByteArray lockPath = nativePath(lockPathOf(filePath));
    const QByteArray tempPath = nativePath(tempPathOf(filePath));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // O_NOFOLLOW: a link planted at the name does not lead elsewhere.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("存储错误，无法创建文件%1（%2）。")
                             .arg(QDir::toNativeSeparators(lockPathOf(filePath)), systemError());
            return Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            const QString holder = why == EWOULDBLOCK ? holderOf(fd) : QString();
            ::close(fd);
            if (why != EWOULDBLOCK) {
                errno = why;
                if (error)
                    *error = QStringLiteral("存储错误，无法锁定文件%1（%2）。")
                                 .arg(QDir::toNativeSeparators(lockPathOf(filePath)), systemError());
                return Failed;
            }
            if (holder.isEmpty())
                return HeldByUnknown;
            return holder == id ? HeldBySameSong : HeldByOtherSong;
        }
        // The holder before may have removed the file between our open and
        // our lock: a lock on a file no longer at the path holds nothing.
        if (!sameFile(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        const QByteArray line = QByteArray::number(QCoreApplication::applicationPid()) + ' ' + id.toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size()) {
            if (error)
                *error = QStringLiteral("存储错误，无法写入文件%1（%2）。")
                             .arg(QDir::toNativeSeparators(lockPathOf(filePath)), systemError());
            ::unlink(lockPath.constData());
            ::close(fd);
            return Failed;
        }
        // Nobody held the lock: a ".temp" there was left by a process that
        // died while writing it.
        ::unlink(tempPath.constData());
        const int temp = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (temp < 0) {
            if (error)
                *error = QStringLiteral("存储错误，无法创建文件%1（%2）。")
                             .arg(QDir::toNativeSeparators(tempPathOf(filePath)), systemError());
            ::unlink(lockPath.constData());
            ::close(fd);
            return Failed;
        }
        ::close(temp);
        m_fd = fd;
        m_filePath = filePath;
        return Claimed;
    }
    return HeldByUnknown;
}

void SongFileClaim::release()
{
    if (m_fd < 0)
        return;
    // Still holding the lock: nobody else has made a ".temp" of this name
    // meanwhile, so whatever is there is this claim's. The empty one it made
    // goes; one the download filled but could not give its name stays for
    // the user (the next claim of the name takes it as left over).
    const QByteArray temp = nativePath(tempPathOf(m_filePath));
    struct stat info {};
    if (::lstat(temp.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(temp.constData());
    ::unlink(nativePath(lockPathOf(m_filePath)).constData());
    ::close(m_fd);
    m_fd = -1;
    m_filePath.clear();
}
