/*
 * Passes the page's callbacks from Qt WebEngine on to the RuntimeBrowser set by setBrowser, with a
 * fallback for each while there is none. Prompts double as a synchronous channel for the page
 * scripts: handlers get to answer them before a dialog is considered. Every page also enters
 * itself in a process-wide set, from which deleteAll() clears whatever is left. The first
 * main-frame navigation can be diverted to a handler once.
 */
#include "runtimepage.h"

#include "rendererhost.h"
#include "runtimebrowser.h"
#include "trafficwatcher.h"

#include "cef_base.h"

#include <QWebEngineCertificateError>

#include <QDebug>
#include <QSet>
#include <QWidget>

namespace {
// The pages alive now, kept by the constructor and destructor. There is no lock, so pages must be
// created and deleted on one thread.
QSet<RuntimePage *> &livePages()
{
    static QSet<RuntimePage *> pages;
    return pages;
}
} // namespace

RuntimePage::RuntimePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    livePages().insert(this);
}

RuntimePage::~RuntimePage()
{
    livePages().remove(this);
}

void RuntimePage::deleteAll()
{
    // Each deletion removes its page from the set through the destructor, which would invalidate
    // an iterator; so the loop starts again from the first entry each time.
    while (!livePages().isEmpty()) {
        RuntimePage *page = *livePages().begin();
        // A view that is the page's parent goes first, so that no view is left behind without its
        // page.
        if (auto *view = qobject_cast<QWidget *>(page->parent()))
            delete view; // deletes the page with it
        else
            delete page;
    }
}

void RuntimePage::setBrowser(RuntimeBrowser *browser)
{
    m_browser = browser;
}

void RuntimePage::holdFirstNavigation(std::function<void(const QUrl &)> onFirstNavigation)
{
    m_onFirstNavigation = std::move(onFirstNavigation);
}

void RuntimePage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (m_browser && !m_browser->isClosing()) {
        // The dialog waits for the user; the log says why the page stopped.
        qInfo().noquote() << "page dialog (alert):" << securityOrigin.toString() << msg.left(200);
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
    }
}

bool RuntimePage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    if (!m_browser || m_browser->isClosing())
        return false;
    qInfo().noquote() << "page dialog (confirm):" << securityOrigin.toString() << msg.left(200);
    return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool RuntimePage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                                   const QString &defaultValue, QString *result)
{
    if (m_browser) {
        // The browser is asked first, then the renderer host; the first to return true has filled
        // in the result and the script goes on without a dialog.
        if (m_browser->handlePrompt(securityOrigin, msg, defaultValue, result))
            return true;
        if (RendererHost *host = RendererHost::instance()) {
            if (host->handlePrompt(m_browser, securityOrigin, msg, defaultValue, result))
                return true;
        }
    }
    // A bridge call that found no browser to take it, or a page that has no
    // browser: no dialog, the script gets "cancel".
    if (!m_browser || m_browser->isClosing() || isBridgeMessage(msg)) {
        // With false returned the script receives null from prompt().
        if (result)
            result->clear();
        return false;
    }
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

// Compares the whole message with the markers of the traffic watcher and the renderer host.
// Without a renderer host just the first can match.
bool RuntimePage::isBridgeMessage(const QString &msg)
{
    if (msg == TrafficWatcher::marker())
        return true;
    RendererHost *host = RendererHost::instance();
    return host && msg == host->marker();
}

void RuntimePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                           int lineNumber, const QString &sourceID)
{
    if (m_browser)
        m_browser->onConsoleMessage(int(level), message, lineNumber, sourceID);
}

QWebEnginePage *RuntimePage::createWindow(WebWindowType type)
{
    // With a null page Qt WebEngine opens no window.
    return m_browser ? m_browser->createPopupPage(int(type)) : nullptr;
}

bool RuntimePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Requests of subframes pass by and leave the handler in place for the main frame.
    if (m_onFirstNavigation && isMainFrame) {
        // Taken out of the member before the call, so it runs once and a further request made from
        // inside it is handled normally. A moved-from std::function has an unspecified value,
        // hence the explicit reset.
        auto handler = std::move(m_onFirstNavigation);
        m_onFirstNavigation = nullptr;
        handler(url);
        // Refuses the navigation here; the handler has the address and decides what happens with
        // it.
        return false;
    }
    // Subframe requests do not touch the stored transition, which describes the main frame alone.
    if (isMainFrame) {
        switch (type) {
        case NavigationTypeLinkClicked: m_lastTransition = TT_LINK; break;
        case NavigationTypeTyped: m_lastTransition = TT_EXPLICIT; break;
        case NavigationTypeFormSubmitted: m_lastTransition = TT_FORM_SUBMIT; break;
        // Going back or forward is an explicit action with a flag added, so a reader has to mask
        // the flags off before comparing the base type.
        case NavigationTypeBackForward: m_lastTransition = TT_EXPLICIT | TT_FORWARD_BACK_FLAG; break;
        case NavigationTypeReload: m_lastTransition = TT_RELOAD; break;
        case NavigationTypeRedirect: m_lastTransition = TT_LINK | TT_CLIENT_REDIRECT_FLAG; break;
        default: m_lastTransition = TT_LINK; break;
        }
    }
    return true;
}

bool RuntimePage::certificateError(const QWebEngineCertificateError &error)
{
    // Returning false rejects the certificate; errors that cannot be overridden are not shown to
    // the browser at all.
    if (!m_browser || !error.isOverridable())
        return false;
    return m_browser->onCertificateError(error);
}
