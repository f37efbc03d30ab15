/*
 * Implements script values as one class whose kind, fixed at construction, decides which fields
 * count and how each getter answers. The CefV8Value::Create functions and the codec both build
 * values through the make functions or the constructor. Array elements sit in a vector and are
 * reached by index or by a key that reads as an index; other keys go to a list of properties in
 * the order of their first setting. On a context's global object, SetValue() also passes the
 * property on to the context.
 */
#include "runtimev8value.h"

#include "runtimev8context.h"

#include <cmath>

// Largest run of holes one SetValue may add to an array.
static constexpr std::size_t MaxArrayGap = 1u << 16;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined()
{
    return new RuntimeV8Value(RuntimeV8Value::Kind::Undefined);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull()
{
    return new RuntimeV8Value(RuntimeV8Value::Kind::Null);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value)
{
    return RuntimeV8Value::makeBool(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value)
{
    return RuntimeV8Value::makeNumber(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value)
{
    return RuntimeV8Value::makeNumber(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value)
{
    return RuntimeV8Value::makeNumber(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString &value)
{
    return RuntimeV8Value::makeString(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString &name, CefRefPtr<CefV8Handler> handler)
{
    // No function is made without a handler here; makeFunction() itself accepts null, which the
    // codec uses for functions that belong to the page.
    if (!handler)
        return nullptr;
    return RuntimeV8Value::makeFunction(name, handler);
}

CefRefPtr<RuntimeV8Value> RuntimeV8Value::makeBool(bool value)
{
    CefRefPtr<RuntimeV8Value> v = new RuntimeV8Value(Kind::Bool);
    v->m_bool = value;
    return v;
}

CefRefPtr<RuntimeV8Value> RuntimeV8Value::makeNumber(double value)
{
    CefRefPtr<RuntimeV8Value> v = new RuntimeV8Value(Kind::Number);
    v->m_number = value;
    return v;
}

CefRefPtr<RuntimeV8Value> RuntimeV8Value::makeString(const CefString &value)
{
    CefRefPtr<RuntimeV8Value> v = new RuntimeV8Value(Kind::String);
    v->m_string = value;
    return v;
}

CefRefPtr<RuntimeV8Value> RuntimeV8Value::makeArrayBuffer(const QByteArray &bytes)
{
    CefRefPtr<RuntimeV8Value> v = new RuntimeV8Value(Kind::ArrayBuffer);
    v->m_bytes = bytes;
    return v;
}

CefRefPtr<RuntimeV8Value> RuntimeV8Value::makeDate(double msSinceEpoch)
{
    CefRefPtr<RuntimeV8Value> v = new RuntimeV8Value(Kind::Date);
    // A date shares the number field, so number() and GetDoubleValue() give its time in
    // milliseconds; NaN stands for an invalid date.
    v->m_number = msSinceEpoch;
    return v;
}

CefRefPtr<RuntimeV8Value> RuntimeV8Value::makeFunction(const CefString &name, CefRefPtr<CefV8Handler> handler)
{
    CefRefPtr<RuntimeV8Value> v = new RuntimeV8Value(Kind::Function);
    v->m_string = name;
    v->m_handler = handler;
    return v;
}

// A script number is an int when it is a whole number in the signed 32-bit
// range and not negative zero, as the script engine counts it.
bool RuntimeV8Value::IsInt()
{
    return m_kind == Kind::Number && std::isfinite(m_number) && std::trunc(m_number) == m_number
        && m_number >= -2147483648.0 && m_number <= 2147483647.0
        && !(m_number == 0.0 && std::signbit(m_number));
}

bool RuntimeV8Value::IsUInt()
{
    // Same test as IsInt() with the range 0 to 4294967295: 5 passes both, 3000000000 only this
    // one, -1 only IsInt(), and negative zero neither.
    return m_kind == Kind::Number && std::isfinite(m_number) && std::trunc(m_number) == m_number
        && m_number >= 0.0 && m_number <= 4294967295.0 && !std::signbit(m_number);
}

bool RuntimeV8Value::IsObject()
{
    // Arrays, functions, dates and array buffers count as objects too, so they accept named
    // properties in SetValue().
    switch (m_kind) {
    case Kind::Object:
    case Kind::Array:
    case Kind::Function:
    case Kind::Date:
    case Kind::ArrayBuffer:
        return true;
    default:
        return false;
    }
}

// The script engine's ToUint32: whole part modulo 2^32; NaN and infinities
// give 0.
static uint32_t toUint32(double value)
{
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the sign of its first operand, so a negative result is moved up by 2^32. For
    // example -1.5 becomes -1 and then 4294967295, while 4294967297 becomes 1. Without that step
    // the cast below would get a negative double, which is undefined.
    double m = std::fmod(std::trunc(value), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

int32_t RuntimeV8Value::GetIntValue()
{
    if (m_kind == Kind::Bool)
        return m_bool ? 1 : 0;
    if (m_kind != Kind::Number)
        return 0;
    // Reads the 32 bits as signed: 4294967295 gives -1 and 3000000000 gives -1294967296. Numbers
    // outside the int range therefore wrap and are not clamped.
    return static_cast<int32_t>(toUint32(m_number));
}

uint32_t RuntimeV8Value::GetUIntValue()
{
    if (m_kind == Kind::Bool)
        return m_bool ? 1 : 0;
    if (m_kind != Kind::Number)
        return 0;
    return toUint32(m_number);
}

double RuntimeV8Value::GetDoubleValue()
{
    if (m_kind == Kind::Number || m_kind == Kind::Date)
        return m_number;
    if (m_kind == Kind::Bool)
        return m_bool ? 1.0 : 0.0;
    return 0.0;
}

bool RuntimeV8Value::arrayIndexOf(const CefString &key, std::size_t *index)
{
    const std::string &text = key.utf8();
    // Only the plain decimal form is an index: "0" and "12" are, while "", "01" and "-1" stay
    // property names. Nine digits at most keep the result at or below 999999999, so it fits an int
    // when GetValue() casts it.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return false;
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // For "12" this gives 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12.
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    *index = n;
    return true;
}

RuntimeV8Value::Property *RuntimeV8Value::find(const CefString &key)
{
    for (auto &p : m_properties) {
        if (p.key == key)
            return &p;
    }
    return nullptr;
}

bool RuntimeV8Value::GetKeys(std::vector<CefString> &keys)
{
    keys.clear();
    if (!IsObject())
        return false;
    // Indexes come first in rising order, then the enumerable properties in the order they were
    // added.
    for (std::size_t i = 0; i < m_elements.size(); ++i)
        keys.push_back(std::to_string(i));
    for (const auto &p : m_properties) {
        if (!(p.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
            keys.push_back(p.key);
    }
    return true;
}

bool RuntimeV8Value::HasValue(const CefString &key)
{
    std::size_t index = 0;
    if (m_kind == Kind::Array && arrayIndexOf(key, &index))
        return index < m_elements.size();
    return IsObject() && find(key) != nullptr;
}

CefRefPtr<CefV8Value> RuntimeV8Value::GetValue(const CefString &key)
{
    std::size_t index = 0;
    if (m_kind == Kind::Array && arrayIndexOf(key, &index))
        return GetValue(static_cast<int>(index));
    if (!IsObject())
        return nullptr;
    if (Property *p = find(key))
        return p->value;
    // A missing key on an object reads as undefined, as in script; null is returned only when this
    // value is no object at all.
    return CefV8Value::CreateUndefined();
}

CefRefPtr<CefV8Value> RuntimeV8Value::GetValue(int index)
{
    if (m_kind != Kind::Array || index < 0)
        return nullptr;
    // Reading past the end gives undefined, but a negative index or a value that is no array gives
    // null.
    if (static_cast<std::size_t>(index) >= m_elements.size())
        return CefV8Value::CreateUndefined();
    return m_elements[static_cast<std::size_t>(index)];
}

bool RuntimeV8Value::SetValue(const CefString &key, CefRefPtr<CefV8Value> value,
                              cef_v8_propertyattribute_t attribute)
{
    // A value may not contain itself directly, and the global object of an ended context takes
    // nothing more.
    if (!IsObject() || !value || value.get() == this || m_globalEnded)
        return false;
    std::size_t index = 0;
    if (m_kind == Kind::Array && arrayIndexOf(key, &index)) {
        if (index >= m_elements.size()) {
            // Limits the padding one call can cause. With 3 elements, index 5 leaves a gap of 2:
            // undefined goes to 3 and 4, and the value to 5. Index equal to the length has gap 0
            // and simply appends.
            if (index - m_elements.size() > MaxArrayGap)
                return false;
            while (m_elements.size() < index)
                m_elements.push_back(CefV8Value::CreateUndefined());
            m_elements.push_back(value);
        } else {
            m_elements[index] = value;
        }
        return true;
    }
    if (Property *p = find(key)) {
        // A read-only property keeps its value and its attributes; otherwise both are replaced.
        if (p->attribute & V8_PROPERTY_ATTRIBUTE_READONLY)
            return false;
        p->value = value;
        p->attribute = attribute;
    } else {
        m_properties.push_back({key, value, attribute});
    }
    // Comes last, so refused sets never reach the context.
    if (m_globalOf && !m_globalOf->globalPropertySet(key, value, attribute))
        return false;
    return true;
}

int RuntimeV8Value::GetArrayLength()
{
    return m_kind == Kind::Array ? static_cast<int>(m_elements.size()) : 0;
}
