#include "downview.h"

#include "cef_download.h"
#include "cfg.h"
#include "logprefix.h"
#include "offthread.h"
#include "songtagger.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCloseEvent>
#include <QPair>
#include <QTimerEvent>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <algorithm>
#include <cstdio>
#endif

namespace {

const QString kTempSuffix = QStringLiteral(".temp");

// What the engine's reason for a stopped download means for the user.
QString causeOf(int reason, qlonglong received)
{
    switch (reason) {
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
        return QStringLiteral("网站没有这个文件（HTTP 404）。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
        return QStringLiteral("网站出错或要求放慢（HTTP 5xx 或 429）。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
        return QStringLiteral("网站拒绝下载（HTTP 403）。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
        return QStringLiteral("网站要求登录（HTTP 401）。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_CERT_PROBLEM:
        return QStringLiteral("网站的证书有问题。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_UNREACHABLE:
    case CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
        return QStringLiteral("连接不上网站。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    case CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
        return QStringLiteral("连接中断，已接收 %1 字节。").arg(received);
    case CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
        return QStringLiteral("网络超时，已接收 %1 字节。").arg(received);
    case CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
        return QStringLiteral("无效的音频地址。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
        return QStringLiteral("下载被取消。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
        return QStringLiteral("磁盘空间不足。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
        return QStringLiteral("没有写入文件的权限。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
    case CEF_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
        return QStringLiteral("文件写入失败。");
    case CEF_DOWNLOAD_INTERRUPT_REASON_NONE:
        return QString();
    }
    return QStringLiteral("下载中断（原因 %1）。").arg(reason);
}
// Progress of a transfer of unknown size is logged every this many bytes.
constexpr qint64 kByteLogStep = 1024 * 1024;
// Downloads asked again after a busy answer, and the first wait.
constexpr int kBusyRetries = 3;
constexpr int kBusyFirstWaitMs = 2000;

// Gives from the name to, replacing a file there in one step (QFile::rename
// refuses an existing target).
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QString savePath()
{
    const Cfg *cfg = Cfg::instance();
    return cfg ? cfg->main.effectiveSavePath() : CfgMain::defaultSavePath();
}

bool writeTags()
{
    const Cfg *cfg = Cfg::instance();
    return (cfg ? cfg->main.WriteTags : CfgMain().WriteTags) > 0;
}

using TagOutcome = QPair<SongTagger::Result, QString>; // the result and, on failure, why

} // namespace

DownView::DownView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : TaskView(url, hide, parent, flags)
{
}

void DownView::beginWork()
{
    downloadProgressOn = 1;
    connect(this, &QCefWidget::pageDownloadUpdated, this, &DownView::onPageDownloadUpdated);
    TaskView::beginWork();
}

void DownView::endWork()
{
    if (isWorkEnded())
        return;
    stopWorkTimer();
    TaskView::endWork();
}

void DownView::endWith(int code, const QString &message)
{
    resultCode = code;
    resultMessage = message;
    endWork();
}

int DownView::startAudioDownload()
{
    if (!isWorking())
        return -1;
    logPrefix(qInfo(), this) << "开始下载音频文件，url=" << article.Url;
    touch();
    startWorkTimer();
    m_targetPath = targetPath.isEmpty() ? article.audioFilePath(savePath()) : targetPath;
    const QString folder = dirOfPath(m_targetPath);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        endWith(-1, QStringLiteral("存储错误，无法创建保存文件的目录。"));
        return -1;
    }
    // An existing song file stays until the new one is complete. A claimed
    // ".temp" is the claim's own (see SongFileClaim); any other is left over.
    const QString tempPath = m_targetPath + kTempSuffix;
    // The name is this view's now: what an earlier view left under it is
    // not to be removed at the end any more.
    QStringList &abandoned = abandonedFiles();
    abandoned.erase(std::remove_if(abandoned.begin(), abandoned.end(),
                                   [&tempPath](const QString &path) { return path.startsWith(tempPath); }),
                    abandoned.end());
    if (!tempClaimed)
        QFile::remove(tempPath);
    if (!startDownload(article.AudioUrl, tempPath)) {
        endWith(-1, QStringLiteral("网络错误，启动下载失败。"));
        return -1;
    }
    return 0;
}

void DownView::onPageDownloadUpdated(QString, QString strFilePath, int iDownStatus, qlonglong iTotalBytes,
                                     qlonglong iReceivedBytes, int percent)
{
    // Once the file is complete and being tagged, later reports of the
    // same download change nothing.
    if (!isWorking() || m_tagging)
        return;
    if (iReceivedBytes != lastReceived) {
        lastReceived = iReceivedBytes;
        touch();
    }
    if (iDownStatus >= 1) {
        finish(strFilePath, iReceivedBytes, iTotalBytes);
    } else if (iDownStatus < 0) {
        if (downloadInterruptReason == CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED && m_busyRetries < kBusyRetries) {
            // Busy or failing for now: asked again in this run; the wait
            // is activity, not a stall.
            const int waitMs = kBusyFirstWaitMs << m_busyRetries++;
            logPrefix(qInfo(), this) << "网站忙或出错，" << waitMs / 1000 << "秒后再次下载，url=" << article.Url;
            touch();
            later(waitMs, [this] { downloadAgain(); });
            return;
        }
        // Refused, broken off or cancelled: no file came, so it is a failure
        // the scheduler retries.
        const QString cause = causeOf(downloadInterruptReason, iReceivedBytes);
        logPrefix(qInfo(), this) << "音频文件下载失败，url=" << article.Url << ", 临时文件=" << strFilePath << ", "
                                 << cause;
        endWith(-1, QStringLiteral("错误，接收字节数%1，总字节数%2。").arg(iReceivedBytes).arg(iTotalBytes) + cause);
    } else {
        logProgress(iReceivedBytes, iTotalBytes, percent);
        emit downloadProgress(iReceivedBytes, iTotalBytes);
    }
}

void DownView::downloadAgain()
{
    if (!isWorking())
        return;
    touch();
    lastReceived = 0;
    if (!startDownload(article.AudioUrl, m_targetPath + kTempSuffix))
        endWith(-1, QStringLiteral("网络错误，启动下载失败。"));
}

void DownView::finish(const QString &tempPath, qlonglong received, qlonglong total)
{
    const QString from = tempPath.isEmpty() ? m_targetPath + kTempSuffix : tempPath;
    const QString finalPath = from.endsWith(kTempSuffix) ? from.chopped(kTempSuffix.size()) : m_targetPath;
    if (total > 0 && received != total) {
        // Reported complete, but not what the server announced: no song file.
        logPrefix(qInfo(), this) << "音频文件下载失败，url=" << article.Url << ", 临时文件=" << from;
        endWith(-1, QStringLiteral("错误，接收字节数%1，总字节数%2。").arg(received).arg(total)
                        + QStringLiteral("连接中断，已接收 %1 字节。").arg(received));
        return;
    }
    const QString done = QStringLiteral("成功。接收字节数%1，总字节数%2。").arg(received).arg(total);
    if (!writeTags()) {
        saveFile(from, finalPath, done);
        return;
    }
    // The file gets its tags while it still has its download name: under
    // its final name it is always whole and tagged. Tagging reads and writes
    // the whole file, so it runs off this thread; the download is over, so
    // no time-out runs meanwhile.
    m_tagging = true;
    stopWorkTimer();
    const SongTagger tagger = SongTagger::forSong(article);
    const QString ext = QFileInfo(finalPath).suffix();
    const std::shared_ptr<std::atomic<bool>> abandoned = m_abandoned;
    OffThread::run(
        this,
        [tagger, from, ext, abandoned]() {
            QString reason;
            const SongTagger::Result result = tagger.write(from, ext, &reason);
            // The view was closed meanwhile (and may be gone): the file it
            // would have saved is nobody's now. The close removed what was
            // there before the tagger put its file in place.
            if (abandoned->load())
                QFile::remove(from);
            return TagOutcome(result, reason);
        },
        [this, from, finalPath, done](const TagOutcome &outcome) {
            if (!isWorking())
                return;
            QString message = done;
            if (outcome.first == SongTagger::Failed) {
                // The file is the song all the same, only without tags.
                logPrefix(qInfo(), this) << "标签没有写入，url=" << article.Url << ", 临时文件=" << from << ", "
                                         << outcome.second;
                message += QStringLiteral("标签没有写入。");
            }
            saveFile(from, finalPath, message);
        });
}

void DownView::saveFile(const QString &from, const QString &finalPath, const QString &message)
{
    if (!replaceFile(from, finalPath)) {
        logPrefix(qInfo(), this) << "音频文件保存失败，url=" << article.Url << ", 临时文件=" << from;
        endWith(-1, QStringLiteral("存储错误，无法保存下载的文件。"));
        return;
    }
    m_saved = true;
    logPrefix(qInfo(), this) << "完成音频文件下载，url=" << article.Url << ", 文件=" << finalPath;
    endWith(0, message);
}

void DownView::logProgress(qlonglong received, qlonglong total, int percent)
{
    if (percent < 0 || total <= 0) {
        // The server sent no length: the bytes are the progress.
        if (received >= m_nextByteLog) {
            logPrefix(qInfo(), this) << "下载音频文件中，url=" << article.Url << ", 已接收字节数=" << received;
            m_nextByteLog = (received / kByteLogStep + 1) * kByteLogStep;
        }
        return;
    }
    if (percent > logThreshold) {
        logPrefix(qInfo(), this) << "下载音频文件中，url=" << article.Url << ", 下载百分比=" << percent;
        logThreshold += 20;
    }
}

QStringList &DownView::abandonedFiles()
{
    static QStringList files;
    return files;
}

void DownView::removeAbandonedFiles()
{
    for (const QString &path : qAsConst(abandonedFiles())) {
        if (QFile::exists(path))
            QFile::remove(path);
    }
    abandonedFiles().clear();
}

void DownView::closeEvent(QCloseEvent *event)
{
    // Closed while the transfer or the tagging runs: the file is nobody's.
    // A view that has ended keeps what its end left (a whole download that
    // could not take its final name stays for the user).
    if (isWorking() && !m_saved && !m_targetPath.isEmpty()) {
        // The tagger sees the flag only after it has written: set first, so
        // that one of the two removes the file whichever comes last.
        m_abandoned->store(true);
        // The browser writes the transfer under the download name with its
        // own suffix, and cancels (and removes) it only later.
        const QString tempPath = m_targetPath + kTempSuffix;
        const QStringList partials{tempPath, tempPath + QStringLiteral(".crdownload"),
                                   tempPath + QStringLiteral(".download")};
        abandonedFiles() += partials;
        for (const QString &path : partials) {
            if (QFile::exists(path)) {
                logPrefix(qInfo(), this) << "未完成的临时文件已删除，url=" << article.Url << ", 临时文件=" << path;
                QFile::remove(path);
            }
        }
    }
    TaskView::closeEvent(event);
}

void DownView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        TaskView::timerEvent(event);
        return;
    }
    if (!isWorking())
        return;
    const qint64 idle = nowSecs() - lastActivity.load();
    if (idle > actionInterval())
        endWith(-1, QStringLiteral("错误，下载超时。下载停滞 %1 秒。").arg(idle));
}
