#include "runtimeprocessmessage.h"

// A message needs a name; an empty one gives none.
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString &name)
{
    if (name.empty())
        return nullptr;
    return new RuntimeProcessMessage(name, CefListValue::Create());
}
