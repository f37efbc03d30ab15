#pragma once
// The tagged JSON form in which values travel between the page, the browser
// process and the renderer sub-process. Every value is an object with a
// type tag "t":
//   "u" undefined, "n" null, "b" bool (v), "i" 32-bit int (v), "d" number
//   (v, or s = "NaN" | "Infinity" | "-Infinity" | "-0"), "s" string (v),
//   "ab" bytes (v, base64), "a" array (v: items), "o" object (k: keys,
//   v: values), "dt" date (ms, k, v), "f" function (nm: name, k, v, and id
//   when the renderer can call it).
// Decoding is total: unknown or malformed parts become undefined (script
// values) or null (runtime values); nesting deeper than MaxDepth is cut.

#include "cef_process_message.h"
#include "cef_v8.h"

#include <QJsonObject>
#include <QJsonValue>

class RuntimeV8Context;

namespace ValueCodec {

constexpr int MaxDepth = 200;

// Functions with a handler are registered in context (when given) so that
// the page can call them.
QJsonObject encodeV8(CefRefPtr<CefV8Value> value, RuntimeV8Context *context);
// A function that carries an id known to context comes back as the
// original function value.
CefRefPtr<CefV8Value> decodeV8(const QJsonValue &json, RuntimeV8Context *context);

QJsonObject encodeValue(CefRefPtr<CefValue> value);
CefRefPtr<CefValue> decodeValue(const QJsonValue &json);

// {"name": ..., "args": [...]}
QJsonObject encodeMessage(CefRefPtr<CefProcessMessage> message);
// null when the name is missing or empty.
CefRefPtr<CefProcessMessage> decodeMessage(const QJsonObject &json);

} // namespace ValueCodec
