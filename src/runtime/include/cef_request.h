/*
 * Interfaces through which client code inspects and shapes HTTP-style traffic. A request may carry
 * a body, which is a list of elements holding the data. The response is the read side of the
 * exchange, and a filter implemented by the client receives its body in chunks. The callback lets
 * the holder continue or cancel a pending step.
 */
#pragma once
// Requests, their bodies, responses, response filters and the plain callback.

#include "cef_base.h"

class CefPostData;
class CefPostDataElement;

class CefRequest : public virtual CefBaseRefCounted
{
public:
    using HeaderMap = CefStringMultimap;

    static CefRefPtr<CefRequest> Create();

    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString &url) = 0;
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString &method) = 0;
    virtual CefRefPtr<CefPostData> GetPostData() = 0;
    virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
    virtual void GetHeaderMap(HeaderMap &headerMap) = 0;
    // The map is a multimap, so one header name may occur several times; GetHeaderByName returns a
    // single string and cannot show such repeats.
    virtual void SetHeaderMap(const HeaderMap &headerMap) = 0;
    virtual CefString GetHeaderByName(const CefString &name) = 0;
    virtual void SetHeaderByName(const CefString &name, const CefString &value, bool overwrite) = 0;
    virtual cef_resource_type_t GetResourceType() = 0;
    virtual cef_transition_type_t GetTransitionType() = 0;
    // Unique per request within this run.
    virtual uint64_t GetIdentifier() = 0;
};

class CefPostData : public virtual CefBaseRefCounted
{
public:
    using ElementVector = std::vector<CefRefPtr<CefPostDataElement>>;

    static CefRefPtr<CefPostData> Create();

    virtual bool IsReadOnly() = 0;
    virtual std::size_t GetElementCount() = 0;
    virtual void GetElements(ElementVector &elements) = 0;
    virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
    // There is no call to remove one element: to replace one, fetch the list with GetElements,
    // clear it here, then add the wanted elements back.
    virtual void RemoveElements() = 0;
};

enum cef_postdataelement_type_t {
    PDE_TYPE_EMPTY = 0,
    PDE_TYPE_BYTES,
    // The element class has neither a setter nor a path getter for this kind, so switches on
    // GetType need a branch for it.
    PDE_TYPE_FILE,
};

class CefPostDataElement : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefPostDataElement> Create();

    virtual bool IsReadOnly() = 0;
    virtual void SetToEmpty() = 0;
    virtual void SetToBytes(std::size_t size, const void *bytes) = 0;
    virtual cef_postdataelement_type_t GetType() = 0;
    virtual std::size_t GetBytesCount() = 0;
    // The caller supplies the buffer and passes its capacity as size; GetBytesCount tells how much
    // room the whole element needs.
    virtual std::size_t GetBytes(std::size_t size, void *bytes) = 0;
};

class CefResponse : public virtual CefBaseRefCounted
{
public:
    using HeaderMap = CefStringMultimap;

    virtual bool IsReadOnly() = 0;
    virtual cef_errorcode_t GetError() = 0;
    virtual int GetStatus() = 0;
    virtual CefString GetStatusText() = 0;
    virtual CefString GetMimeType() = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetHeaderByName(const CefString &name) = 0;
    virtual void GetHeaderMap(HeaderMap &headerMap) = 0;
};

enum cef_response_filter_status_t {
    RESPONSE_FILTER_NEED_MORE_DATA,
    RESPONSE_FILTER_DONE,
    RESPONSE_FILTER_ERROR,
};

// Sees the body of one response, chunk by chunk, on the runtime's IO thread.
// The runtime releases the filter when the response has ended.
class CefResponseFilter : public virtual CefBaseRefCounted
{
public:
    using FilterStatus = cef_response_filter_status_t;

    virtual bool InitFilter() = 0;
    // Both counts are references the implementation must set. A pass-through filter given 10 input
    // bytes and room for 4 copies 4 and sets both to 4, leaving 6 unread.
    virtual FilterStatus Filter(void *dataIn, std::size_t dataInSize, std::size_t &dataInRead,
                                void *dataOut, std::size_t dataOutSize,
                                std::size_t &dataOutWritten) = 0;
};

class CefCallback : public virtual CefBaseRefCounted
{
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};
