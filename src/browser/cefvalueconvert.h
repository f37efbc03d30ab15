#pragma once
// Script values of the renderer side to runtime values, and runtime values
// to QVariant, for the results that scripts report home.

#include <cef_v8.h>
#include <cef_values.h>

#include <QVariant>

// null/undefined -> null, bool, int32 -> int, other numbers -> double,
// string, array buffer -> a value with nothing set, array -> list, any other
// object -> dictionary of its keys. Nesting deeper than maxDepth levels (a
// cyclic object graph, for instance) is cut off with null.
CefRefPtr<CefValue> cefValueFromV8(CefRefPtr<CefV8Value> value, int maxDepth = 64);

// bool, int, double, string -> QString, binary -> QByteArray, dictionary ->
// QVariantMap, list -> QVariantList; null and invalid give an invalid
// QVariant. Unknown types and a missing value give an invalid QVariant and a
// warning.
QVariant variantFromCefValue(CefRefPtr<CefValue> value);
