/*
 * Carries out a frame's actions by sending JSON messages to the browser process through the
 * current RendererProcess. Each message gets an operation name and the browser and frame
 * identifiers from one shared helper. After detach() the frame sends nothing and has no context,
 * though its identifier, name and URL stay readable.
 */
#include "rendererframe.h"

#include "rendererbrowser.h"
#include "rendererprocess.h"
#include "valuecodec.h"

RendererFrame::RendererFrame(int64 id, CefRefPtr<RendererBrowser> browser, bool main, int64 parentId)
    : m_id(id), m_browserId(browser->GetIdentifier()), m_browser(browser), m_main(main),
      m_parentId(parentId)
{
}

// Takes the message by value to add the addressing fields to its own copy. Without a serving
// process the message is silently dropped.
static void sendToBrowser(const char *op, int browserId, int64 frameId, QJsonObject message)
{
    RendererProcess *process = RendererProcess::current();
    if (!process)
        return;
    message.insert(QStringLiteral("op"), QLatin1String(op));
    message.insert(QStringLiteral("b"), browserId);
    message.insert(QStringLiteral("f"), static_cast<double>(frameId));
    process->sendToBrowser(message);
}

void RendererFrame::LoadURL(const CefString &url)
{
    // Returns once the request is handed over, without waiting for the load.
    if (m_valid)
        sendToBrowser("load", m_browserId, m_id, {{QStringLiteral("url"), QString::fromStdString(url.utf8())}});
}

void RendererFrame::ExecuteJavaScript(const CefString &code, const CefString & /*scriptUrl*/, int /*startLine*/)
{
    if (m_valid)
        sendToBrowser("exec", m_browserId, m_id, {{QStringLiteral("code"), QString::fromStdString(code.utf8())}});
}

CefRefPtr<CefFrame> RendererFrame::GetParent()
{
    // A parent identifier of 0 means no parent. The parent is looked up on each call, so one that
    // has gone gives null.
    return m_browser && m_parentId ? m_browser->GetFrame(m_parentId) : nullptr;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser()
{
    return m_browser;
}

CefRefPtr<CefV8Context> RendererFrame::GetV8Context()
{
    RendererProcess *process = RendererProcess::current();
    return process && m_valid ? process->contextOfFrame(m_id) : nullptr;
}

// Messages go to the browser process only; this side cannot address
// another renderer.
void RendererFrame::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message)
{
    if (!m_valid || targetProcess != PID_BROWSER || !message)
        return;
    sendToBrowser("msg", m_browserId, m_id, {{QStringLiteral("m"), ValueCodec::encodeMessage(message)}});
}
