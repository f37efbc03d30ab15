#pragma once
// An ordered list of values, held by reference. Setting past the end pads
// the list with nulls.

#include "cef_values.h"

#include <vector>

class RuntimeListValue : public CefListValue
{
public:
    bool IsValid() override { return true; }
    std::size_t GetSize() override { return m_values.size(); }
    bool SetSize(std::size_t size) override;
    cef_value_type_t GetType(std::size_t index) override;
    CefRefPtr<CefValue> GetValue(std::size_t index) override;
    bool GetBool(std::size_t index) override;
    int GetInt(std::size_t index) override;
    double GetDouble(std::size_t index) override;
    CefString GetString(std::size_t index) override;
    // Refuses null and a value holding this list itself.
    bool SetValue(std::size_t index, CefRefPtr<CefValue> value) override;
    bool SetNull(std::size_t index) override;
    bool SetBool(std::size_t index, bool value) override;
    bool SetInt(std::size_t index, int value) override;
    bool SetDouble(std::size_t index, double value) override;
    bool SetString(std::size_t index, const CefString &value) override;

private:
    std::vector<CefRefPtr<CefValue>> m_values;

    IMPLEMENT_REFCOUNTING(RuntimeListValue);
};
