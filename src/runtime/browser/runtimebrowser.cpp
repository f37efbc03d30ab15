#include "runtimebrowser.h"

#include "rendererhost.h"
#include "runtimebrowserhost.h"
#include "runtimecontext.h"
#include "runtimeconvert.h"
#include "runtimepage.h"
#include "downloadbridge.h"
#include "iothread.h"
#include "runtimeimage.h"
#include "runtimerequest.h"
#include "runtimeview.h"
#include "trafficscript.h"
#include "trafficwatcher.h"

#include <QGuiApplication>
#include <QIcon>
#include <QThread>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace {
constexpr unsigned int kWindowVisible = 0x10000000; // WS_VISIBLE
// How long a load end waits for the document to report its status.
constexpr int kStatusWaitMs = 100;
// Longer than the traffic watcher's cookie grace.
constexpr int kCloseGraceMs = 250;

bool onUiThread()
{
    return CefCurrentlyOn(TID_UI);
}

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

RuntimeBrowser::RuntimeBrowser(int id, CefRefPtr<CefClient> client, bool popup)
    : m_id(id)
    , m_popup(popup)
    , m_client(client)
{
    m_host = new RuntimeBrowserHost(this);
}

RuntimeBrowser::~RuntimeBrowser()
{
    m_host->detach();
}

template <class Handler>
CefRefPtr<Handler> RuntimeBrowser::handler(CefRefPtr<Handler> (CefClient::*getter)())
{
    return m_client ? (m_client.get()->*getter)() : nullptr;
}

void RuntimeBrowser::postUiTask(std::function<void()> task, int delayMs)
{
    if (RuntimeContext *context = RuntimeContext::instance())
        context->postUiTask(std::move(task), delayMs);
}

void RuntimeBrowser::runOnUi(std::function<void()> task)
{
    if (onUiThread())
        task();
    else
        postUiTask(std::move(task));
}

void RuntimeBrowser::create(const CefWindowInfo &windowInfo, const QString &url,
                            const CefBrowserSettings &settings, RuntimePage *adoptedPage)
{
    RuntimeContext *context = RuntimeContext::instance();
    m_page = adoptedPage ? adoptedPage : new RuntimePage(context->profile());
    m_page->setBrowser(this);
    // Muted before anything loads: a page that plays at once stays silent.
    if (settings.audio_muted)
        m_page->setAudioMuted(true);
    m_audioMuted = m_page->isAudioMuted();
    QObject::connect(m_page, &QWebEnginePage::audioMutedChanged, m_page, [this](bool muted) { m_audioMuted = muted; });
    QObject::connect(m_page, &QWebEnginePage::recentlyAudibleChanged, m_page,
                     [this](bool audible) { m_audible = audible; });
    if (settings.background_color != 0)
        m_page->setBackgroundColor(QColor::fromRgba(settings.background_color));
    m_page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // The server's own error pages are shown, not Chromium's.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // A page plays when its script asks, a pressed play button included, as
    // in a desktop browser runtime; pages nobody is to hear are muted.
    m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    m_traffic = new TrafficWatcher(this, m_page);
    m_page->setUrlRequestInterceptor(m_traffic);
    QWebEngineScript script;
    script.setName(QStringLiteral("runtime"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    RendererHost *renderer = RendererHost::instance();
    script.setSourceCode((renderer ? renderer->pageScript() : QString()) + QLatin1Char('\n')
                         + TrafficScript::source(TrafficWatcher::marker()));
    m_page->scripts().insert(script);
    if (settings.audio_muted) {
        // A muted page still plays into the sound system, which merely
        // drops what it gets: the page counts as audible, and a sound
        // server may see a stream. Its media elements play muted too, so
        // they make no sound to begin with.
        QWebEngineScript mute;
        mute.setName(QStringLiteral("mute"));
        mute.setInjectionPoint(QWebEngineScript::DocumentCreation);
        mute.setWorldId(QWebEngineScript::MainWorld);
        mute.setRunsOnSubFrames(true);
        mute.setSourceCode(QStringLiteral(
            "(function () {\n"
            "  var play = HTMLMediaElement.prototype.play;\n"
            "  HTMLMediaElement.prototype.play = function () {\n"
            "    this.muted = true;\n"
            "    return play.apply(this, arguments);\n"
            "  };\n"
            "  document.addEventListener('play', function (event) {\n"
            "    if (event.target instanceof HTMLMediaElement) event.target.muted = true;\n"
            "  }, true);\n"
            "})();"));
        m_page->scripts().insert(mute);
    }
    connectPage();
    if (RendererHost *host = RendererHost::instance())
        host->browserCreated(this);

    // The load starts before the view exists. Making the view and showing it
    // in its parent window (its native window, its render widget) takes
    // about 20 ms here; done first, the navigation could only start after
    // it, while started first, the renderer is launched and the request sent
    // while the view is being made. Nothing of the page can be seen before
    // the view is in place: the navigation's document commits on this
    // thread, after this function. Every load callback is queued, so it
    // still comes after OnAfterCreated.
    if (!url.isEmpty() && !adoptedPage)
        m_page->load(QUrl::fromUserInput(url));

    m_view = new RuntimeView;
    m_view->setPage(m_page);
    m_page->setParent(m_view); // the view's deletion takes the page with it
    placeView(windowInfo);

    if (auto lifeSpan = handler(&CefClient::GetLifeSpanHandler))
        lifeSpan->OnAfterCreated(this);
}

void RuntimeBrowser::placeView(const CefWindowInfo &windowInfo)
{
    QWindow *parent = nullptr;
    if (windowInfo.parent_window) {
        for (QWindow *window : QGuiApplication::allWindows()) {
            if (window->handle() && window->winId() == WId(windowInfo.parent_window)) {
                parent = window;
                break;
            }
        }
        if (!parent) {
            parent = QWindow::fromWinId(WId(windowInfo.parent_window));
            if (parent)
                QObject::connect(m_view, &QObject::destroyed, parent, &QObject::deleteLater);
        }
    }
    if (parent) {
        m_view->setWindowFlags(Qt::FramelessWindowHint);
        m_view->winId();
        m_view->windowHandle()->setParent(parent);
    }
    if (windowInfo.bounds.width > 0 && windowInfo.bounds.height > 0)
        m_view->setGeometry(windowInfo.bounds.x, windowInfo.bounds.y, windowInfo.bounds.width,
                            windowInfo.bounds.height);
    if (windowInfo.style & kWindowVisible)
        m_view->show();
    const CefWindowHandle handle = CefWindowHandle(m_view->winId());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windowHandle = handle;
}

void RuntimeBrowser::connectPage()
{
    RuntimePage *page = m_page;
    QObject::connect(page, &QWebEnginePage::loadStarted, page, [this] { onLoadStarted(); });
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [this](bool ok) { onLoadFinished(ok); });
    QObject::connect(page, &QWebEnginePage::loadProgress, page, [this](int progress) {
        CefRefPtr<RuntimeBrowser> self(this);
        postUiTask([self, progress] {
            if (auto display = self->handler(&CefClient::GetDisplayHandler))
                display->OnLoadingProgressChange(self.get(), progress / 100.0);
        });
    });
    QObject::connect(page, &QWebEnginePage::urlChanged, page, [this](const QUrl &url) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_url = url.toString(QUrl::FullyEncoded);
        }
        CefRefPtr<RuntimeBrowser> self(this);
        const CefString address = toCefString(url.toString(QUrl::FullyEncoded));
        postUiTask([self, address] {
            if (auto display = self->handler(&CefClient::GetDisplayHandler))
                display->OnAddressChange(self.get(), self->GetMainFrame(), address);
        });
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, page, [this](const QString &title) {
        CefRefPtr<RuntimeBrowser> self(this);
        postUiTask([self, title] {
            if (auto display = self->handler(&CefClient::GetDisplayHandler))
                display->OnTitleChange(self.get(), toCefString(title));
        });
    });
    QObject::connect(page, &QWebEnginePage::iconUrlChanged, page, [this](const QUrl &icon) {
        if (icon.isEmpty())
            return;
        CefRefPtr<RuntimeBrowser> self(this);
        const CefString address = toCefString(icon.toString(QUrl::FullyEncoded));
        postUiTask([self, address] {
            if (auto display = self->handler(&CefClient::GetDisplayHandler))
                display->OnFaviconURLChange(self.get(), {address});
        });
    });
    QObject::connect(page, &QWebEnginePage::iconChanged, page, [this] {
        if (m_traffic && m_page && !m_page->icon().isNull())
            m_traffic->iconArrived(m_page->iconUrl());
    });
    QObject::connect(page, &QWebEnginePage::linkHovered, page, [this](const QString &url) {
        CefRefPtr<RuntimeBrowser> self(this);
        postUiTask([self, url] {
            if (auto display = self->handler(&CefClient::GetDisplayHandler))
                display->OnStatusMessage(self.get(), toCefString(url));
        });
    });
    QObject::connect(page, &QWebEnginePage::fullScreenRequested, page,
                     [this](QWebEngineFullScreenRequest request) {
                         request.accept();
                         const bool on = request.toggleOn();
                         CefRefPtr<RuntimeBrowser> self(this);
                         postUiTask([self, on] {
                             if (auto display = self->handler(&CefClient::GetDisplayHandler))
                                 display->OnFullscreenModeChange(self.get(), on);
                         });
                     });
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, page, [this] {
        CefRefPtr<RuntimeBrowser> self(this);
        postUiTask([self] { self->closeNow(); });
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                         cef_termination_status_t cefStatus = TS_ABNORMAL_TERMINATION;
                         if (status == QWebEnginePage::CrashedTerminationStatus)
                             cefStatus = TS_PROCESS_CRASHED;
                         else if (status == QWebEnginePage::KilledTerminationStatus)
                             cefStatus = TS_PROCESS_WAS_KILLED;
                         CefRefPtr<RuntimeBrowser> self(this);
                         postUiTask([self, cefStatus] {
                             if (auto request = self->handler(&CefClient::GetRequestHandler))
                                 request->OnRenderProcessTerminated(self.get(), cefStatus);
                         });
                     });
}

void RuntimeBrowser::onLoadStarted()
{
    ++m_navigation;
    m_mainStatus = 0;
    m_loadEndPending = 0;
    m_documentSeen = false;
    m_statusUnknown = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loading = true;
    }
    const int transition = m_page ? m_page->lastTransitionType() : int(TT_EXPLICIT);
    CefRefPtr<RuntimeBrowser> self(this);
    postUiTask([self, transition] {
        if (self->m_closed)
            return;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            if (self->m_page) {
                self->m_canGoBack = self->m_page->history()->canGoBack();
                self->m_canGoForward = self->m_page->history()->canGoForward();
            }
        }
        if (auto load = self->handler(&CefClient::GetLoadHandler)) {
            load->OnLoadingStateChange(self.get(), true, self->CanGoBack(), self->CanGoForward());
            load->OnLoadStart(self.get(), self->GetMainFrame(), cef_transition_type_t(transition));
        }
    });
}

void RuntimeBrowser::onLoadFinished(bool ok)
{
    if (!m_page)
        return;
    const int navigation = m_navigation;
    m_loadEndPending = navigation;
    m_finishedOk = ok;
    // A load replaced by a newer navigation before it finished is aborted.
    m_finishedReplaced = !ok && m_page->url() != m_page->requestedUrl();
    m_finishedUrl = ok ? m_page->url() : m_page->requestedUrl();
    // Qt reports HTTP error statuses as failed loads; the document tells
    // its status a moment later, so the decision waits for it.
    if (m_mainStatus > 0 || m_statusUnknown || !isHttp(m_finishedUrl)) {
        deliverLoadEnd(navigation);
        return;
    }
    CefRefPtr<RuntimeBrowser> self(this);
    QTimer::singleShot(kStatusWaitMs, m_page, [self, navigation] { self->deliverLoadEnd(navigation); });
}

void RuntimeBrowser::setMainFrameStatus(const QUrl &url, int status)
{
    if (!m_page || url.adjusted(QUrl::RemoveFragment) != m_page->url().adjusted(QUrl::RemoveFragment))
        return;
    m_documentSeen = true;
    if (status <= 0)
        return;
    m_mainStatus = status;
    if (m_loadEndPending == m_navigation)
        deliverLoadEnd(m_navigation);
}

void RuntimeBrowser::setMainFrameStatusUnknown(const QUrl &url)
{
    if (!m_page || url.adjusted(QUrl::RemoveFragment) != m_page->url().adjusted(QUrl::RemoveFragment))
        return;
    m_documentSeen = true;
    m_statusUnknown = true;
    if (m_loadEndPending == m_navigation)
        deliverLoadEnd(m_navigation);
}

void RuntimeBrowser::deliverLoadEnd(int navigation)
{
    if (m_loadEndPending != navigation || navigation != m_navigation)
        return;
    m_loadEndPending = 0;
    // Every navigation that committed a document ends with OnLoadEnd. Its
    // status: the one the document read back; else 200 when Qt counted the
    // load as a success (Chromium does so below 400 only), and 0 when Qt
    // counted it as failed (an HTTP error status that could not be read).
    const bool committed = m_finishedOk || m_mainStatus > 0 || m_documentSeen;
    const int status = m_mainStatus > 0 ? m_mainStatus : (m_finishedOk ? 200 : 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loading = false;
        if (m_page) {
            m_canGoBack = m_page->history()->canGoBack();
            m_canGoForward = m_page->history()->canGoForward();
        }
    }
    if (m_traffic)
        m_traffic->mainFrameFinished(m_finishedUrl, committed, status);
    CefRefPtr<RuntimeBrowser> self(this);
    if (committed) {
        postUiTask([self, status] {
            if (self->m_closed)
                return;
            if (auto load = self->handler(&CefClient::GetLoadHandler)) {
                load->OnLoadEnd(self.get(), self->GetMainFrame(), status);
                load->OnLoadingStateChange(self.get(), false, self->CanGoBack(), self->CanGoForward());
            }
        });
        return;
    }
    // No document: the connection failed, or a newer navigation replaced it.
    const cef_errorcode_t code = m_finishedReplaced ? ERR_ABORTED : ERR_FAILED;
    const QString text = code == ERR_ABORTED ? QStringLiteral("net::ERR_ABORTED") : QStringLiteral("net::ERR_FAILED");
    const CefString failed = toCefString(m_finishedUrl.toString(QUrl::FullyEncoded));
    postUiTask([self, code, text, failed] {
        if (self->m_closed)
            return;
        if (auto load = self->handler(&CefClient::GetLoadHandler)) {
            load->OnLoadError(self.get(), self->GetMainFrame(), code, toCefString(text), failed);
            load->OnLoadingStateChange(self.get(), false, self->CanGoBack(), self->CanGoForward());
        }
    });
}

QWebEnginePage *RuntimeBrowser::page() const
{
    return m_page;
}

CefRefPtr<CefClient> RuntimeBrowser::client() const
{
    return m_client;
}

void RuntimeBrowser::loadUrl(const QString &url)
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, url] {
        if (self->m_page && !self->m_closing)
            self->m_page->load(QUrl::fromUserInput(url));
    });
}

void RuntimeBrowser::loadRequest(CefRefPtr<CefRequest> request)
{
    if (!request)
        return;
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, request] {
        if (!self->m_page || self->m_closing)
            return;
        // Qt WebEngine loads with GET or POST only: any other method goes
        // out as POST when there is a body, else as GET.
        const QString method = toQString(request->GetMethod()).toUpper();
        std::string body;
        if (auto *runtimeRequest = dynamic_cast<RuntimeRequest *>(request.get()))
            body = runtimeRequest->bodyBytes();
        const bool post = method == QLatin1String("POST") || (method != QLatin1String("GET") && !body.empty());
        QWebEngineHttpRequest http(QUrl(toQString(request->GetURL())),
                                   post ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        QMap<QByteArray, QByteArray> joined;
        QList<QByteArray> order;
        for (const auto &pair : headers) {
            const QByteArray name = QByteArray::fromStdString(pair.first.utf8());
            const QByteArray value = QByteArray::fromStdString(pair.second.utf8());
            if (!joined.contains(name)) {
                order.append(name);
                joined.insert(name, value);
            } else {
                joined[name] += ", " + value;
            }
        }
        for (const QByteArray &name : order)
            http.setHeader(name, joined.value(name));
        if (post)
            http.setPostData(QByteArray::fromStdString(body));
        self->m_page->load(http);
    });
}

void RuntimeBrowser::visitSource(CefRefPtr<CefStringVisitor> visitor)
{
    if (!visitor)
        return;
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, visitor] {
        if (!self->m_page)
            return;
        self->m_page->toHtml([self, visitor](const QString &html) {
            self->postUiTask([visitor, html] { visitor->Visit(toCefString(html)); });
        });
    });
}

QString RuntimeBrowser::url() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}

CefWindowHandle RuntimeBrowser::windowHandle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_windowHandle;
}

bool RuntimeBrowser::isClosing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closing;
}

void RuntimeBrowser::requestClose(bool force)
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, force] {
        if (self->isClosing())
            return;
        if (!force && self->m_page) {
            // Runs the page's unload handlers; windowCloseRequested follows.
            self->m_page->triggerAction(QWebEnginePage::RequestClose);
            return;
        }
        self->closeNow();
    });
}

void RuntimeBrowser::closeNow()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closing)
            return;
        m_closing = true;
    }
    CefRefPtr<RuntimeBrowser> self(this);
    postUiTask([self] {
        if (auto lifeSpan = self->handler(&CefClient::GetLifeSpanHandler))
            lifeSpan->DoClose(self.get());
        self->dropPage();
        // Resource reports of the closed page (IO thread, some after a short
        // grace for cookies) come before OnBeforeClose.
        RuntimeContext *context = RuntimeContext::instance();
        if (!context)
            return;
        QTimer::singleShot(kCloseGraceMs, context, [self, context] {
            context->ioThread().post([self] { self->postUiTask([self] { self->finishClose(); }); });
        });
    });
}

void RuntimeBrowser::finishClose()
{
    CefRefPtr<RuntimeBrowser> self(this); // the registry may hold the last reference
    m_closed = true;
    if (auto lifeSpan = handler(&CefClient::GetLifeSpanHandler))
        lifeSpan->OnBeforeClose(this);
    if (RuntimeContext *context = RuntimeContext::instance())
        context->removeBrowser(m_id);
    m_client = nullptr;
}

void RuntimeBrowser::dropPage()
{
    if (RuntimeContext *context = RuntimeContext::instance()) {
        if (context->downloads())
            context->downloads()->cancelFor(this);
    }
    if (RendererHost *host = RendererHost::instance())
        host->browserClosed(this);
    if (m_traffic) {
        m_traffic->closeAll();
        if (m_page)
            m_page->setUrlRequestInterceptor(nullptr);
        m_traffic = nullptr; // deleted with the page
    }
    if (m_page) {
        m_page->setBrowser(nullptr);
        m_page->triggerAction(QWebEnginePage::Stop);
        QObject::disconnect(m_page, nullptr, nullptr, nullptr);
    }
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    } else if (m_page) {
        m_page->deleteLater();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windowHandle = 0;
}

void RuntimeBrowser::destroyNow()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_windowHandle = 0;
    }
    m_closed = true;
    if (RendererHost *host = RendererHost::instance())
        host->browserClosed(this);
    if (m_traffic) {
        m_traffic->closeAll();
        m_traffic = nullptr;
    }
    if (m_page)
        m_page->setBrowser(nullptr);
    if (m_view)
        delete m_view.data();
    else
        delete m_page.data();
    m_client = nullptr;
}

void RuntimeBrowser::setFocus(bool focus)
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, focus] {
        if (!self->m_view)
            return;
        if (focus)
            self->m_view->setFocus(Qt::OtherFocusReason);
        else
            self->m_view->clearFocus();
    });
}

bool RuntimeBrowser::handlePrompt(const QUrl &, const QString &message, const QString &defaultValue,
                                  QString *answer)
{
    return m_traffic && m_traffic->handlePrompt(message, defaultValue, answer);
}

void RuntimeBrowser::setPopupHint(const QString &name, bool userGesture)
{
    m_popupHint = 1;
    m_popupName = name;
    m_popupGesture = userGesture;
}

void RuntimeBrowser::onConsoleMessage(int level, const QString &message, int line, const QString &source)
{
    cef_log_severity_t severity = LOGSEVERITY_INFO;
    if (level == QWebEnginePage::WarningMessageLevel)
        severity = LOGSEVERITY_WARNING;
    else if (level == QWebEnginePage::ErrorMessageLevel)
        severity = LOGSEVERITY_ERROR;
    CefRefPtr<RuntimeBrowser> self(this);
    postUiTask([self, severity, message, line, source] {
        if (self->m_closed)
            return;
        if (auto display = self->handler(&CefClient::GetDisplayHandler))
            display->OnConsoleMessage(self.get(), severity, toCefString(message), toCefString(source), line);
    });
}

QWebEnginePage *RuntimeBrowser::createPopupPage(int windowType)
{
    RuntimeContext *context = RuntimeContext::instance();
    if (!context || m_closing)
        return nullptr;
    auto *page = new RuntimePage(context->profile());
    CefRefPtr<RuntimeBrowser> self(this);
    QPointer<RuntimePage> guard(page);
    page->holdFirstNavigation([self, guard, windowType](const QUrl &target) {
        if (guard)
            self->offerPopup(guard, windowType, target);
    });
    // A window that never navigates is dropped.
    QTimer::singleShot(10000, page, [guard] {
        if (guard && !guard->browser() && guard->url().isEmpty())
            guard->deleteLater();
    });
    return page;
}

void RuntimeBrowser::offerPopup(RuntimePage *page, int windowType, const QUrl &target)
{
    cef_window_open_disposition_t disposition = WOD_NEW_POPUP;
    switch (windowType) {
    case QWebEnginePage::WebBrowserWindow: disposition = WOD_NEW_WINDOW; break;
    case QWebEnginePage::WebBrowserTab: disposition = WOD_NEW_FOREGROUND_TAB; break;
    case QWebEnginePage::WebBrowserBackgroundTab: disposition = WOD_NEW_BACKGROUND_TAB; break;
    default: disposition = WOD_NEW_POPUP; break;
    }
    const QString name = m_popupName;
    const bool gesture = m_popupHint > 0 ? m_popupGesture : windowType != QWebEnginePage::WebDialog;
    m_popupHint = 0;
    m_popupName.clear();
    CefRefPtr<RuntimeBrowser> self(this);
    QPointer<RuntimePage> guard(page);
    postUiTask([self, guard, disposition, name, gesture, target] {
        if (!guard)
            return;
        CefPopupFeatures features;
        features.isPopup = disposition == WOD_NEW_POPUP;
        CefWindowInfo windowInfo;
        CefRefPtr<CefClient> client = self->m_client;
        CefBrowserSettings settings;
        CefRefPtr<CefDictionaryValue> extraInfo;
        bool noJavascriptAccess = false;
        bool cancel = self->m_closed;
        if (!cancel) {
            if (auto lifeSpan = self->handler(&CefClient::GetLifeSpanHandler))
                cancel = lifeSpan->OnBeforePopup(self.get(), self->GetMainFrame(),
                                                 toCefString(target.toString(QUrl::FullyEncoded)),
                                                 toCefString(name), disposition, gesture, features,
                                                 windowInfo, client, settings, extraInfo,
                                                 &noJavascriptAccess);
        }
        RuntimeContext *context = RuntimeContext::instance();
        if (cancel || !client || !context) {
            guard->deleteLater();
            return;
        }
        CefRefPtr<RuntimeBrowser> popup = new RuntimeBrowser(context->nextBrowserId(), client, true);
        context->addBrowser(popup);
        popup->create(windowInfo, QString(), settings, guard);
        guard->load(target);
    });
}

bool RuntimeBrowser::onCertificateError(const QWebEngineCertificateError &error)
{
    auto request = handler(&CefClient::GetRequestHandler);
    if (!request)
        return false;
    QWebEngineCertificateError deferred = error;
    deferred.defer();
    const cef_errorcode_t code = cef_errorcode_t(error.error());
    const CefString url = toCefString(error.url().toString(QUrl::FullyEncoded));
    CefRefPtr<RuntimeBrowser> self(this);
    postUiTask([self, deferred, code, url]() mutable {
        bool allow = false;
        if (!self->m_closed) {
            if (auto handler = self->handler(&CefClient::GetRequestHandler))
                allow = handler->OnCertificateError(self.get(), code, url);
        }
        if (allow)
            deferred.ignoreCertificateError();
        else
            deferred.rejectCertificate();
    });
    return true;
}

void RuntimeBrowser::setAudioMuted(bool mute)
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, mute] {
        if (self->m_page && !self->m_closing)
            self->m_page->setAudioMuted(mute);
    });
}

void RuntimeBrowser::startDownload(const QString &url)
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, url] {
        if (self->m_page && !self->m_closing)
            self->m_page->download(QUrl::fromUserInput(url));
    });
}

void RuntimeBrowser::downloadImage(const QString &url, bool /*isFavicon*/, uint32 maxImageSize,
                                   bool /*bypassCache*/, CefRefPtr<CefDownloadImageCallback> callback)
{
    if (!callback)
        return;
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self, url, maxImageSize, callback] {
        // Qt fetched the page's icon already; other addresses have no image.
        auto deliver = [self, url, maxImageSize, callback](bool withImage) {
            QImage image;
            if (withImage && self->m_page) {
                const QIcon icon = self->m_page->icon();
                QSize best;
                for (const QSize &size : icon.availableSizes())
                    if (size.width() * size.height() > best.width() * best.height())
                        best = size;
                if (best.isValid())
                    image = icon.pixmap(best).toImage();
                if (!image.isNull() && maxImageSize > 0
                    && uint32(qMax(image.width(), image.height())) > maxImageSize)
                    image = image.scaled(int(maxImageSize), int(maxImageSize), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
            }
            CefRefPtr<CefImage> result = image.isNull() ? nullptr : new RuntimeImage(image);
            const int status = image.isNull() ? 0 : 200;
            self->postUiTask([url, status, result, callback] {
                callback->OnDownloadImageFinished(toCefString(url), status, result);
            });
        };
        if (!self->m_page) {
            deliver(false);
            return;
        }
        const QUrl wanted(url);
        if (self->m_page->iconUrl() == wanted && !self->m_page->icon().isNull()) {
            deliver(true);
            return;
        }
        // The icon may still be on its way.
        auto *waiter = new QTimer(self->m_page);
        waiter->setSingleShot(true);
        auto done = std::make_shared<bool>(false);
        auto finish = [self, wanted, deliver, done, waiter](bool timedOut) {
            if (*done)
                return;
            const bool ready = self->m_page && self->m_page->iconUrl() == wanted && !self->m_page->icon().isNull();
            if (!ready && !timedOut)
                return;
            *done = true;
            waiter->deleteLater();
            deliver(ready);
        };
        QObject::connect(self->m_page, &QWebEnginePage::iconChanged, waiter, [finish] { finish(false); });
        QObject::connect(waiter, &QTimer::timeout, waiter, [finish] { finish(true); });
        waiter->start(5000);
    });
}

// CefBrowser ----------------------------------------------------------------

bool RuntimeBrowser::IsValid()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_closing;
}

CefRefPtr<CefBrowserHost> RuntimeBrowser::GetHost()
{
    return m_host.get();
}

bool RuntimeBrowser::CanGoBack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_canGoBack;
}

void RuntimeBrowser::GoBack()
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self] {
        if (self->m_page)
            self->m_page->triggerAction(QWebEnginePage::Back);
    });
}

bool RuntimeBrowser::CanGoForward()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_canGoForward;
}

void RuntimeBrowser::GoForward()
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self] {
        if (self->m_page)
            self->m_page->triggerAction(QWebEnginePage::Forward);
    });
}

bool RuntimeBrowser::IsLoading()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loading;
}

void RuntimeBrowser::Reload()
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self] {
        if (self->m_page)
            self->m_page->triggerAction(QWebEnginePage::Reload);
    });
}

void RuntimeBrowser::StopLoad()
{
    CefRefPtr<RuntimeBrowser> self(this);
    runOnUi([self] {
        if (self->m_page)
            self->m_page->triggerAction(QWebEnginePage::Stop);
    });
}

int RuntimeBrowser::GetIdentifier()
{
    return m_id;
}

bool RuntimeBrowser::IsSame(CefRefPtr<CefBrowser> that)
{
    return that && that->GetIdentifier() == m_id;
}

bool RuntimeBrowser::IsPopup()
{
    return m_popup;
}

CefRefPtr<CefFrame> RuntimeBrowser::GetMainFrame()
{
    RendererHost *host = RendererHost::instance();
    return host ? host->mainFrame(this) : nullptr;
}

CefRefPtr<CefFrame> RuntimeBrowser::GetFrame(int64 identifier)
{
    RendererHost *host = RendererHost::instance();
    return host ? host->frame(this, identifier) : nullptr;
}

std::size_t RuntimeBrowser::GetFrameCount()
{
    RendererHost *host = RendererHost::instance();
    return host ? host->frameCount(this) : 0;
}

void RuntimeBrowser::GetFrameIdentifiers(std::vector<int64> &identifiers)
{
    identifiers.clear();
    if (RendererHost *host = RendererHost::instance())
        host->frameIdentifiers(this, identifiers);
}

// ---------------------------------------------------------------------------

bool CefBrowserHost::CreateBrowser(const CefWindowInfo &windowInfo, CefRefPtr<CefClient> client,
                                   const CefString &url, const CefBrowserSettings &settings,
                                   CefRefPtr<CefDictionaryValue> /*extraInfo*/,
                                   CefRefPtr<CefRequestContext> /*requestContext*/)
{
    RuntimeContext *context = RuntimeContext::instance();
    if (!context || !client)
        return false;
    CefRefPtr<RuntimeBrowser> browser = new RuntimeBrowser(context->nextBrowserId(), client, false);
    context->addBrowser(browser);
    const QString address = toQString(url);
    context->postUiTask([browser, windowInfo, address, settings] {
        browser->create(windowInfo, address, settings);
    });
    return true;
}
