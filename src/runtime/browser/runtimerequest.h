#pragma once
// A request: address, method, body, headers, resource and transition type.
// Requests handed to IO-thread callbacks stay writable until the callback
// returns; headers set there go out with the request.

#include "cef_request.h"

#include <mutex>

class RuntimeRequest : public CefRequest
{
public:
    RuntimeRequest();

    bool IsReadOnly() override;
    CefString GetURL() override;
    void SetURL(const CefString &url) override;
    CefString GetMethod() override;
    void SetMethod(const CefString &method) override;
    CefRefPtr<CefPostData> GetPostData() override;
    void SetPostData(CefRefPtr<CefPostData> postData) override;
    void GetHeaderMap(HeaderMap &headerMap) override;
    void SetHeaderMap(const HeaderMap &headerMap) override;
    CefString GetHeaderByName(const CefString &name) override;
    void SetHeaderByName(const CefString &name, const CefString &value, bool overwrite) override;
    cef_resource_type_t GetResourceType() override;
    cef_transition_type_t GetTransitionType() override;
    uint64_t GetIdentifier() override;

    void setReadOnly(bool readOnly);
    void setResourceType(cef_resource_type_t type);
    void setTransitionType(cef_transition_type_t type);
    // The body's bytes, all elements in order (file elements are not read).
    std::string bodyBytes();

private:
    mutable std::mutex m_mutex;
    bool m_readOnly = false;
    std::string m_url;
    std::string m_method = "GET";
    CefRefPtr<CefPostData> m_postData;
    HeaderMap m_headers;
    cef_resource_type_t m_resourceType = RT_SUB_RESOURCE;
    cef_transition_type_t m_transitionType = TT_EXPLICIT;
    uint64_t m_identifier;

    IMPLEMENT_REFCOUNTING(RuntimeRequest);
};
