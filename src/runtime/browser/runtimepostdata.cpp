/*
 * Keeps the elements of a request body in order behind a mutex, with a read-only flag that blocks
 * changes to the list.
 */
#include "runtimepostdata.h"

CefRefPtr<CefPostData> CefPostData::Create()
{
    return new RuntimePostData;
}

bool RuntimePostData::IsReadOnly()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readOnly;
}

void RuntimePostData::setReadOnly(bool readOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readOnly = readOnly;
}

std::size_t RuntimePostData::GetElementCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_elements.size();
}

void RuntimePostData::GetElements(ElementVector &elements)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies the list, not the elements: the caller may alter its vector freely, but shares the
    // element objects.
    elements = m_elements;
}

bool RuntimePostData::AddElement(CefRefPtr<CefPostDataElement> element)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readOnly || !element)
        return false;
    for (const auto &existing : m_elements) {
        // Compares references, so the same object is refused twice while two elements with equal
        // content are both accepted.
        if (existing == element)
            return false;
    }
    m_elements.push_back(element);
    return true;
}

// Does nothing when read-only, and gives the caller no sign of it.
void RuntimePostData::RemoveElements()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_readOnly)
        m_elements.clear();
}
