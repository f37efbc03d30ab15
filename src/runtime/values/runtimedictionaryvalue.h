#pragma once
// String keys to values, kept sorted by key. Values are held by reference.

#include "cef_values.h"

#include <map>

class RuntimeDictionaryValue : public CefDictionaryValue
{
public:
    bool IsValid() override { return true; }
    std::size_t GetSize() override { return m_values.size(); }
    bool HasKey(const CefString &key) override { return m_values.count(key) > 0; }
    bool GetKeys(KeyList &keys) override;
    bool Remove(const CefString &key) override { return m_values.erase(key) > 0; }
    cef_value_type_t GetType(const CefString &key) override;
    CefRefPtr<CefValue> GetValue(const CefString &key) override;
    // Refuses null and a value holding this dictionary itself.
    bool SetValue(const CefString &key, CefRefPtr<CefValue> value) override;
    bool SetNull(const CefString &key) override;
    bool SetBool(const CefString &key, bool value) override;
    bool SetInt(const CefString &key, int value) override;
    bool SetDouble(const CefString &key, double value) override;
    bool SetString(const CefString &key, const CefString &value) override;

private:
    std::map<CefString, CefRefPtr<CefValue>> m_values;

    IMPLEMENT_REFCOUNTING(RuntimeDictionaryValue);
};
