#pragma once
// Script values and contexts of the renderer side. A context exists per
// frame document; values live as long as their context.

#include "cef_base.h"

class CefBrowser;
class CefFrame;
class CefV8Handler;
class CefV8Value;

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

class CefV8Context : public virtual CefBaseRefCounted
{
public:
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
};

class CefV8Handler : public virtual CefBaseRefCounted
{
public:
    // Called when a function created with CefV8Value::CreateFunction runs.
    // Setting exception throws it in the calling script.
    virtual bool Execute(const CefString &name, CefRefPtr<CefV8Value> object,
                         const CefV8ValueList &arguments, CefRefPtr<CefV8Value> &retval,
                         CefString &exception) = 0;
};

class CefV8Value : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32_t value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    static CefRefPtr<CefV8Value> CreateString(const CefString &value);
    static CefRefPtr<CefV8Value> CreateFunction(const CefString &name, CefRefPtr<CefV8Handler> handler);

    virtual bool IsValid() = 0;
    virtual bool IsUndefined() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBool() = 0;
    virtual bool IsInt() = 0;     // a number that fits a signed 32-bit integer
    virtual bool IsUInt() = 0;    // a number that fits an unsigned 32-bit integer
    virtual bool IsDouble() = 0;  // any number
    virtual bool IsDate() = 0;
    virtual bool IsString() = 0;
    virtual bool IsObject() = 0;  // arrays, functions and dates are objects too
    virtual bool IsArrayBuffer() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsFunction() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

    virtual bool GetBoolValue() = 0;
    virtual int32_t GetIntValue() = 0;
    virtual uint32_t GetUIntValue() = 0;
    virtual double GetDoubleValue() = 0;
    virtual CefString GetStringValue() = 0;

    // Objects and arrays.
    virtual bool GetKeys(std::vector<CefString> &keys) = 0;
    virtual bool HasValue(const CefString &key) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(const CefString &key) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
    virtual bool SetValue(const CefString &key, CefRefPtr<CefV8Value> value,
                          cef_v8_propertyattribute_t attribute) = 0;
    virtual int GetArrayLength() = 0;
    virtual CefString GetFunctionName() = 0;
    virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
};
