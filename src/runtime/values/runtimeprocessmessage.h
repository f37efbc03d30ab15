#pragma once
// A named message with an argument list, sent between the renderer side and
// the browser side.

#include "cef_process_message.h"

class RuntimeProcessMessage : public CefProcessMessage
{
public:
    RuntimeProcessMessage(const CefString &name, CefRefPtr<CefListValue> arguments)
        : m_name(name), m_arguments(arguments) {}

    bool IsValid() override { return true; }
    CefString GetName() override { return m_name; }
    CefRefPtr<CefListValue> GetArgumentList() override { return m_arguments; }

private:
    const CefString m_name;
    const CefRefPtr<CefListValue> m_arguments;

    IMPLEMENT_REFCOUNTING(RuntimeProcessMessage);
};
