/*
 * Holds the fields of a request behind one mutex, so that the thread that fills it and the thread
 * a handler runs on can share it. Once setReadOnly(true) has run, the setters of the CefRequest
 * interface return without a change or an error, while the resource and transition type can still
 * be set. Strings and headers are handed out as copies, the body as a shared reference.
 */
#include "runtimerequest.h"

#include "runtimepostdataelement.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>

namespace {
// Atomic, so requests created on different threads get different numbers; the first one gets 1.
std::atomic<uint64_t> g_nextRequestId{1};

// Compares without regard to case, so "Content-Type" and "content-type" name the same header.
bool sameName(const CefString &a, const CefString &b)
{
    return QByteArray::fromStdString(a.utf8()).toLower() == QByteArray::fromStdString(b.utf8()).toLower();
}
} // namespace

CefRefPtr<CefRequest> CefRequest::Create()
{
    return new RuntimeRequest;
}

RuntimeRequest::RuntimeRequest()
    : m_identifier(g_nextRequestId++)
{
}

bool RuntimeRequest::IsReadOnly()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readOnly;
}

void RuntimeRequest::setReadOnly(bool readOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readOnly = readOnly;
}

CefString RuntimeRequest::GetURL()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}

void RuntimeRequest::SetURL(const CefString &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_readOnly)
        m_url = url.utf8();
}

CefString RuntimeRequest::GetMethod()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_method;
}

void RuntimeRequest::SetMethod(const CefString &method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored in upper case ("post" becomes "POST"), which the comparison with "GET" in SetPostData
    // relies on. An empty method keeps the old one.
    if (!m_readOnly && !method.empty())
        m_method = QByteArray::fromStdString(method.utf8()).toUpper().toStdString();
}

CefRefPtr<CefPostData> RuntimeRequest::GetPostData()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_postData;
}

void RuntimeRequest::SetPostData(CefRefPtr<CefPostData> postData)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readOnly)
        return;
    m_postData = postData;
    // A request with a body and no explicit method is a POST.
    if (postData && m_method == "GET")
        m_method = "POST";
}

void RuntimeRequest::GetHeaderMap(HeaderMap &headerMap)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    headerMap = m_headers;
}

void RuntimeRequest::SetHeaderMap(const HeaderMap &headerMap)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_readOnly)
        m_headers = headerMap;
}

CefString RuntimeRequest::GetHeaderByName(const CefString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &pair : m_headers) {
        if (sameName(pair.first, name))
            return pair.second;
    }
    return CefString();
}

void RuntimeRequest::SetHeaderByName(const CefString &name, const CefString &value, bool overwrite)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readOnly || name.empty())
        return;
    auto it = std::find_if(m_headers.begin(), m_headers.end(),
                           [&](const auto &pair) { return sameName(pair.first, name); });
    if (it != m_headers.end()) {
        // Without overwrite, a value already there under any spelling wins.
        if (!overwrite)
            return;
        // The map can hold a name several times and in several spellings, so all of them go before
        // the new value is added: "Accept" and "accept" both make way for one entry.
        for (auto e = m_headers.begin(); e != m_headers.end();) {
            if (sameName(e->first, name))
                e = m_headers.erase(e);
            else
                ++e;
        }
    }
    m_headers.emplace(name, value);
}

cef_resource_type_t RuntimeRequest::GetResourceType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resourceType;
}

void RuntimeRequest::setResourceType(cef_resource_type_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resourceType = type;
}

cef_transition_type_t RuntimeRequest::GetTransitionType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transitionType;
}

void RuntimeRequest::setTransitionType(cef_transition_type_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transitionType = type;
}

uint64_t RuntimeRequest::GetIdentifier()
{
    // Needs no lock: the number is set in the constructor and not changed here afterwards.
    return m_identifier;
}

std::string RuntimeRequest::bodyBytes()
{
    // Fetched through the getter, which locks for itself; holding m_mutex here as well would lock
    // it twice.
    CefRefPtr<CefPostData> postData = GetPostData();
    std::string body;
    if (!postData)
        return body;
    CefPostData::ElementVector elements;
    postData->GetElements(elements);
    for (const auto &element : elements) {
        if (!element || element->GetType() != PDE_TYPE_BYTES)
            continue;
        const std::size_t size = element->GetBytesCount();
        // The string grows by the announced size and is then cut to what was really copied: with 5
        // bytes so far, 10 announced and 8 delivered, it goes to 15 and back to 13.
        const std::size_t start = body.size();
        body.resize(start + size);
        body.resize(start + element->GetBytes(size, &body[start]));
    }
    return body;
}
