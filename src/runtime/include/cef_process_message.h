#pragma once
// Named messages between the renderer side and the browser side.

#include "cef_values.h"

class CefProcessMessage : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString &name);

    virtual bool IsValid() = 0;
    virtual CefString GetName() = 0;
    virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
