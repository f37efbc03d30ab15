/*
 * Converts text and header lists between the runtime's UTF-8 CefString and Qt's UTF-16 QString and
 * raw QByteArray, with nothing stored between calls.
 */
#include "runtimeconvert.h"

CefString::CefString(const std::u16string &utf16)
    : m_utf8(QString::fromUtf16(utf16.data(), int(utf16.size())).toStdString())
{
}

std::u16string CefString::ToString16() const
{
    return QString::fromStdString(m_utf8).toStdU16String();
}

QString toQString(const CefString &text)
{
    return QString::fromStdString(text.utf8());
}

CefString toCefString(const QString &text)
{
    return CefString(text.toStdString());
}

// The bytes are taken as they are; nothing checks that they are valid UTF-8.
CefString toCefString(const QByteArray &utf8)
{
    return CefString(utf8.toStdString());
}

CefStringMultimap toCefHeaderMap(const RuntimeHeaderList &headers)
{
    // A multimap keeps a header name that occurs twice as two entries instead of overwriting the
    // first.
    CefStringMultimap map;
    for (const auto &pair : headers)
        map.emplace(toCefString(pair.first), toCefString(pair.second));
    return map;
}

RuntimeHeaderList toHeaderList(const CefStringMultimap &headers)
{
    RuntimeHeaderList list;
    for (const auto &pair : headers)
        list.append({QByteArray::fromStdString(pair.first.utf8()),
                     QByteArray::fromStdString(pair.second.utf8())});
    return list;
}
