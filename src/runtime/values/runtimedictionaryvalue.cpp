/*
 * Implements a dictionary as a sorted map from key to a counted CefValue. The typed setters wrap
 * their argument in a new CefValue and go through SetValue(), which holds the checks for all of
 * them.
 */
#include "runtimedictionaryvalue.h"

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create()
{
    return new RuntimeDictionaryValue();
}

bool RuntimeDictionaryValue::GetKeys(KeyList &keys)
{
    keys.clear();
    keys.reserve(m_values.size());
    // Keys come out in the map's order, not in the order they were set.
    for (const auto &entry : m_values)
        keys.push_back(entry.first);
    return true;
}

cef_value_type_t RuntimeDictionaryValue::GetType(const CefString &key)
{
    const auto it = m_values.find(key);
    // VTYPE_INVALID means the key is absent; a key set to null reports VTYPE_NULL.
    return it == m_values.end() ? VTYPE_INVALID : it->second->GetType();
}

CefRefPtr<CefValue> RuntimeDictionaryValue::GetValue(const CefString &key)
{
    const auto it = m_values.find(key);
    // Gives the stored object itself, so changing it changes the entry.
    return it == m_values.end() ? nullptr : it->second;
}

bool RuntimeDictionaryValue::SetValue(const CefString &key, CefRefPtr<CefValue> value)
{
    if (!value)
        return false;
    if (value->GetType() == VTYPE_DICTIONARY && value->GetDictionary().get() == this)
        return false;
    m_values[key] = value;
    return true;
}

bool RuntimeDictionaryValue::SetNull(const CefString &key)
{
    return SetValue(key, CefValue::Create());
}

bool RuntimeDictionaryValue::SetBool(const CefString &key, bool value)
{
    // A new value replaces the entry, so one obtained earlier from GetValue() keeps its old
    // content.
    auto v = CefValue::Create();
    v->SetBool(value);
    return SetValue(key, v);
}

bool RuntimeDictionaryValue::SetInt(const CefString &key, int value)
{
    auto v = CefValue::Create();
    v->SetInt(value);
    return SetValue(key, v);
}

bool RuntimeDictionaryValue::SetDouble(const CefString &key, double value)
{
    auto v = CefValue::Create();
    v->SetDouble(value);
    return SetValue(key, v);
}

bool RuntimeDictionaryValue::SetString(const CefString &key, const CefString &value)
{
    auto v = CefValue::Create();
    v->SetString(value);
    return SetValue(key, v);
}
