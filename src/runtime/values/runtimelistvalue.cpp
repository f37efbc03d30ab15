/*
 * Implements a list as a vector of counted CefValue objects in which no slot is ever a null
 * pointer. SetSize() fills new slots and SetValue() refuses null, which lets the getters check the
 * index alone before they use a slot. The typed setters wrap their argument in a new value and
 * rely on SetValue() for checks and growth.
 */
#include "runtimelistvalue.h"

// Longest list a caller may ask for; larger sizes are refused, not allocated.
static constexpr std::size_t MaxListSize = 1u << 24;

CefRefPtr<CefListValue> CefListValue::Create()
{
    return new RuntimeListValue();
}

bool RuntimeListValue::SetSize(std::size_t size)
{
    if (size > MaxListSize)
        return false;
    const std::size_t old = m_values.size();
    m_values.resize(size);
    // resize() adds null pointers, so each new slot gets a null-typed value; when shrinking, the
    // loop does not run.
    for (std::size_t i = old; i < size; ++i)
        m_values[i] = CefValue::Create();
    return true;
}

cef_value_type_t RuntimeListValue::GetType(std::size_t index)
{
    return index < m_values.size() ? m_values[index]->GetType() : VTYPE_INVALID;
}

CefRefPtr<CefValue> RuntimeListValue::GetValue(std::size_t index)
{
    return index < m_values.size() ? m_values[index] : nullptr;
}

bool RuntimeListValue::GetBool(std::size_t index)
{
    // The bounds check must come first, since it guards the access after it.
    return index < m_values.size() && m_values[index]->GetBool();
}

int RuntimeListValue::GetInt(std::size_t index)
{
    return index < m_values.size() ? m_values[index]->GetInt() : 0;
}

double RuntimeListValue::GetDouble(std::size_t index)
{
    return index < m_values.size() ? m_values[index]->GetDouble() : 0.0;
}

CefString RuntimeListValue::GetString(std::size_t index)
{
    return index < m_values.size() ? m_values[index]->GetString() : CefString();
}

bool RuntimeListValue::SetValue(std::size_t index, CefRefPtr<CefValue> value)
{
    // The highest index allowed is MaxListSize - 1, so the SetSize() call below stays within its
    // limit and cannot fail.
    if (!value || index >= MaxListSize)
        return false;
    if (value->GetType() == VTYPE_LIST && value->GetList().get() == this)
        return false;
    // With 2 values, setting index 4 grows the list to 5; slots 2 to 4 become null, and then slot
    // 4 takes the value.
    if (index >= m_values.size())
        SetSize(index + 1);
    m_values[index] = value;
    return true;
}

bool RuntimeListValue::SetNull(std::size_t index)
{
    return SetValue(index, CefValue::Create());
}

bool RuntimeListValue::SetBool(std::size_t index, bool value)
{
    auto v = CefValue::Create();
    v->SetBool(value);
    return SetValue(index, v);
}

bool RuntimeListValue::SetInt(std::size_t index, int value)
{
    auto v = CefValue::Create();
    v->SetInt(value);
    return SetValue(index, v);
}

bool RuntimeListValue::SetDouble(std::size_t index, double value)
{
    auto v = CefValue::Create();
    v->SetDouble(value);
    return SetValue(index, v);
}

bool RuntimeListValue::SetString(std::size_t index, const CefString &value)
{
    auto v = CefValue::Create();
    v->SetString(value);
    return SetValue(index, v);
}
