#pragma once
// A script value on the renderer side. Values that come from a page are
// copies taken when the page called in (objects, arrays, dates and
// functions with their own enumerable keys); changing such a copy does not
// change the page. Functions made with CefV8Value::CreateFunction carry
// their handler and become real page functions once they are set on a
// context's global object or handed back to the page as a call's result.

#include "cef_v8.h"

#include <QByteArray>

#include <utility>
#include <vector>

class RuntimeV8Context;

class RuntimeV8Value : public CefV8Value
{
public:
    enum class Kind { Undefined, Null, Bool, Number, String, Object, Array, Function, Date, ArrayBuffer };

    struct Property
    {
        CefString key;
        CefRefPtr<CefV8Value> value;
        cef_v8_propertyattribute_t attribute;
    };

    explicit RuntimeV8Value(Kind kind) : m_kind(kind) {}

    static CefRefPtr<RuntimeV8Value> makeBool(bool value);
    static CefRefPtr<RuntimeV8Value> makeNumber(double value);
    static CefRefPtr<RuntimeV8Value> makeString(const CefString &value);
    static CefRefPtr<RuntimeV8Value> makeArrayBuffer(const QByteArray &bytes);
    static CefRefPtr<RuntimeV8Value> makeDate(double msSinceEpoch);
    static CefRefPtr<RuntimeV8Value> makeFunction(const CefString &name, CefRefPtr<CefV8Handler> handler);

    Kind kind() const { return m_kind; }
    double number() const { return m_number; }
    const QByteArray &arrayBufferBytes() const { return m_bytes; }
    const std::vector<Property> &properties() const { return m_properties; }
    const std::vector<CefRefPtr<CefV8Value>> &elements() const { return m_elements; }
    void appendElement(CefRefPtr<CefV8Value> value) { m_elements.push_back(value); }
    // The global object of a context tells the context about each property set.
    // A context that ends calls this with null: its global object then
    // refuses new properties.
    void setGlobalOf(RuntimeV8Context *context)
    {
        m_globalEnded = m_globalEnded || (m_globalOf && !context);
        m_globalOf = context;
    }

    bool IsValid() override { return true; }
    bool IsUndefined() override { return m_kind == Kind::Undefined; }
    bool IsNull() override { return m_kind == Kind::Null; }
    bool IsBool() override { return m_kind == Kind::Bool; }
    bool IsInt() override;
    bool IsUInt() override;
    bool IsDouble() override { return m_kind == Kind::Number; }
    bool IsDate() override { return m_kind == Kind::Date; }
    bool IsString() override { return m_kind == Kind::String; }
    bool IsObject() override;
    bool IsArrayBuffer() override { return m_kind == Kind::ArrayBuffer; }
    bool IsArray() override { return m_kind == Kind::Array; }
    bool IsFunction() override { return m_kind == Kind::Function; }
    bool IsSame(CefRefPtr<CefV8Value> that) override { return that.get() == this; }

    bool GetBoolValue() override { return m_kind == Kind::Bool && m_bool; }
    int32_t GetIntValue() override;
    uint32_t GetUIntValue() override;
    double GetDoubleValue() override;
    CefString GetStringValue() override { return m_kind == Kind::String ? m_string : CefString(); }

    bool GetKeys(std::vector<CefString> &keys) override;
    bool HasValue(const CefString &key) override;
    CefRefPtr<CefV8Value> GetValue(const CefString &key) override;
    CefRefPtr<CefV8Value> GetValue(int index) override;
    bool SetValue(const CefString &key, CefRefPtr<CefV8Value> value,
                  cef_v8_propertyattribute_t attribute) override;
    int GetArrayLength() override;
    CefString GetFunctionName() override { return m_kind == Kind::Function ? m_string : CefString(); }
    CefRefPtr<CefV8Handler> GetFunctionHandler() override { return m_handler; }

private:
    friend class RuntimeV8Context;
    static bool arrayIndexOf(const CefString &key, std::size_t *index);
    Property *find(const CefString &key);

    const Kind m_kind;
    bool m_bool = false;
    double m_number = 0.0;  // numbers; the time of a date
    CefString m_string;     // strings; the name of a function
    QByteArray m_bytes;
    std::vector<Property> m_properties;
    std::vector<CefRefPtr<CefV8Value>> m_elements;
    CefRefPtr<CefV8Handler> m_handler;
    RuntimeV8Context *m_globalOf = nullptr;
    bool m_globalEnded = false;

    IMPLEMENT_REFCOUNTING(RuntimeV8Value);
};
