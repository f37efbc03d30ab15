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

// A size for people: "512 B", "1.5 KB", "3.2 MB" ... (binary units).
QString byteText(qint64 bytes);
// A speed for people: byteText of the bytes per second, then "/s".
QString speedText(qint64 bytesPerSecond);

// The separator joinPath puts between a folder and a name: a backslash on
// Windows, a slash everywhere else (a backslash is an ordinary file-name
// character on Linux).
QChar pathJoinSeparator();

// Drops trailing backslashes, then trailing slashes from dir, leading
// backslashes, then leading slashes from name, and joins the two with one
// pathJoinSeparator().
QString joinPath(const QString &dir, const QString &name);
// Removes / \ : * ? " < > | and then leading and trailing dots.
QString cleanFileName(const QString &name);
// Text after the last '.', empty when there is none or it is the first character.
QString fileSuffixOf(const QString &name);
// Text before the last '/' or '\', empty when there is none or it is the first character.
QString dirOfPath(const QString &path);
// Shows a file (selected) or a folder in the desktop's file manager; returns
// whether a file manager could be asked or started. Nothing is started, and
// the result is false, when the folder to show (the path itself when it is a
// folder, else the folder that holds it) does not exist.
bool showInExplorer(const QString &path);
// Part of the URL's fully encoded path at index (negative counts from the
// end); empty when out of range.
QString urlPathSegment(const QString &url, int index);
// "a=1; b=2" -> {a:1, b:2}; the first occurrence of a name wins.
QStrMap parseCookieString(const QString &text);
// {a:1, b:2} -> "a=1; b=2"
QString cookieStringOf(const QStrMap &map);
// Value at a dotted path ("data.list"); undefined when a key is missing,
// null for an empty path.
QJsonValue jsonValueAt(const QJsonObject &object, const QString &path);
QJsonValue jsonValueAt(const QJsonValue &value, const QString &path);
