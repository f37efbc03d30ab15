#pragma once
// Downloads of the runtime's profile, reported to the client of the browser
// that started them.
//
// OnBeforeDownload runs at once inside the profile's downloadRequested
// (not in CefDoMessageLoopWork): Qt cancels a download whose target is not
// accepted before that signal returns, so Continue must be called there;
// a download not continued there is cancelled. Continue(path, false) sets
// the folder and file name and accepts without a dialog (a dialog is never
// shown). OnDownloadUpdated is queued and runs in the pump, with the state
// at the time of the change: in progress (from the first bytes on, or
// earlier when the size is already known), complete, canceled, or none of
// these when interrupted; total 0 and percent -1 when the server sent no
// length. Chromium resumes an
// interrupted download a few times by itself (from its offset when the
// server allows ranges): the client then sees it in progress again, without
// a second OnBeforeDownload. A browser that closes cancels its downloads.

#include "runtimebrowser.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

class QWebEngineDownloadItem;
class QWebEngineProfile;

class DownloadBridge : public QObject
{
    Q_OBJECT

public:
    explicit DownloadBridge(QWebEngineProfile *profile, QObject *parent = nullptr);

    void cancelFor(RuntimeBrowser *browser);

private:
    struct Tracked
    {
        QPointer<QWebEngineDownloadItem> item;
        CefRefPtr<RuntimeBrowser> browser;
        QElapsedTimer clock;
        qint64 lastBytes = 0;
        qint64 lastMs = 0;
        qint64 speed = 0;
    };

    void onDownloadRequested(QWebEngineDownloadItem *item);
    void connectItem(QWebEngineDownloadItem *item);
    void report(quint32 id);

    QHash<quint32, Tracked> m_tracked;
    QHash<quint32, QString> m_targets;
};
