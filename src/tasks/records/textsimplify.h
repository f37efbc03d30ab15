#pragma once
// In-place white-space simplification that leaves already simple texts (the
// usual case) untouched instead of copying them.

#include <QString>

// Whether text.simplified() would return the same text.
bool isSimplifiedText(const QString &text);
// text = text.simplified(), without a new string when nothing changes.
void simplifyText(QString &text);
