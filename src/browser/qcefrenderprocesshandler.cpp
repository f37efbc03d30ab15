/*
 * Keeps one QCefRenderClient for each frame identifier, from the creation of the frame's script
 * context to its release, and tells the browser process when focus changes between editable and
 * other nodes.
 */
#include "qcefrenderprocesshandler.h"

#include "qcefrenderapp.h"
#include "qcefrenderclient.h"

QCefRenderProcessHandler::QCefRenderProcessHandler() = default;

QCefRenderProcessHandler::~QCefRenderProcessHandler() = default;

void QCefRenderProcessHandler::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                CefRefPtr<CefV8Context> context)
{
    if (!frame)
        return;
    const int64 id = frame->GetIdentifier();
    if (m_clients.contains(id))
        return;
    CefRefPtr<QCefRenderClient> client = new QCefRenderClient(QCefRenderApp::instance());
    client->onContextCreated(browser, frame, context);
    // Stored under the identifier by which OnContextReleased finds it again; the table's reference
    // keeps the client alive meanwhile.
    m_clients.insert(id, client);
}

void QCefRenderProcessHandler::OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                 CefRefPtr<CefV8Context>)
{
    if (!frame)
        return;
    m_clients.remove(frame->GetIdentifier());
}

void QCefRenderProcessHandler::OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefDOMNode> node)
{
    // Without a node nothing is sent and the last state stays.
    if (!frame || !node)
        return;
    const bool editable = node->IsEditable();
    // Only changes are sent, and the state is shared by the frames: focus on a link, a text field,
    // a second field and a link again sends true, then false.
    if (editable == m_lastEditable)
        return;
    m_lastEditable = editable;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("CefViewClientRender.FocusedNodeChanged");
    message->GetArgumentList()->SetBool(0, editable);
    frame->SendProcessMessage(PID_BROWSER, message);
}
