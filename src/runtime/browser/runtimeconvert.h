#pragma once
// Conversions between the runtime's UTF-8 strings and Qt's types.

#include "cef_base.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

QString toQString(const CefString &text);
CefString toCefString(const QString &text);
CefString toCefString(const QByteArray &utf8);

// Header pairs in their order, names as sent.
using RuntimeHeaderList = QList<QPair<QByteArray, QByteArray>>;
CefStringMultimap toCefHeaderMap(const RuntimeHeaderList &headers);
RuntimeHeaderList toHeaderList(const CefStringMultimap &headers);
