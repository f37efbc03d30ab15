/*
 * Stores what becomes known about a response piece by piece, while handlers read it from another
 * thread. Each getter and setter takes the same mutex for its one call, so a status and its text
 * change together, but two separate getter calls may see different states.
 */
#include "runtimeresponse.h"

#include <QByteArray>

cef_errorcode_t RuntimeResponse::GetError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

int RuntimeResponse::GetStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

CefString RuntimeResponse::GetStatusText()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusText;
}

CefString RuntimeResponse::GetMimeType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mimeType;
}

CefString RuntimeResponse::GetURL()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}

CefString RuntimeResponse::GetHeaderByName(const CefString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The wanted name is lowered once, before the loop; the first header that matches in map order
    // is returned, and an empty string when none does.
    const QByteArray wanted = QByteArray::fromStdString(name.utf8()).toLower();
    for (const auto &pair : m_headers) {
        if (QByteArray::fromStdString(pair.first.utf8()).toLower() == wanted)
            return pair.second;
    }
    return CefString();
}

void RuntimeResponse::GetHeaderMap(HeaderMap &headerMap)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    headerMap = m_headers;
}

void RuntimeResponse::setError(cef_errorcode_t error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = error;
}

void RuntimeResponse::setStatus(int status, const CefString &statusText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_statusText = statusText;
}

void RuntimeResponse::setMimeType(const CefString &mimeType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mimeType = mimeType;
}

void RuntimeResponse::setUrl(const CefString &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_url = url;
}

void RuntimeResponse::setHeaderMap(const HeaderMap &headers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the whole map, so headers added earlier with addHeader are gone.
    m_headers = headers;
}

void RuntimeResponse::addHeader(const CefString &name, const CefString &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adds without replacing, so a response can carry several Set-Cookie entries side by side.
    m_headers.emplace(name, value);
}
