/*
 * Copies the state of a Qt WebEngine download into plain fields once, in the constructor, and
 * works out the percentage from the copied byte counts when asked.
 */
#include "runtimedownloaditem.h"

#include "runtimeconvert.h"

#include <QDir>
#include <QUrl>
#include <QWebEngineDownloadItem>

RuntimeDownloadItem::RuntimeDownloadItem(const QWebEngineDownloadItem *item, int64 speed)
    : m_speed(speed)
{
    // An interrupted download matches none of the three flags; it shows through the interrupt
    // reason.
    const auto state = item->state();
    m_inProgress = state == QWebEngineDownloadItem::DownloadRequested
        || state == QWebEngineDownloadItem::DownloadInProgress;
    m_complete = state == QWebEngineDownloadItem::DownloadCompleted;
    m_canceled = state == QWebEngineDownloadItem::DownloadCancelled;
    // Qt reports an unknown size as -1; it is stored as 0, which percentOf answers with -1.
    m_total = item->totalBytes() > 0 ? item->totalBytes() : 0;
    m_received = item->receivedBytes();
    // The engine's reasons are the ones of the interface.
    m_interruptReason = int(item->interruptReason());
    m_id = item->id();
    if (!item->downloadFileName().isEmpty())
        m_fullPath = toCefString(QDir::toNativeSeparators(
            QDir(item->downloadDirectory()).filePath(item->downloadFileName())));
    m_url = toCefString(item->url().toString(QUrl::FullyEncoded));
    m_suggestedName = toCefString(item->suggestedFileName());
    m_mimeType = toCefString(item->mimeType());
}

int RuntimeDownloadItem::GetPercentComplete()
{
    return percentOf(m_received, m_total);
}

int RuntimeDownloadItem::percentOf(int64 received, int64 total)
{
    if (total <= 0)
        return -1;
    // Integer division rounds down: 199 of 200 bytes give 99, so 100 is not shown early. 250 of
    // 200 would give 125 and is cut to 100.
    return int(qBound<int64>(0, received * 100 / total, 100));
}
