#pragma once
// Strict reading of whole numbers from JSON values.

#include <QJsonValue>

// The value as a 32-bit signed integer when it is a JSON number holding a
// whole value inside the 32-bit range; 0 for anything else (missing, text,
// fractional, out of range, not finite).
int jsonInt32(const QJsonValue &value);
