#pragma once
// CefCookieManager over the runtime's cookie mirror.

#include "cef_cookie.h"

class RuntimeCookieManager : public CefCookieManager
{
public:
    bool VisitUrlCookies(const CefString &url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) override;

private:
    IMPLEMENT_REFCOUNTING(RuntimeCookieManager);
};
