/*
 * Hosts one browser in a native window embedded in a Qt widget, from the request for it to its
 * close. The first polish builds the host window, then client and delegate, then asks the runtime
 * for a browser, which arrives later through onBrowserCreated(). Until then m_browser is null,
 * calls that need it report failure or do nothing, and loadUrl() stores its address for
 * onPageAfterCreated(). closeBrowser() is final: it cuts the ties to client and delegate, and the
 * widget never gets another browser.
 */
#include "qcefwidget.h"

#include "cefconvert.h"
#include "qcefbrowserapp.h"
#include "qcefclient.h"
#include "qcefcontext.h"
#include "qcefdelegate.h"

#include <cef_client.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Hands a frame's whole source to a callback, once.
class HtmlVisitor : public CefStringVisitor
{
public:
    explicit HtmlVisitor(std::function<void(const QString &)> callback) : m_callback(std::move(callback)) {}

    void Visit(const CefString &string) override
    {
        if (!m_callback)
            return;
        // The callback is taken out before it runs, so a second or nested Visit() finds none. A
        // moved-from std::function has no defined content, hence the explicit null.
        auto callback = std::move(m_callback);
        m_callback = nullptr;
        callback(qStringFromCef(string));
    }

private:
    std::function<void(const QString &)> m_callback;

    IMPLEMENT_REFCOUNTING(HtmlVisitor);
};

const CefBrowserSettings &browserSettings()
{
    // Used only while no QCefContext exists; static because the function returns a reference.
    static CefBrowserSettings fallback = [] {
        CefBrowserSettings settings;
        settings.windowless_frame_rate = 30;
        return settings;
    }();
    QCefContext *context = QCefContext::instance();
    return context ? context->browserSettings() : fallback;
}

} // namespace

QCefWidget::QCefWidget(const QString &url, QWidget *parent, Qt::WindowFlags flags)
    : ExtendWidget(parent, flags)
    , m_startUrl(url)
{
    init();
}

QCefWidget::QCefWidget(QWidget *parent, Qt::WindowFlags flags)
    : ExtendWidget(parent, flags)
{
    init();
}

void QCefWidget::init()
{
    // Runtime objects and pending callbacks hold this link instead of the widget, so they can
    // outlive it.
    m_link = new QCefWidgetLink(this);
    connect(this, &QCefWidget::pageAfterCreated, this, &QCefWidget::onPageAfterCreated);
}

QCefWidget::~QCefWidget()
{
    // Named with its class because a virtual call in a destructor does not reach subclass
    // overrides anyway. After closeEvent() this is a second call, which finds nothing left to
    // detach.
    QCefWidget::closeBrowser();
    // From here on pending toHtml() callbacks find no widget and are dropped.
    m_link->clear();
    releaseBrowserWindows();
}

void QCefWidget::releaseBrowserWindows()
{
    // The browser's own window lives inside our host window and goes away
    // later, with the closed browser. Take it out now, hidden, so it does not
    // die with the host window under its owner's feet.
    if (!m_window)
        return;
    const QList<QWindow *> children = m_window->findChildren<QWindow *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWindow *child : children) {
        // winId() would create a native window for a child that has none, so handle() is checked
        // first. A child that belongs to a QWidget is hidden through that widget, which keeps Qt's
        // own record of its visibility right.
        if (QWidget *view = child->handle() ? QWidget::find(child->winId()) : nullptr)
            view->hide();
        else
            child->setVisible(false);
        // Without a parent the child is no longer deleted together with m_window.
        child->setParent(nullptr);
    }
}

QSize QCefWidget::sizeHint() const
{
    return QSize(300, 300);
}

CefRefPtr<QCefClient> QCefWidget::client() const
{
    return m_client;
}

CefRefPtr<QCefDelegate> QCefWidget::delegate() const
{
    return m_delegate;
}

void QCefWidget::setClient(CefRefPtr<QCefClient> client, CefRefPtr<QCefDelegate> delegate)
{
    m_client = client;
    m_delegate = delegate;
}

int QCefWidget::loadUrl(const QString &url)
{
    // Also taken while a browser is requested but not yet there: the address given last wins, and
    // onPageAfterCreated() loads it.
    if (!m_browser) {
        m_startUrl = url;
        m_pendingLoad = 1;
        return -1;
    }
    m_pendingLoad = 0;
    if (CefRefPtr<CefFrame> frame = m_browser->GetMainFrame())
        frame->LoadURL(cefStringFromQ(url));
    return 0;
}

QString QCefWidget::url()
{
    if (!m_browser)
        return QString();
    CefRefPtr<CefFrame> frame = m_browser->GetMainFrame();
    return frame ? qStringFromCef(frame->GetURL()) : QString();
}

void QCefWidget::goBack()
{
    if (m_browser)
        m_browser->GoBack();
}

void QCefWidget::goForward()
{
    if (m_browser)
        m_browser->GoForward();
}

void QCefWidget::reload()
{
    if (m_browser)
        m_browser->Reload();
}

void QCefWidget::stopLoad()
{
    if (m_browser)
        m_browser->StopLoad();
}

void QCefWidget::setBrowserFocus(bool focus)
{
    if (!m_browser)
        return;
    if (CefRefPtr<CefBrowserHost> host = m_browser->GetHost())
        host->SetFocus(focus);
}

int QCefWidget::loadRequest(const QString &url, const QString &method, const QString &postData,
                            const QStrMultiMap &headers)
{
    if (!m_browser)
        return -1;
    CefRefPtr<CefFrame> frame = m_browser->GetMainFrame();
    if (!frame)
        return -1;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(cefStringFromQ(url));
    // An empty method or body, or an empty header map, leaves the request's default in place.
    if (!method.isEmpty())
        request->SetMethod(cefStringFromQ(method));
    if (!postData.isEmpty()) {
        const QByteArray bytes = postData.toUtf8();
        CefRefPtr<CefPostData> data = CefPostData::Create();
        CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
        // The length is counted after encoding: "é" is one QChar but two bytes in UTF-8.
        element->SetToBytes(static_cast<std::size_t>(bytes.size()), bytes.constData());
        data->AddElement(element);
        request->SetPostData(data);
    }
    if (!headers.isEmpty())
        request->SetHeaderMap(toCefMultimap(headers));
    frame->LoadRequest(request);
    return 0;
}

bool QCefWidget::toHtml(std::function<void(const QString &)> callback, int64 frameId)
{
    if (!m_browser)
        return false;
    CefRefPtr<CefFrame> frame;
    if (frameId != 0)
        frame = m_browser->GetFrame(frameId);
    if (!frame)
        frame = m_browser->GetMainFrame();
    if (!frame)
        return false;
    // The lambda holds the link, not this, because the source may arrive after the widget is
    // deleted. The closed state is checked as well, since a closed widget can still exist.
    CefRefPtr<QCefWidgetLink> link = m_link;
    frame->GetSource(new HtmlVisitor([link, callback = std::move(callback)](const QString &html) {
        const QCefWidget *widget = link->widget();
        if (widget && !widget->isBrowserClosed())
            callback(html);
    }));
    return true;
}

bool QCefWidget::executeJavaScript(int id, const QString &code, int64 frameId)
{
    if (!m_browser)
        return false;
    CefRefPtr<CefFrame> frame;
    if (frameId != 0)
        frame = m_browser->GetFrame(frameId);
    // Reached for frameId 0 and for a frame that has gone in the meantime; both fall back to the
    // main frame.
    if (!frame)
        frame = m_browser->GetMainFrame();
    if (!frame)
        return false;
    // Id 7 with the code "return 1+1;" becomes window.__report_js_result__(7,function(){return
    // 1+1;}()); and so reports 2 under id 7. The function body gives the code its own scope and
    // lets it use return.
    const QString script = QStringLiteral("window.__report_js_result__(") + QString::number(id)
        + QStringLiteral(",function(){") + code + QStringLiteral("}());");
    frame->ExecuteJavaScript(cefStringFromQ(script), frame->GetURL(), 0);
    return true;
}

int QCefWidget::executeJavaScriptAllFrames(int firstId, const QString &code)
{
    if (!m_browser)
        return 0;
    std::vector<int64> identifiers;
    m_browser->GetFrameIdentifiers(identifiers);
    int result = 0;
    // Ids follow the order of the identifiers: firstId 100 with three frames uses 100, 101 and
    // 102, so the caller must keep that range free.
    for (std::size_t i = 0; i < identifiers.size(); ++i)
        result = executeJavaScript(firstId + static_cast<int>(i), code, identifiers[i]) ? 1 : 0;
    return result;
}

bool QCefWidget::startDownload(const QString &url, const QString &filePath)
{
    if (!m_browser)
        return false;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    if (!host)
        return false;
    // Filled before the download starts, so its callbacks find them set. There is one pair per
    // widget: another call replaces it.
    downloadUrl = url;
    downloadPath = nativeDownloadPath(filePath);
    host->StartDownload(cefStringFromQ(url));
    return true;
}

int QCefWidget::closeBrowser()
{
    // m_browserState stays as it was. A later createBrowser() therefore returns 1 if a browser was
    // ever requested and -1 if not, and makes none in either case.
    m_browserClosed = true;
    m_browser = nullptr;
    if (m_client) {
        m_client->detach();
        m_client = nullptr;
    }
    if (m_delegate) {
        m_delegate->detach();
        m_delegate = nullptr;
    }
    return 0;
}

int QCefWidget::onBrowserCreated(CefRefPtr<CefBrowser> browser)
{
    m_browser = browser;
    m_browserState = BrowserCreated;
    return 0;
}

int QCefWidget::createWindow()
{
    if (m_window)
        return 1;
    // createWindowContainer() takes ownership of this window, so it dies with the container. The
    // widget's destructor runs before its children are deleted and can still reach it.
    m_window = new QWindow(windowHandle());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_container = QWidget::createWindowContainer(m_window, this);
    m_layout->addWidget(m_container);
    setLayout(m_layout);
    return 0;
}

int QCefWidget::createClient()
{
    if (m_delegate)
        return 1;
    // The delegate is tied to this widget and must be detached before the widget goes, which
    // closeBrowser() does.
    CefRefPtr<QCefDelegate> delegate = new QCefDelegate(this);
    CefRefPtr<QCefClient> client = new QCefClient(QCefBrowserApp::instance(), nullptr);
    client->setDelegate(delegate);
    setClient(client, delegate);
    return 0;
}

int QCefWidget::createBrowser(const QString &url, QSize size, int style, int exStyle)
{
    if (m_browserState != NoBrowser)
        return 1;
    if (m_browserClosed)
        return -1; // closed before its first polish: never gets a browser
    // Set before the request, so a repeated call cannot ask for a second browser while the first
    // is on its way.
    m_browserState = BrowserRequested;
    // One bad dimension replaces the whole size: 0 x 600 becomes the container's size, not its
    // width x 600.
    if ((size.width() < 1 || size.height() < 1) && m_container)
        size = m_container->size();

    CefWindowInfo info;
    info.parent_window = m_window ? static_cast<CefWindowHandle>(m_window->winId()) : 0;
    info.bounds.x = 0;
    info.bounds.y = 0;
    info.bounds.width = size.width();
    info.bounds.height = size.height();
    // Child window styles as on the desktop this came from; the runtime only
    // honours the visibility bit, which is inverted here: a normal widget's
    // browser window stays hidden until its first resize, a hidden widget's
    // is made visible inside its never-shown parent.
    const unsigned int baseStyle = style != 0 ? static_cast<unsigned int>(style) : 0x56010000u;
    // The XOR flips just the visibility bit: the default 0x56010000 becomes 0x46010000 (hidden),
    // and the 0x4E000000 of the hidden widgets becomes 0x5E000000 (visible).
    info.style = baseStyle ^ 0x10000000u;
    info.ex_style = static_cast<unsigned int>(exStyle) | 0x08000000u;

    if (!m_client)
        return -1;
    // A copy, so that muting this browser does not change the settings shared with the others.
    CefBrowserSettings settings = browserSettings();
    settings.audio_muted = m_startsMuted;
    const bool accepted = CefBrowserHost::CreateBrowser(info, m_client, cefStringFromQ(url), settings, nullptr, nullptr);
    // 0 means only that the request was accepted; the browser itself comes later.
    return accepted ? 0 : -1;
}

int QCefWidget::setAudioMuted(bool muted)
{
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    if (!host)
        return -1;
    host->SetAudioMuted(muted);
    return 0;
}

bool QCefWidget::isAudioMuted() const
{
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    return host && host->IsAudioMuted();
}

bool QCefWidget::isAudible() const
{
    // Without a browser the host is null and the answer is false, which does not tell a silent
    // page from a missing one.
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    return host && host->IsAudible();
}

// Finds the browser's native window by its handle, fits it to the size and shows it. Returns 0
// when done and -1 when there is no browser, no usable handle or no Qt object for it.
int QCefWidget::resizeBrowser(QSize size)
{
    if (m_browserState != BrowserCreated || !m_browser)
        return -1;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    if (!host)
        return -1;
    const CefWindowHandle handle = host->GetWindowHandle();
    if (handle == 0 || handle == static_cast<CefWindowHandle>(-1))
        return -1;
    if ((size.width() < 1 || size.height() < 1) && m_container)
        size = m_container->size();
    const QRect geometry(0, 0, size.width(), size.height());
    // The handle may belong to a widget or to a bare QWindow, so widgets are tried first and then
    // the application's windows.
    if (QWidget *view = QWidget::find(static_cast<WId>(handle))) {
        view->setGeometry(geometry);
        view->setVisible(true);
        return 0;
    }
    const QList<QWindow *> windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        // handle() is tested first because winId() would create a native window for each one that
        // has none.
        if (window->handle() && window->winId() == static_cast<WId>(handle)) {
            window->setGeometry(geometry);
            window->setVisible(true);
            return 0;
        }
    }
    return -1;
}

void QCefWidget::onPageAfterCreated()
{
    // An address from the constructor leaves m_pendingLoad at 0 and is not loaded a second time
    // here. m_browser must be set before the signal is emitted, or loadUrl() would merely store
    // the address again.
    if (m_pendingLoad > 0 && !m_startUrl.isEmpty())
        loadUrl(m_startUrl);
    // The first resize, which also makes a normal widget's browser window visible. It catches up
    // on size changes that resizeEvent() skipped before the browser existed.
    resizeBrowser(size());
}

void QCefWidget::resizeEvent(QResizeEvent *event)
{
    if (m_browserState == BrowserCreated)
        resizeBrowser(event->size());
    ExtendWidget::resizeEvent(event);
}

void QCefWidget::closeEvent(QCloseEvent *event)
{
    // Unlike the call in the destructor, this one reaches a subclass's override. A widget shown
    // again after closing stays without a browser.
    closeBrowser();
    QWidget::closeEvent(event);
}

void QCefWidget::firstPolishEvent(QEvent *)
{
    if (m_browserClosed)
        return;
    // The order matters: createBrowser() needs the window as parent, the container for a missing
    // size and the client to receive the browser's reports.
    createWindow();
    createClient();
    createBrowser(m_startUrl, size(), 0, 0);
}
