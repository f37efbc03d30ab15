#pragma once
// A typed value of the runtime: null, bool, int, double, string, binary,
// dictionary or list. Containers are held by reference, so a dictionary
// taken out with GetDictionary() and changed is changed inside this value.

#include "cef_values.h"

class RuntimeValue : public CefValue
{
public:
    RuntimeValue() = default;

    bool IsValid() override { return true; }
    cef_value_type_t GetType() override { return m_type; }
    bool GetBool() override;
    int GetInt() override;
    double GetDouble() override;
    CefString GetString() override;
    CefRefPtr<CefBinaryValue> GetBinary() override;
    CefRefPtr<CefDictionaryValue> GetDictionary() override;
    CefRefPtr<CefListValue> GetList() override;

    bool SetNull() override;
    bool SetBool(bool value) override;
    bool SetInt(int value) override;
    bool SetDouble(double value) override;
    bool SetString(const CefString &value) override;
    bool SetBinary(CefRefPtr<CefBinaryValue> value) override;
    bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
    bool SetList(CefRefPtr<CefListValue> value) override;

private:
    void clear();

    cef_value_type_t m_type = VTYPE_NULL;
    bool m_bool = false;
    int m_int = 0;
    double m_double = 0.0;
    CefString m_string;
    CefRefPtr<CefBinaryValue> m_binary;
    CefRefPtr<CefDictionaryValue> m_dictionary;
    CefRefPtr<CefListValue> m_list;

    IMPLEMENT_REFCOUNTING(RuntimeValue);
};
