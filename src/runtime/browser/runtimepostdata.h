/*
 * A reference-counted body that holds its elements by reference, with a read-only flag and a mutex
 * beside them; a new one is writable and empty.
 */
#pragma once
// The body of a request as a list of elements.

#include "cef_request.h"

#include <mutex>

class RuntimePostData : public CefPostData
{
public:
    bool IsReadOnly() override;
    std::size_t GetElementCount() override;
    void GetElements(ElementVector &elements) override;
    bool AddElement(CefRefPtr<CefPostDataElement> element) override;
    void RemoveElements() override;

    void setReadOnly(bool readOnly);

private:
    std::mutex m_mutex;
    bool m_readOnly = false;
    ElementVector m_elements;

    IMPLEMENT_REFCOUNTING(RuntimePostData);
};
