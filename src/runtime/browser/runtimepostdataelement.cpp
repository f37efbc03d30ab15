/*
 * Keeps one body element as a type tag and a byte string that change together under one mutex; a
 * caller sizes its buffer with GetBytesCount and then copies with GetBytes.
 */
#include "runtimepostdataelement.h"

#include <algorithm>
#include <cstring>

CefRefPtr<CefPostDataElement> CefPostDataElement::Create()
{
    return new RuntimePostDataElement;
}

bool RuntimePostDataElement::IsReadOnly()
{
    return false;
}

void RuntimePostDataElement::SetToEmpty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = PDE_TYPE_EMPTY;
    m_bytes.clear();
}

void RuntimePostDataElement::SetToBytes(std::size_t size, const void *bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = PDE_TYPE_BYTES;
    // Null or zero-length input still leaves the type as bytes, with nothing in it.
    if (bytes && size)
        m_bytes.assign(static_cast<const char *>(bytes), size);
    else
        m_bytes.clear();
}

cef_postdataelement_type_t RuntimePostDataElement::GetType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

std::size_t RuntimePostDataElement::GetBytesCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size();
}

std::size_t RuntimePostDataElement::GetBytes(std::size_t size, void *bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t n = std::min(size, m_bytes.size());
    if (n && bytes)
        std::memcpy(bytes, m_bytes.data(), n);
    // With 10 bytes held, size 4 copies and returns 4, size 20 returns 10, and a null buffer
    // returns 0.
    return bytes ? n : 0;
}
