/*
 * Declares abstract, reference-counted holders for loosely typed data: a single value tagged with
 * a cef_value_type_t, a block of bytes, a string-keyed dictionary and an indexed list. Objects
 * come from the static Create functions, since the classes themselves are pure interfaces.
 * Dictionaries and lists store their entries as CefValue, so nested data is built by putting a
 * container into a CefValue and storing that.
 */
#pragma once
// Values that cross between the renderer side and the browser side.

#include "cef_base.h"

// Numbered upwards from zero, so VTYPE_INT is 3 and VTYPE_LIST is 8. A new type inserted in the
// middle would shift the numbers of those after it.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};

// Declared ahead because CefValue names the containers and two of them name CefValue in turn.
class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

class CefValue : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefValue> Create();

    virtual bool IsValid() = 0;
    virtual cef_value_type_t GetType() = 0;
    virtual bool GetBool() = 0;
    virtual int GetInt() = 0;
    virtual double GetDouble() = 0;
    virtual CefString GetString() = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary() = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary() = 0;
    virtual CefRefPtr<CefListValue> GetList() = 0;

    virtual bool SetNull() = 0;
    virtual bool SetBool(bool value) = 0;
    virtual bool SetInt(int value) = 0;
    virtual bool SetDouble(double value) = 0;
    virtual bool SetString(const CefString &value) = 0;
    virtual bool SetBinary(CefRefPtr<CefBinaryValue> value) = 0;
    virtual bool SetDictionary(CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(CefRefPtr<CefListValue> value) = 0;
};

class CefBinaryValue : public virtual CefBaseRefCounted
{
public:
    // The length is passed separately, so the data may contain zero bytes. The interface has no
    // setter: the contents are given here, at creation.
    static CefRefPtr<CefBinaryValue> Create(const void *data, std::size_t size);

    virtual bool IsValid() = 0;
    virtual std::size_t GetSize() = 0;
    // Copies up to bufferSize bytes starting at dataOffset; returns the count.
    virtual std::size_t GetData(void *buffer, std::size_t bufferSize, std::size_t dataOffset) = 0;
};

class CefDictionaryValue : public virtual CefBaseRefCounted
{
public:
    using KeyList = std::vector<CefString>;

    static CefRefPtr<CefDictionaryValue> Create();

    virtual bool IsValid() = 0;
    virtual std::size_t GetSize() = 0;
    virtual bool HasKey(const CefString &key) = 0;
    virtual bool GetKeys(KeyList &keys) = 0;
    virtual bool Remove(const CefString &key) = 0;
    virtual cef_value_type_t GetType(const CefString &key) = 0;
    // Entries are read through the returned CefValue, as the dictionary has no typed getters of
    // its own, unlike CefListValue. Binary, dictionary and list entries are also stored through
    // SetValue, having no setter here.
    virtual CefRefPtr<CefValue> GetValue(const CefString &key) = 0;
    virtual bool SetValue(const CefString &key, CefRefPtr<CefValue> value) = 0;
    virtual bool SetNull(const CefString &key) = 0;
    virtual bool SetBool(const CefString &key, bool value) = 0;
    virtual bool SetInt(const CefString &key, int value) = 0;
    virtual bool SetDouble(const CefString &key, double value) = 0;
    virtual bool SetString(const CefString &key, const CefString &value) = 0;
};

class CefListValue : public virtual CefBaseRefCounted
{
public:
    static CefRefPtr<CefListValue> Create();

    virtual bool IsValid() = 0;
    virtual std::size_t GetSize() = 0;
    virtual bool SetSize(std::size_t size) = 0;
    virtual cef_value_type_t GetType(std::size_t index) = 0;
    virtual CefRefPtr<CefValue> GetValue(std::size_t index) = 0;
    virtual bool GetBool(std::size_t index) = 0;
    virtual int GetInt(std::size_t index) = 0;
    virtual double GetDouble(std::size_t index) = 0;
    virtual CefString GetString(std::size_t index) = 0;
    virtual bool SetValue(std::size_t index, CefRefPtr<CefValue> value) = 0;
    virtual bool SetNull(std::size_t index) = 0;
    virtual bool SetBool(std::size_t index, bool value) = 0;
    virtual bool SetInt(std::size_t index, int value) = 0;
    virtual bool SetDouble(std::size_t index, double value) = 0;
    virtual bool SetString(std::size_t index, const CefString &value) = 0;
};
