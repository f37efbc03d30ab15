/*
 * Turns script values, CefValue trees and process messages into tagged JSON and back. Each value
 * becomes an object whose "t" names its type, with the content under further keys. Two pairs of
 * recursive functions share this form, one for script values and one for CefValue, so data written
 * by one pair can be read by the other. Recursion starts at depth 0 and stops beyond MaxDepth.
 * Functions with a handler travel as a number from the context's table, so encoding a script value
 * can add to that table.
 */
#include "valuecodec.h"

#include "runtimebinaryvalue.h"
#include "runtimeprocessmessage.h"
#include "runtimev8context.h"
#include "runtimev8value.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

// Keys shared by encoders and decoders: "t" is the type tag, "v" the content, and "k" the property
// names that go with the values in "v".
const QString T = QStringLiteral("t");
const QString V = QStringLiteral("v");
const QString K = QStringLiteral("k");

QString toQString(const CefString &s)
{
    // Text passes through UTF-8 in both directions.
    return QString::fromStdString(s.utf8());
}

CefString toCef(const QString &s)
{
    return CefString(s.toStdString());
}

QJsonObject tagged(const char *tag)
{
    return QJsonObject{{T, QLatin1String(tag)}};
}

QJsonObject encodeNumber(double value)
{
    // JSON has no form for NaN or the infinities, so these go as text under "s", as does negative
    // zero to keep its sign. 1.5 becomes {"t":"d","v":1.5}, negative zero {"t":"d","s":"-0"}.
    QJsonObject o = tagged("d");
    if (std::isnan(value))
        o.insert(QStringLiteral("s"), QStringLiteral("NaN"));
    else if (std::isinf(value))
        o.insert(QStringLiteral("s"), value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    else if (value == 0.0 && std::signbit(value))
        o.insert(QStringLiteral("s"), QStringLiteral("-0"));
    else
        o.insert(V, value);
    return o;
}

double decodeNumber(const QJsonObject &o)
{
    // An ordinary number has no "s", which reads as an empty string, matches none of the names and
    // falls through to "v".
    const QString special = o.value(QStringLiteral("s")).toString();
    if (special == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (special == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (special == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    if (special == QLatin1String("-0"))
        return -0.0;
    return o.value(V).toDouble();
}

QJsonObject encodeV8At(CefRefPtr<CefV8Value> value, RuntimeV8Context *context, int depth);

// Keys and values of an object-like value.
void encodeProperties(CefRefPtr<RuntimeV8Value> v, RuntimeV8Context *context, int depth, QJsonObject *out)
{
    // Two parallel arrays keep the properties in order, whereas a QJsonObject would sort them by
    // name. Names and values must be appended together, because the decoder pairs them by
    // position.
    QJsonArray keys;
    QJsonArray values;
    for (const auto &p : v->properties()) {
        // Hidden properties are skipped, in line with GetKeys().
        if (p.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)
            continue;
        keys.append(toQString(p.key));
        values.append(encodeV8At(p.value, context, depth + 1));
    }
    out->insert(K, keys);
    out->insert(V, values);
}

QJsonObject encodeV8At(CefRefPtr<CefV8Value> value, RuntimeV8Context *context, int depth)
{
    CefRefPtr<RuntimeV8Value> v(dynamic_cast<RuntimeV8Value *>(value.get()));
    // A null pointer or a value of another class fails the cast and is written as undefined. The
    // depth limit also ends the recursion when objects refer to each other in a ring.
    if (!v || depth > ValueCodec::MaxDepth)
        return tagged("u");
    using Kind = RuntimeV8Value::Kind;
    switch (v->kind()) {
    case Kind::Undefined:
        return tagged("u");
    case Kind::Null:
        return tagged("n");
    case Kind::Bool: {
        QJsonObject o = tagged("b");
        o.insert(V, v->GetBoolValue());
        return o;
    }
    case Kind::Number:
        return encodeNumber(v->number());
    case Kind::String: {
        QJsonObject o = tagged("s");
        o.insert(V, toQString(v->GetStringValue()));
        return o;
    }
    case Kind::ArrayBuffer: {
        QJsonObject o = tagged("ab");
        // JSON strings hold text, so the raw bytes go as Base64.
        o.insert(V, QString::fromLatin1(v->arrayBufferBytes().toBase64()));
        return o;
    }
    case Kind::Array: {
        QJsonArray items;
        // Elements are written by position, so a padded hole travels as undefined and later
        // indexes stay right.
        for (const auto &e : v->elements())
            items.append(encodeV8At(e, context, depth + 1));
        QJsonObject o = tagged("a");
        o.insert(V, items);
        return o;
    }
    case Kind::Object: {
        QJsonObject o = tagged("o");
        encodeProperties(v, context, depth, &o);
        return o;
    }
    case Kind::Date: {
        QJsonObject o = tagged("dt");
        encodeProperties(v, context, depth, &o);
        // An invalid date has no "ms" at all; the decoder turns its absence back into NaN.
        if (std::isfinite(v->number()))
            o.insert(QStringLiteral("ms"), v->number());
        return o;
    }
    case Kind::Function: {
        QJsonObject o = tagged("f");
        o.insert(QStringLiteral("nm"), toQString(v->GetFunctionName()));
        encodeProperties(v, context, depth, &o);
        // Only a function with a handler gets a number, and only while the context is alive, since
        // invalidate() has emptied the table after that. Otherwise just the name and properties
        // are sent. The nested properties were encoded before, so new functions among them get
        // lower numbers than this one.
        if (v->GetFunctionHandler() && context && context->IsValid())
            o.insert(QStringLiteral("id"), context->functionId(v));
        return o;
    }
    }
    return tagged("u");
}

void decodeProperties(const QJsonObject &o, CefRefPtr<RuntimeV8Value> target, RuntimeV8Context *context,
                      int depth);

CefRefPtr<CefV8Value> decodeV8At(const QJsonValue &json, RuntimeV8Context *context, int depth)
{
    // JSON that is not an object gives an empty one here, hence an empty tag and undefined as the
    // result.
    const QJsonObject o = json.toObject();
    const QString t = o.value(T).toString();
    if (depth > ValueCodec::MaxDepth || t.isEmpty() || t == QLatin1String("u"))
        return CefV8Value::CreateUndefined();
    if (t == QLatin1String("n"))
        return CefV8Value::CreateNull();
    if (t == QLatin1String("b"))
        return CefV8Value::CreateBool(o.value(V).toBool());
    // Script has one number type, so the int tag written for a CefValue is read the same way as a
    // double.
    if (t == QLatin1String("i") || t == QLatin1String("d"))
        return RuntimeV8Value::makeNumber(decodeNumber(o));
    if (t == QLatin1String("s"))
        return RuntimeV8Value::makeString(toCef(o.value(V).toString()));
    if (t == QLatin1String("ab"))
        return RuntimeV8Value::makeArrayBuffer(QByteArray::fromBase64(o.value(V).toString().toLatin1()));
    if (t == QLatin1String("a")) {
        // appendElement() adds in order without the key parsing and gap check of SetValue().
        CefRefPtr<RuntimeV8Value> array = new RuntimeV8Value(RuntimeV8Value::Kind::Array);
        for (const QJsonValue item : o.value(V).toArray())
            array->appendElement(decodeV8At(item, context, depth + 1));
        return array;
    }
    CefRefPtr<RuntimeV8Value> object;
    if (t == QLatin1String("o")) {
        object = new RuntimeV8Value(RuntimeV8Value::Kind::Object);
    } else if (t == QLatin1String("dt")) {
        object = RuntimeV8Value::makeDate(o.contains(QStringLiteral("ms"))
                                              ? o.value(QStringLiteral("ms")).toDouble()
                                              : std::numeric_limits<double>::quiet_NaN());
    } else if (t == QLatin1String("f")) {
        // A function that came from this side is returned as the very same object, with its
        // handler, and the properties sent along are ignored. A malformed number reads as 0, which
        // is never assigned because numbering starts at 1.
        if (context && o.contains(QStringLiteral("id"))) {
            if (auto known = context->functionById(o.value(QStringLiteral("id")).toInt()))
                return known;
        }
        // A function without a known number belongs to the page. It becomes a copy with a name and
        // properties but no handler; CreateFunction() would refuse that.
        object = RuntimeV8Value::makeFunction(toCef(o.value(QStringLiteral("nm")).toString()), nullptr);
    } else {
        // An unknown tag is read as undefined rather than failing the whole value.
        return CefV8Value::CreateUndefined();
    }
    decodeProperties(o, object, context, depth);
    return object;
}

void decodeProperties(const QJsonObject &o, CefRefPtr<RuntimeV8Value> target, RuntimeV8Context *context,
                      int depth)
{
    const QJsonArray keys = o.value(K).toArray();
    const QJsonArray values = o.value(V).toArray();
    // Stops at the shorter array: with 3 names and 2 values, two properties are set. If a name
    // occurs twice, the later value wins.
    for (int i = 0; i < keys.size() && i < values.size(); ++i)
        target->SetValue(toCef(keys.at(i).toString()), decodeV8At(values.at(i), context, depth + 1),
                         V8_PROPERTY_ATTRIBUTE_NONE);
}

QJsonObject encodeValueAt(CefRefPtr<CefValue> value, int depth)
{
    // Here too the depth limit stops containers that hold each other, since they are kept by
    // reference.
    if (!value || depth > ValueCodec::MaxDepth)
        return tagged("u");
    switch (value->GetType()) {
    case VTYPE_NULL:
        return tagged("n");
    case VTYPE_BOOL: {
        QJsonObject o = tagged("b");
        o.insert(V, value->GetBool());
        return o;
    }
    case VTYPE_INT: {
        // Has its own tag because JSON does not tell 3 from 3.0; the decoder needs it to restore
        // an int rather than a double.
        QJsonObject o = tagged("i");
        o.insert(V, value->GetInt());
        return o;
    }
    case VTYPE_DOUBLE:
        return encodeNumber(value->GetDouble());
    case VTYPE_STRING: {
        QJsonObject o = tagged("s");
        o.insert(V, toQString(value->GetString()));
        return o;
    }
    case VTYPE_BINARY: {
        QJsonObject o = tagged("ab");
        o.insert(V, QString::fromLatin1(RuntimeBinaryValue::bytesOf(value->GetBinary()).toBase64()));
        return o;
    }
    case VTYPE_DICTIONARY: {
        auto dict = value->GetDictionary();
        CefDictionaryValue::KeyList keys;
        // The order follows GetKeys(), which for RuntimeDictionaryValue is sorted, so equal
        // dictionaries of that class list their names alike.
        dict->GetKeys(keys);
        QJsonArray k;
        QJsonArray v;
        for (const auto &key : keys) {
            k.append(toQString(key));
            v.append(encodeValueAt(dict->GetValue(key), depth + 1));
        }
        QJsonObject o = tagged("o");
        o.insert(K, k);
        o.insert(V, v);
        return o;
    }
    case VTYPE_LIST: {
        auto list = value->GetList();
        QJsonArray v;
        for (std::size_t i = 0; i < list->GetSize(); ++i)
            v.append(encodeValueAt(list->GetValue(i), depth + 1));
        QJsonObject o = tagged("a");
        o.insert(V, v);
        return o;
    }
    // An invalid type is written as undefined, which decodeValueAt() reads back as null.
    case VTYPE_INVALID:
        break;
    }
    return tagged("u");
}

CefRefPtr<CefValue> decodeValueAt(const QJsonValue &json, int depth)
{
    const QJsonObject o = json.toObject();
    const QString t = o.value(T).toString();
    // Starts as null and stays so for "n", "u", an unknown tag or too deep a level, as CefValue
    // has no undefined.
    CefRefPtr<CefValue> value = CefValue::Create();
    if (depth > ValueCodec::MaxDepth)
        return value;
    if (t == QLatin1String("b")) {
        value->SetBool(o.value(V).toBool());
    } else if (t == QLatin1String("i")) {
        const double d = o.value(V).toDouble();
        // The cast is made only for whole numbers in the int range. 7 becomes an int, while
        // 2147483648 and 1.5 are kept as doubles, so no content is lost.
        if (d >= -2147483648.0 && d <= 2147483647.0 && std::trunc(d) == d)
            value->SetInt(static_cast<int>(d));
        else
            value->SetDouble(d);
    } else if (t == QLatin1String("d")) {
        value->SetDouble(decodeNumber(o));
    } else if (t == QLatin1String("s")) {
        value->SetString(toCef(o.value(V).toString()));
    } else if (t == QLatin1String("ab")) {
        value->SetBinary(new RuntimeBinaryValue(QByteArray::fromBase64(o.value(V).toString().toLatin1())));
    } else if (t == QLatin1String("a")) {
        auto list = CefListValue::Create();
        const QJsonArray items = o.value(V).toArray();
        // Indexes rise from 0, so each set appends one value and no padding arises.
        for (int i = 0; i < items.size(); ++i)
            list->SetValue(static_cast<std::size_t>(i), decodeValueAt(items.at(i), depth + 1));
        // The list is filled first and then attached, though the value shares it by reference
        // either way.
        value->SetList(list);
    } else if (t == QLatin1String("o") || t == QLatin1String("dt") || t == QLatin1String("f")) {
        // CefValue has no date or function type, so these become dictionaries of their own
        // properties; the time, the function's name and its number are dropped.
        auto dict = CefDictionaryValue::Create();
        const QJsonArray keys = o.value(K).toArray();
        const QJsonArray values = o.value(V).toArray();
        for (int i = 0; i < keys.size() && i < values.size(); ++i)
            dict->SetValue(toCef(keys.at(i).toString()), decodeValueAt(values.at(i), depth + 1));
        value->SetDictionary(dict);
    }
    return value;
}

} // namespace

namespace ValueCodec {

QJsonObject encodeV8(CefRefPtr<CefV8Value> value, RuntimeV8Context *context)
{
    // With a null context, functions are written without a number and cannot be called back.
    return encodeV8At(value, context, 0);
}

CefRefPtr<CefV8Value> decodeV8(const QJsonValue &json, RuntimeV8Context *context)
{
    // Pass the context that encoded the functions, because their numbers mean something only in
    // its table.
    return decodeV8At(json, context, 0);
}

QJsonObject encodeValue(CefRefPtr<CefValue> value)
{
    return encodeValueAt(value, 0);
}

CefRefPtr<CefValue> decodeValue(const QJsonValue &json)
{
    return decodeValueAt(json, 0);
}

QJsonObject encodeMessage(CefRefPtr<CefProcessMessage> message)
{
    // The message must not be null. Each argument is encoded as a separate tree, so the depth
    // count starts again at 0 for each.
    QJsonArray args;
    if (auto list = message->GetArgumentList()) {
        for (std::size_t i = 0; i < list->GetSize(); ++i)
            args.append(encodeValue(list->GetValue(i)));
    }
    return QJsonObject{{QStringLiteral("name"), toQString(message->GetName())},
                       {QStringLiteral("args"), args}};
}

CefRefPtr<CefProcessMessage> decodeMessage(const QJsonObject &json)
{
    // A missing or empty name makes Create() return null, and then the whole message is rejected.
    auto message = CefProcessMessage::Create(toCef(json.value(QStringLiteral("name")).toString()));
    if (!message)
        return nullptr;
    // The message comes with an empty list of its own, held by reference, so filling it here fills
    // the message.
    auto list = message->GetArgumentList();
    const QJsonArray args = json.value(QStringLiteral("args")).toArray();
    for (int i = 0; i < args.size(); ++i)
        list->SetValue(static_cast<std::size_t>(i), decodeValue(args.at(i)));
    return message;
}

} // namespace ValueCodec
