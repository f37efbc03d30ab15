/*
 * Splits a response into two faces: the CefResponse getters that handlers call, and the lower-case
 * setters with which the runtime fills it in as reports come.
 */
#pragma once
// A response as far as it is known: status, status text, MIME type,
// address and headers.

#include "cef_request.h"

#include <mutex>

class RuntimeResponse : public CefResponse
{
public:
    // Tells handlers that they cannot change it; the setters below do not look at this.
    bool IsReadOnly() override { return true; }
    cef_errorcode_t GetError() override;
    int GetStatus() override;
    CefString GetStatusText() override;
    CefString GetMimeType() override;
    CefString GetURL() override;
    CefString GetHeaderByName(const CefString &name) override;
    void GetHeaderMap(HeaderMap &headerMap) override;

    void setError(cef_errorcode_t error);
    void setStatus(int status, const CefString &statusText);
    void setMimeType(const CefString &mimeType);
    void setUrl(const CefString &url);
    void setHeaderMap(const HeaderMap &headers);
    void addHeader(const CefString &name, const CefString &value);

private:
    std::mutex m_mutex;
    cef_errorcode_t m_error = ERR_NONE;
    // Stays 0 until setStatus is called, so 0 means that no status has been reported yet.
    int m_status = 0;
    CefString m_statusText;
    CefString m_mimeType;
    CefString m_url;
    HeaderMap m_headers;

    IMPLEMENT_REFCOUNTING(RuntimeResponse);
};
