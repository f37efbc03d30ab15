/*
 * Implements a value as a type tag with one field for each type. Every setter clears all fields,
 * then sets the tag and its own field, so just the field named by the tag holds content. Getters
 * check the tag and answer a mismatch with false, 0, an empty string or null.
 */
#include "runtimevalue.h"

CefRefPtr<CefValue> CefValue::Create()
{
    return new RuntimeValue();
}

bool RuntimeValue::GetBool()
{
    return m_type == VTYPE_BOOL && m_bool;
}

// Numbers read across int and double (a double is truncated); other
// types read as 0.
int RuntimeValue::GetInt()
{
    if (m_type == VTYPE_INT)
        return m_int;
    // The open bounds admit each double whose whole part fits an int: 2147483647.9 gives
    // 2147483647 and -2147483648.5 gives -2147483648. NaN fails both comparisons and gives 0.
    if (m_type == VTYPE_DOUBLE && m_double > -2147483649.0 && m_double < 2147483648.0)
        return static_cast<int>(m_double);
    return 0;
}

double RuntimeValue::GetDouble()
{
    if (m_type == VTYPE_DOUBLE)
        return m_double;
    if (m_type == VTYPE_INT)
        return m_int;
    return 0.0;
}

CefString RuntimeValue::GetString()
{
    return m_type == VTYPE_STRING ? m_string : CefString();
}

CefRefPtr<CefBinaryValue> RuntimeValue::GetBinary()
{
    return m_type == VTYPE_BINARY ? m_binary : nullptr;
}

CefRefPtr<CefDictionaryValue> RuntimeValue::GetDictionary()
{
    return m_type == VTYPE_DICTIONARY ? m_dictionary : nullptr;
}

CefRefPtr<CefListValue> RuntimeValue::GetList()
{
    return m_type == VTYPE_LIST ? m_list : nullptr;
}

void RuntimeValue::clear()
{
    // Leaves the type tag alone, so a caller must set it afterwards.
    m_bool = false;
    m_int = 0;
    m_double = 0.0;
    m_string.clear();
    m_binary = nullptr;
    m_dictionary = nullptr;
    m_list = nullptr;
}

bool RuntimeValue::SetNull()
{
    clear();
    m_type = VTYPE_NULL;
    return true;
}

bool RuntimeValue::SetBool(bool value)
{
    clear();
    m_type = VTYPE_BOOL;
    m_bool = value;
    return true;
}

bool RuntimeValue::SetInt(int value)
{
    clear();
    m_type = VTYPE_INT;
    m_int = value;
    return true;
}

bool RuntimeValue::SetDouble(double value)
{
    clear();
    m_type = VTYPE_DOUBLE;
    m_double = value;
    return true;
}

bool RuntimeValue::SetString(const CefString &value)
{
    // Copied before clear(), which would empty the argument if it referred to this value's own
    // string.
    CefString copy = value;
    clear();
    m_type = VTYPE_STRING;
    m_string = std::move(copy);
    return true;
}

bool RuntimeValue::SetBinary(CefRefPtr<CefBinaryValue> value)
{
    // Null is refused before clear(), so a failed call leaves the old value in place.
    if (!value)
        return false;
    clear();
    m_type = VTYPE_BINARY;
    m_binary = value;
    return true;
}

bool RuntimeValue::SetDictionary(CefRefPtr<CefDictionaryValue> value)
{
    if (!value)
        return false;
    clear();
    m_type = VTYPE_DICTIONARY;
    m_dictionary = value;
    return true;
}

bool RuntimeValue::SetList(CefRefPtr<CefListValue> value)
{
    if (!value)
        return false;
    // The parameter holds its own reference, so a list already stored here survives being cleared
    // and set again.
    clear();
    m_type = VTYPE_LIST;
    m_list = value;
    return true;
}
