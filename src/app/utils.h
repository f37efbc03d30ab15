#pragma once
// Small string, path, cookie and JSON helpers shared by the whole program.
// None of them throws or reports errors: malformed input gives empty or
// unchanged results.

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMultiMap>
#include <QString>

// Header and cookie maps that travel through queued signals.
using QStrMap = QMap<QString, QString>;
using QStrMultiMap = QMultiMap<QString, QString>;

QString joinPath(const QString &dir, const QString &name);
QString cleanFileName(const QString &name);
QString fileSuffixOf(const QString &name);
QString dirOfPath(const QString &path);
bool showInExplorer(const QString &path);
QString urlPathSegment(const QString &url, int index);
QStrMap parseCookieString(const QString &text);
QString cookieStringOf(const QStrMap &map);
QJsonValue jsonValueAt(const QJsonObject &object, const QString &path);
QJsonValue jsonValueAt(const QJsonValue &value, const QString &path);
