/*
 * Installs the result function in a frame's global object and forwards what the page passes to it
 * as a process message. The V8 function holds the handler, the handler calls
 * sendJavaScriptResult() on this client, and the message leaves through the stored frame.
 */
#include "qcefrenderclient.h"

#include "cefvalueconvert.h"
#include "qcefapp.h"
#include "qcefv8handler.h"

QCefRenderClient::QCefRenderClient(QCefApp *app)
    : m_app(app)
{
    if (m_app)
        m_app->addLiveObject(this);
}

QCefRenderClient::~QCefRenderClient()
{
    // The page's function may keep the handler alive longer than this client; without detach() its
    // plain pointer back would dangle.
    if (m_handler)
        m_handler->detach();
    if (m_app)
        m_app->removeLiveObject(this);
}

void QCefRenderClient::onContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefV8Context> context)
{
    m_browser = browser;
    m_frame = frame;
    m_handler = new QCefV8Handler(this);
    m_function = CefV8Value::CreateFunction(QCefV8Handler::ReportFunction, m_handler);
    if (!context)
        return;
    if (CefRefPtr<CefV8Value> global = context->GetGlobal())
        global->SetValue(QCefV8Handler::ReportFunction, m_function, V8_PROPERTY_ATTRIBUTE_NONE);
}

void QCefRenderClient::sendJavaScriptResult(const CefV8ValueList &arguments)
{
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("QCefRender.ReportJavaScriptResult");
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    // Positions are kept: entry 0 is the id, entry 1 the value.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        list->SetValue(i, cefValueFromV8(arguments[i]));
    if (m_browser && m_frame)
        m_frame->SendProcessMessage(PID_BROWSER, message);
}
