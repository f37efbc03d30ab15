/*
 * Checks a page's call of the result function and passes its arguments to the client while one is
 * attached.
 */
#include "qcefv8handler.h"

#include "qcefrenderclient.h"

QCefV8Handler::QCefV8Handler(QCefRenderClient *client)
    : m_client(client)
{
}

bool QCefV8Handler::Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &arguments,
                            CefRefPtr<CefV8Value> &retval, CefString &exception)
{
    if (name == CefString(ReportFunction)) {
        if (arguments.size() == 2) {
            // The id must be a number; the value may be of whatever type the page returns.
            if (arguments[0] && arguments[0]->IsDouble()) {
                if (m_client)
                    m_client->sendJavaScriptResult(arguments);
            } else {
                exception = "Invalid argument; argument 1 must be a double";
            }
        } else {
            exception = "Invalid argument; expecting 2 argument";
        }
    }
    // True means the call was handled; a text set in exception is then thrown in the page, so a
    // wrong call shows up there.
    retval = CefV8Value::CreateUndefined();
    return true;
}
