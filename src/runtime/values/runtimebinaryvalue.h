/*
 * Keeps its bytes in a const array set at construction, and bytesOf() reads any binary value into
 * a byte array, whatever class implements it.
 */
#pragma once
// An immutable block of bytes.

#include "cef_values.h"

#include <QByteArray>

class RuntimeBinaryValue : public CefBinaryValue
{
public:
    explicit RuntimeBinaryValue(const QByteArray &bytes) : m_bytes(bytes) {}

    bool IsValid() override { return true; }
    std::size_t GetSize() override { return static_cast<std::size_t>(m_bytes.size()); }
    std::size_t GetData(void *buffer, std::size_t bufferSize, std::size_t dataOffset) override;

    // The reference points into this object and ends with it.
    const QByteArray &bytes() const { return m_bytes; }

    // All bytes of any binary value.
    static QByteArray bytesOf(CefRefPtr<CefBinaryValue> value);

private:
    const QByteArray m_bytes;

    IMPLEMENT_REFCOUNTING(RuntimeBinaryValue);
};
