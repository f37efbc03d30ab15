/*
 * Brings script values into Qt in two steps: cefValueFromV8 copies a V8 value into a CefValue
 * tree, and variantFromCefValue turns such a tree into QVariants. Both call themselves for the
 * members of lists and dictionaries. Only the first step limits the depth, which also ends the
 * walk through script objects that refer to themselves.
 */
#include "cefvalueconvert.h"

#include "cefconvert.h"

#include <QByteArray>
#include <QtGlobal>

CefRefPtr<CefValue> cefValueFromV8(CefRefPtr<CefV8Value> value, int maxDepth)
{
    CefRefPtr<CefValue> result = CefValue::Create();
    // A value at depth 0 is still converted, but its members become null: with maxDepth 1, an
    // array inside an array arrives with nulls in it.
    if (!value || maxDepth < 0 || value->IsNull() || value->IsUndefined()) {
        result->SetNull();
    } else if (value->IsBool()) {
        result->SetBool(value->GetBoolValue());
    } else if (value->IsInt()) {
        result->SetInt(value->GetIntValue());
    } else if (value->IsUInt() || value->IsDouble()) {
        // Unsigned numbers travel as double because CefValue has no unsigned type and its int ends
        // at 2147483647. Numbers that fit an int were taken by the branch before.
        result->SetDouble(value->GetDoubleValue());
    } else if (value->IsString()) {
        result->SetString(value->GetStringValue());
    } else if (value->IsArrayBuffer()) {
        // left as a fresh value with nothing set
    } else if (value->IsArray()) {
        // Arrays and array buffers are objects to V8 as well, so both have to be tested before
        // IsObject.
        CefRefPtr<CefListValue> list = CefListValue::Create();
        const int length = value->GetArrayLength();
        list->SetSize(static_cast<std::size_t>(length > 0 ? length : 0));
        for (int i = 0; i < length; ++i)
            list->SetValue(static_cast<std::size_t>(i), cefValueFromV8(value->GetValue(i), maxDepth - 1));
        result->SetList(list);
    } else if (value->IsObject()) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        std::vector<CefString> keys;
        if (value->GetKeys(keys)) {
            for (const CefString &key : keys)
                dictionary->SetValue(key, cefValueFromV8(value->GetValue(key), maxDepth - 1));
        }
        // When the keys can't be read, the result is an empty dictionary, not null.
        result->SetDictionary(dictionary);
    } else {
        result->SetNull();
    }
    return result;
}

QVariant variantFromCefValue(CefRefPtr<CefValue> value)
{
    if (!value) {
        qWarning("Invalid arguments");
        return QVariant();
    }
    const cef_value_type_t type = value->GetType();
    switch (type) {
    case VTYPE_BOOL:
        return QVariant(value->GetBool());
    case VTYPE_INT:
        return QVariant(value->GetInt());
    case VTYPE_DOUBLE:
        return QVariant(value->GetDouble());
    case VTYPE_STRING:
        return QVariant(qStringFromCef(value->GetString()));
    case VTYPE_BINARY: {
        QByteArray bytes;
        CefRefPtr<CefBinaryValue> binary = value->GetBinary();
        if (binary) {
            bytes.resize(static_cast<int>(binary->GetSize()));
            // GetData returns the number of bytes it copied; the second resize cuts the buffer to
            // that.
            if (!bytes.isEmpty())
                bytes.resize(static_cast<int>(binary->GetData(bytes.data(), static_cast<std::size_t>(bytes.size()), 0)));
        }
        return QVariant(bytes);
    }
    case VTYPE_DICTIONARY: {
        QVariantMap map;
        CefRefPtr<CefDictionaryValue> dictionary = value->GetDictionary();
        CefDictionaryValue::KeyList keys;
        if (!dictionary || !dictionary->GetKeys(keys)) {
            qWarning("Failed to get cef dictionary keys");
            return QVariant(map);
        }
        // QVariantMap sorts by key, so the order the script gave its properties in is lost.
        for (const CefString &key : keys)
            map.insert(qStringFromCef(key), variantFromCefValue(dictionary->GetValue(key)));
        return QVariant(map);
    }
    case VTYPE_LIST: {
        QVariantList list;
        CefRefPtr<CefListValue> values = value->GetList();
        const std::size_t size = values ? values->GetSize() : 0;
        for (std::size_t i = 0; i < size; ++i)
            list.append(variantFromCefValue(values->GetValue(i)));
        return QVariant(list);
    }
    case VTYPE_NULL:
    // Script null and undefined both end here as an invalid QVariant, so the receiver can't tell
    // them apart.
    case VTYPE_INVALID:
        return QVariant();
    }
    qWarning("Unsupported CefValueType conversion: %d", int(type));
    return QVariant();
}
