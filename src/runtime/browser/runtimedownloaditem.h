/*
 * Holds the copied values of a download and answers the CefDownloadItem getters from them. The
 * engine's item is read just in the constructor and no pointer to it is kept, so an object stays
 * usable after that item is gone. It does not follow later progress; a new state needs a new
 * object.
 */
#pragma once
// A snapshot of a download as it was when the callback was queued.

#include "cef_download.h"

class QWebEngineDownloadItem;

class RuntimeDownloadItem : public CefDownloadItem
{
public:
    RuntimeDownloadItem(const QWebEngineDownloadItem *item, int64 speed);

    // Holds even after the engine's item was deleted, as the getters use the copies alone.
    bool IsValid() override { return true; }
    bool IsInProgress() override { return m_inProgress; }
    bool IsComplete() override { return m_complete; }
    bool IsCanceled() override { return m_canceled; }
    int64 GetCurrentSpeed() override { return m_speed; }
    int GetPercentComplete() override;
    int64 GetTotalBytes() override { return m_total; }
    int64 GetReceivedBytes() override { return m_received; }
    CefString GetFullPath() override { return m_fullPath; }
    uint32 GetId() override { return m_id; }
    CefString GetURL() override { return m_url; }
    CefString GetOriginalUrl() override { return m_url; }
    CefString GetSuggestedFileName() override { return m_suggestedName; }
    CefString GetMimeType() override { return m_mimeType; }
    int GetInterruptReason() override { return m_interruptReason; }

    // Percent of total, -1 when the total is not known.
    static int percentOf(int64 received, int64 total);

private:
    bool m_inProgress = false;
    bool m_complete = false;
    bool m_canceled = false;
    // Given by the creator; it is not read from the engine's item.
    int64 m_speed = 0;
    // 0 stands for a size that is not known.
    int64 m_total = 0;
    int64 m_received = 0;
    int m_interruptReason = 0;
    uint32 m_id = 0;
    // Stays empty while the engine's item has no file name.
    CefString m_fullPath;
    CefString m_url;
    CefString m_suggestedName;
    CefString m_mimeType;

    IMPLEMENT_REFCOUNTING(RuntimeDownloadItem);
};
