#pragma once
// The script context of one frame document, on the renderer side. It lives
// from the document's creation to its release (navigation, removal of the
// frame, closing of the browser); afterwards IsValid() is false.
//
// Properties set on the global object are collected here and applied to the
// page: at once when the page is waiting for the renderer (context creation,
// a function call), otherwise by a script the browser runs in that frame.
// Functions set on the global object (or returned to the page) are kept in a
// table and called back by their number.

#include "cef_browser.h"
#include "cef_v8.h"

#include <QJsonArray>

#include <map>

class RuntimeV8Value;

class RuntimeV8Context : public CefV8Context
{
public:
    RuntimeV8Context(qint64 id, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

    bool IsValid() override { return m_valid; }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_browser; }
    CefRefPtr<CefFrame> GetFrame() override { return m_frame; }
    CefRefPtr<CefV8Value> GetGlobal() override;
    bool IsSame(CefRefPtr<CefV8Context> that) override;

    qint64 id() const { return m_id; }
    // Ends the context: the global object forgets it and the function table
    // is emptied (handlers often hold their context).
    void invalidate();

    // Called by the global object; false when the context has ended.
    bool globalPropertySet(const CefString &key, CefRefPtr<CefV8Value> value,
                           cef_v8_propertyattribute_t attribute);
    bool hasPendingInstalls() const { return !m_installs.isEmpty(); }
    // The collected property settings, in the page script's form.
    QJsonArray takeInstalls();

    // The number under which the page calls this function back.
    int functionId(CefRefPtr<RuntimeV8Value> function);
    CefRefPtr<RuntimeV8Value> functionById(int id) const;

private:
    const qint64 m_id;
    bool m_valid = true;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    CefRefPtr<RuntimeV8Value> m_global;
    QJsonArray m_installs;
    std::map<int, CefRefPtr<RuntimeV8Value>> m_functions;
    int m_nextFunctionId = 1;

    IMPLEMENT_REFCOUNTING(RuntimeV8Context);
};
