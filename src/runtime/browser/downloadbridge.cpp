#include "downloadbridge.h"

#include "runtimebrowser.h"
#include "runtimecontext.h"
#include "runtimeconvert.h"
#include "runtimedownloaditem.h"
#include "runtimepage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

namespace {

class BeforeDownloadCallback : public CefBeforeDownloadCallback
{
public:
    void Continue(const CefString &downloadPath, bool /*showDialog*/) override
    {
        m_continued = true;
        m_path = toQString(downloadPath);
    }
    bool continued() const { return m_continued; }
    QString path() const { return m_path; }

private:
    bool m_continued = false;
    QString m_path;

    IMPLEMENT_REFCOUNTING(BeforeDownloadCallback);
};

class DownloadItemCallback : public CefDownloadItemCallback
{
public:
    explicit DownloadItemCallback(QWebEngineDownloadItem *item) : m_item(item) {}

    void Cancel() override { run([](QWebEngineDownloadItem *item) { item->cancel(); }); }
    void Pause() override { run([](QWebEngineDownloadItem *item) { item->pause(); }); }
    void Resume() override { run([](QWebEngineDownloadItem *item) { item->resume(); }); }

private:
    void run(void (*action)(QWebEngineDownloadItem *))
    {
        QPointer<QWebEngineDownloadItem> item = m_item;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [item, action] {
            if (item)
                action(item);
        });
    }

    QPointer<QWebEngineDownloadItem> m_item;

    IMPLEMENT_REFCOUNTING(DownloadItemCallback);
};

} // namespace

DownloadBridge::DownloadBridge(QWebEngineProfile *profile, QObject *parent)
    : QObject(parent)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &DownloadBridge::onDownloadRequested);
}

void DownloadBridge::onDownloadRequested(QWebEngineDownloadItem *item)
{
    // Chromium resumes an interrupted download by itself and Qt asks again
    // for the same item: it goes on into the target already chosen.
    auto known = m_targets.constFind(item->id());
    if (known != m_targets.constEnd() && m_tracked.contains(item->id())) {
        const QFileInfo target(known.value());
        item->setDownloadDirectory(target.absolutePath());
        item->setDownloadFileName(target.fileName());
        if (m_tracked[item->id()].item != item) {
            m_tracked[item->id()].item = item;
            connectItem(item);
        }
        item->accept();
        report(item->id());
        return;
    }
    auto *page = qobject_cast<RuntimePage *>(item->page());
    RuntimeBrowser *browser = page ? page->browser() : nullptr;
    if (!browser || browser->isClosing())
        return; // not accepted: Qt cancels it
    CefRefPtr<CefClient> client = browser->client();
    CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
    if (!handler)
        return;

    CefRefPtr<BeforeDownloadCallback> callback = new BeforeDownloadCallback;
    CefRefPtr<RuntimeDownloadItem> snapshot = new RuntimeDownloadItem(item, 0);
    handler->OnBeforeDownload(browser, snapshot.get(), toCefString(item->suggestedFileName()), callback.get());
    if (!callback->continued() || callback->path().isEmpty())
        return;

    const QFileInfo target(QDir::fromNativeSeparators(callback->path()));
    item->setDownloadDirectory(target.absolutePath());
    item->setDownloadFileName(target.fileName());

    const quint32 id = item->id();
    Tracked tracked;
    tracked.item = item;
    tracked.browser = browser;
    tracked.clock.start();
    m_tracked.insert(id, tracked);
    m_targets.insert(id, target.absoluteFilePath());
    connectItem(item);
    item->accept();
    report(id);
}

void DownloadBridge::connectItem(QWebEngineDownloadItem *item)
{
    const quint32 id = item->id();
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, [this, id] { report(id); });
    connect(item, &QWebEngineDownloadItem::stateChanged, this, [this, id] { report(id); });
}

void DownloadBridge::report(quint32 id)
{
    auto it = m_tracked.find(id);
    if (it == m_tracked.end() || !it->item)
        return;
    QWebEngineDownloadItem *item = it->item;
    // Right after the start Qt may not know the size yet although the server
    // sent one; a report then would read as "no size". Until the first bytes
    // arrive there is nothing to tell.
    const bool running = item->state() == QWebEngineDownloadItem::DownloadRequested
        || item->state() == QWebEngineDownloadItem::DownloadInProgress;
    if (running && item->receivedBytes() == 0 && item->totalBytes() <= 0)
        return;
    const qint64 now = it->clock.elapsed();
    if (now - it->lastMs >= 500) {
        const qint64 elapsed = qMax<qint64>(1, now - it->lastMs);
        it->speed = (item->receivedBytes() - it->lastBytes) * 1000 / elapsed;
        it->lastMs = now;
        it->lastBytes = item->receivedBytes();
    }
    CefRefPtr<RuntimeDownloadItem> snapshot = new RuntimeDownloadItem(item, it->speed);
    CefRefPtr<RuntimeBrowser> browser = it->browser;
    CefRefPtr<CefDownloadItemCallback> callback = new DownloadItemCallback(item);
    // An interrupted download may still be resumed by Chromium: it stays known.
    // A finished one is let go: the engine keeps a record of every download
    // of the session until its item is deleted, and a long list of songs
    // would keep them all.
    if (item->state() == QWebEngineDownloadItem::DownloadCompleted
        || item->state() == QWebEngineDownloadItem::DownloadCancelled) {
        m_tracked.erase(it);
        m_targets.remove(id);
        item->deleteLater();
    }
    browser->postUiTask([browser, snapshot, callback] {
        CefRefPtr<CefClient> client = browser->client();
        CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
        if (handler)
            handler->OnDownloadUpdated(browser.get(), snapshot.get(), callback);
    });
}

void DownloadBridge::cancelFor(RuntimeBrowser *browser)
{
    // Cancelling reports at once, which changes m_tracked.
    QList<QPointer<QWebEngineDownloadItem>> items;
    for (auto it = m_tracked.cbegin(); it != m_tracked.cend(); ++it) {
        if (it->browser.get() == browser && it->item)
            items.append(it->item);
    }
    for (const auto &item : items) {
        if (item && item->state() != QWebEngineDownloadItem::DownloadCompleted)
            item->cancel();
    }
}
