#pragma once
// The profile's cookies.

#include "cef_base.h"

struct CefCookie
{
    CefString name;
    CefString value;
    CefString domain; // a leading "." for a domain cookie, else the host
    CefString path;
    bool secure = false;
    bool httponly = false;
    bool has_expires = false;
    int64 expires = 0; // milliseconds since the epoch (UTC), when has_expires
};

class CefCookieVisitor : public virtual CefBaseRefCounted
{
public:
    // One cookie of count (0-based) of total. Return false to stop visiting.
    // deleteCookie is not honoured.
    virtual bool Visit(const CefCookie &cookie, int count, int total, bool &deleteCookie) = 0;
};

class CefCompletionCallback : public virtual CefBaseRefCounted
{
public:
    virtual void OnComplete() = 0;
};

class CefCookieManager : public virtual CefBaseRefCounted
{
public:
    // The manager of the runtime's profile; none before CefInitialize or
    // after CefShutdown. callback, when given, runs at once.
    static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

    // Visits the cookies that a request to url carries now, in the order of
    // its "Cookie" line (longer paths first, then older first); HttpOnly ones
    // only with includeHttpOnly. Unlike a store that answers later, the
    // visitor runs on the calling thread, any thread, before this returns:
    // a resource handler on the IO thread can read what the cookie store
    // will put on the wire. False when url is no http(s) address or no
    // visitor is given; a visitor that is never called means no cookie.
    //
    // The copy it reads follows the store's change reports: a cookie the
    // network set a moment ago may not be in it yet.
    virtual bool VisitUrlCookies(const CefString &url, bool includeHttpOnly,
                                 CefRefPtr<CefCookieVisitor> visitor) = 0;
};
