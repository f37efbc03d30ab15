#pragma once
// Conversions between Qt and runtime strings and header maps, and the
// address matching of the request watchers.

#include "utils.h"

#include <cef_base.h>

#include <QString>
#include <QStringList>

QString qStringFromCef(const CefString &text);
CefString cefStringFromQ(const QString &text);

// Every name-value pair kept, repeated names included.
QStrMultiMap toQStrMultiMap(const CefStringMultimap &headers);
CefStringMultimap toCefMultimap(const QStrMultiMap &headers);

// The first entry of keys, in list order, that occurs anywhere in url
// (case-sensitive); a null string when none does.
QString matchUrlKey(const QStringList &keys, const QString &url);

// Download targets: every "/" becomes the platform's native separator.
QString nativeDownloadPath(const QString &path);
