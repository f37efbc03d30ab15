#pragma once

#include "extendwidget.h"
#include "qcefmetatypes.h"
#include "qcefwidgetlink.h"

#include <cef_browser.h>

#include <QByteArray>
#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QCefClient;
class QCefDelegate;
class QVBoxLayout;
class QWindow;

// The Qt widget that hosts one browser. The browser is created at the first
// polish (so a widget that is never shown still gets one) inside a native
// window of the widget; everything the browser reports arrives as one of the
// page... signals.
//
// Signals are emitted on the Qt main thread, except pageBeforeResourceLoad,
// pageResponseFilterComplete and pageResourceLoadComplete, which come from
// the runtime's IO thread (receivers in the main thread get them queued).
//
// The watcher switches and lists below are read on the IO thread without a
// lock: fill them before the browser exists and leave them alone while it
// lives.
class QCefWidget : public ExtendWidget
{
    Q_OBJECT

public:
    // Browser states.
    enum { NoBrowser = -1, BrowserRequested = 0, BrowserCreated = 1 };

    explicit QCefWidget(const QString &url, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit QCefWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QCefWidget() override;

    QSize sizeHint() const override;

    // Navigation. Without a browser loadUrl keeps the address for the
    // browser's creation and returns -1.
    int loadUrl(const QString &url);
    QString url();
    void goBack();
    void goForward();
    void reload();
    void stopLoad();
    void setBrowserFocus(bool focus);
    // 0 done; -1 no browser or no main frame.
    int loadRequest(const QString &url, const QString &method, const QString &postData,
                    const QStrMultiMap &headers);
    // The source of the frame frameId (the main frame when 0 or unknown),
    // later, on the main thread. False without a browser or frame. The
    // callback never runs once the widget is closed or deleted.
    bool toHtml(std::function<void(const QString &)> callback, int64 frameId = 0);

    // Runs code as the body of a function in a frame; its return value comes
    // back through pageReportJavaScriptResult(id, value).
    bool executeJavaScript(int id, const QString &code, int64 frameId = 0);
    // The same in every frame; frame i reports with firstId + i.
    int executeJavaScriptAllFrames(int firstId, const QString &code);

    // Downloads url into filePath without a dialog; progress arrives through
    // pageDownloadUpdated.
    bool startDownload(const QString &url, const QString &filePath);

    // Sound. A widget set to start muted has its browser's pages muted from
    // their creation (before createBrowser). setAudioMuted: 0 done, -1 no
    // browser; the other two answer false without a browser.
    void setStartsMuted(bool muted) { m_startsMuted = muted; }
    bool startsMuted() const { return m_startsMuted; }
    int setAudioMuted(bool muted);
    bool isAudioMuted() const;
    // The page made sound that reached the output in the last moments.
    bool isAudible() const;

    int browserState() const { return m_browserState; }
    // closeBrowser ran: the widget's one browser is gone (or will never be
    // created), and no callback of the widget runs any more.
    bool isBrowserClosed() const { return m_browserClosed; }
    QString startUrl() const { return m_startUrl; }
    bool hasPendingLoad() const { return m_pendingLoad > 0; }
    CefRefPtr<CefBrowser> browser() const { return m_browser; }
    CefRefPtr<QCefClient> client() const;
    CefRefPtr<QCefDelegate> delegate() const;
    // The shared back pointer runtime objects use to reach this widget.
    CefRefPtr<QCefWidgetLink> link() const { return m_link; }

    virtual int closeBrowser();
    virtual int onBrowserCreated(CefRefPtr<CefBrowser> browser);
    virtual int createWindow();
    virtual int createClient();
    virtual int createBrowser(const QString &url, QSize size, int style, int exStyle);
    virtual int resizeBrowser(QSize size);

    // Request filter, header report, body capture and download settings.
    int requestFilterOn = 0;
    QStringList requestFilterKeys;
    int loadCompleteOn = 0;
    int responseFilterOn = 0;
    QStringList responseFilterKeys;
    int downloadProgressOn = 0;
    // Why the last download reported stopped (the runtime's interrupt
    // reason; 0: it did not), set before pageDownloadUpdated.
    int downloadInterruptReason = 0;
    QString downloadUrl;
    QString downloadPath;

signals:
    void pageReportJavaScriptResult(int id, QVariant ret);
    void pageFocusedEditableNodeChanged(bool focusOnEditableField);
    void pageBeforePopup(QString url, QString title, int disposition, bool user_gesture);
    void pageAfterCreated();
    void pageDoClose();
    void pageBeforeClose();
    void pageLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward);
    void pageLoadStart(int transition_type);
    void pageLoadEnd(int httpStatusCode);
    void pageLoadError(int errorCode, QString errorText, QString failedUrl);
    void pageAddressChange(QString url);
    void pageTitleChange(QString title);
    void pageFaviconURLChange(QStringList icon_urls);
    void pageFullscreenModeChange(bool fullscreen);
    void pageTooltip(QString text);
    void pageStatusMessage(QString value);
    void pageConsoleMessage(int level, QString message, QString source, int line);
    void pageAutoResize(QSize new_size);
    void pageLoadingProgressChange(double progress);
    void pageCursorChange(int type);
    void pageFaviconChange(QString strImageUrl, int http_status_code, QIcon icon);
    void pageBeforeResourceLoad(QString strKey, QString strMethod, QString strUrl, int iResourceType);
    // httpStatus and headers: the response's, as far as the runtime can see
    // them (a document whose status it could not read counts as 200).
    void pageResponseFilterComplete(QString strKey, QString strMethod, QString strUrl, int iResourceType,
                                    int httpStatus, QStrMultiMap headers, QByteArray data);
    void pageResourceLoadComplete(QString strKey, QString strMethod, QString strUrl, int iResourceType,
                                  QStrMultiMap req, QStrMultiMap res);
    void pageDownloadUpdated(QString strUrl, QString strFilePath, int iDownStatus, qlonglong iTotalBytes,
                             qlonglong iReceivedBytes, int percent);

public slots:
    void onPageAfterCreated();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void firstPolishEvent(QEvent *event) override;

    // For createClient of subclasses.
    void setClient(CefRefPtr<QCefClient> client, CefRefPtr<QCefDelegate> delegate);
    QWidget *container() const { return m_container; }
    QWindow *hostWindow() const { return m_window; }

private:
    void init();
    void releaseBrowserWindows();

    CefRefPtr<QCefClient> m_client;
    CefRefPtr<QCefDelegate> m_delegate;
    CefRefPtr<CefBrowser> m_browser;
    int m_browserState = NoBrowser;
    bool m_browserClosed = false;
    bool m_startsMuted = false;
    QString m_startUrl;
    int m_pendingLoad = 0;
    QVBoxLayout *m_layout = nullptr;
    QWindow *m_window = nullptr;
    QWidget *m_container = nullptr;
    CefRefPtr<QCefWidgetLink> m_link;
};
