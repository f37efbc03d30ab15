#pragma once
// One element of a request body. Only bytes are supported; file elements
// cannot be made through this interface.

#include "cef_request.h"

#include <mutex>

class RuntimePostDataElement : public CefPostDataElement
{
public:
    bool IsReadOnly() override;
    void SetToEmpty() override;
    void SetToBytes(std::size_t size, const void *bytes) override;
    cef_postdataelement_type_t GetType() override;
    std::size_t GetBytesCount() override;
    std::size_t GetBytes(std::size_t size, void *bytes) override;

private:
    std::mutex m_mutex;
    cef_postdataelement_type_t m_type = PDE_TYPE_EMPTY;
    std::string m_bytes;

    IMPLEMENT_REFCOUNTING(RuntimePostDataElement);
};
