// src/runtime/values: used on both sides of the process boundary: the value
// types and the codec in which they travel between the browser process and
// the renderer sub-process.

#include "runtimebinaryvalue.h"

#include <algorithm>
#include <cstring>
#include <limits>

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void *data, std::size_t size)
{
    if (!data && size > 0)
        return nullptr;
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    return new RuntimeBinaryValue(size ? QByteArray(static_cast<const char *>(data), static_cast<int>(size))
                                       : QByteArray());
}

std::size_t RuntimeBinaryValue::GetData(void *buffer, std::size_t bufferSize, std::size_t dataOffset)
{
    const std::size_t size = GetSize();
    if (!buffer || dataOffset >= size)
        return 0;
    const std::size_t count = std::min(bufferSize, size - dataOffset);
    std::memcpy(buffer, m_bytes.constData() + dataOffset, count);
    return count;
}

QByteArray RuntimeBinaryValue::bytesOf(CefRefPtr<CefBinaryValue> value)
{
    if (!value)
        return QByteArray();
    if (auto *own = dynamic_cast<RuntimeBinaryValue *>(value.get()))
        return own->bytes();
    QByteArray bytes(static_cast<int>(value->GetSize()), Qt::Uninitialized);
    bytes.resize(static_cast<int>(value->GetData(bytes.data(), bytes.size(), 0)));
    return bytes;
}
