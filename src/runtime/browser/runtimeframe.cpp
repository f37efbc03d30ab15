/*
 * Carries out the operations of a frame by passing them to its browser or, for child frames and
 * scripts, to the RendererHost on the UI thread. Each operation first takes its own reference to
 * the browser through browser(), and does nothing once detach() has cleared it. The mutex guards
 * the browser reference, name and address, which may be read on other threads than the one that
 * changes them; id, parent and main flag are constant and need no lock.
 */
#include "runtimeframe.h"

#include "pagescript.h"
#include "rendererhost.h"
#include "runtimebrowser.h"


RuntimeFrame::RuntimeFrame(CefRefPtr<RuntimeBrowser> browser, int64 id, bool main, int64 parentId)
    : m_id(id), m_main(main), m_parentId(parentId), m_browser(browser)
{
}

void RuntimeFrame::setDocument(const QString &name, const QString &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
    m_url = url;
}

// Drops the frame's reference to the browser. Work already queued by onUi holds its own reference
// and still runs.
void RuntimeFrame::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_browser = nullptr;
}

// Returns a counted copy, so the browser stays alive for the caller even if detach() runs right
// after the lock is released.
CefRefPtr<RuntimeBrowser> RuntimeFrame::browser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_browser;
}

bool RuntimeFrame::IsValid()
{
    return browser() != nullptr;
}

// Runs task on the UI thread, at once when already there.
void RuntimeFrame::onUi(std::function<void(RuntimeBrowser *)> task)
{
    CefRefPtr<RuntimeBrowser> b = browser();
    if (!b)
        return;
    if (CefCurrentlyOn(TID_UI)) {
        task(b.get());
        return;
    }
    // The task captures the reference, which keeps the browser alive until the queue gets to it.
    b->postUiTask([b, task] { task(b.get()); });
}

void RuntimeFrame::LoadURL(const CefString &url)
{
    const QString address = QString::fromStdString(url.utf8());
    if (m_main) {
        if (auto b = browser())
            b->loadUrl(address);
        return;
    }
    // The id is captured instead of this, so the queued task does not depend on the frame object
    // still existing.
    const int64 id = m_id;
    onUi([id, address](RuntimeBrowser *b) {
        // The address becomes a script literal, so quotes in it cannot end the string early and
        // break the statement.
        if (RendererHost *host = RendererHost::instance())
            host->executeInFrame(b, id, QStringLiteral("location.href = %1;").arg(PageScript::literal(address)));
    });
}

void RuntimeFrame::LoadRequest(CefRefPtr<CefRequest> request)
{
    if (!m_main || !request)
        return;
    if (auto b = browser())
        b->loadRequest(request);
}

void RuntimeFrame::ExecuteJavaScript(const CefString &code, const CefString & /*scriptUrl*/, int /*startLine*/)
{
    const QString text = QString::fromStdString(code.utf8());
    const int64 id = m_id;
    onUi([id, text](RuntimeBrowser *b) {
        if (RendererHost *host = RendererHost::instance())
            host->executeInFrame(b, id, text);
    });
}

void RuntimeFrame::GetSource(CefRefPtr<CefStringVisitor> visitor)
{
    if (!visitor)
        return;
    if (m_main) {
        if (auto b = browser())
            b->visitSource(visitor);
        return;
    }
    const int64 id = m_id;
    onUi([id, visitor](RuntimeBrowser *b) {
        if (RendererHost *host = RendererHost::instance())
            host->childSource(b, id, visitor);
    });
}

CefString RuntimeFrame::GetURL()
{
    // The main frame asks the browser for its current address; after detach() it falls through to
    // the last one given to setDocument. browser() has released the mutex by the time it is locked
    // below, which matters because std::mutex cannot be locked twice by one thread.
    if (m_main) {
        if (auto b = browser())
            return b->url().toStdString();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url.toStdString();
}

CefString RuntimeFrame::GetName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name.toStdString();
}

CefRefPtr<CefFrame> RuntimeFrame::GetParent()
{
    auto b = browser();
    // A parent id of 0 means that there is no parent.
    return b && m_parentId ? b->GetFrame(m_parentId) : nullptr;
}

CefRefPtr<CefBrowser> RuntimeFrame::GetBrowser()
{
    return browser().get();
}

void RuntimeFrame::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message)
{
    if (targetProcess != PID_RENDERER || !message)
        return;
    const int64 id = m_id;
    onUi([id, message](RuntimeBrowser *b) {
        if (RendererHost *host = RendererHost::instance())
            host->sendToRenderer(b, id, message);
    });
}
