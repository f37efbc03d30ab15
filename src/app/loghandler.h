#pragma once
// The program's Qt message handler. Once installed, every info, warning,
// critical and fatal message is formatted as
//     "yyyy-MM-dd hh:mm:ss" + marker (" i ", " w ", " e ", " f ", " u ") + text
// kept in the in-memory log (last 500 lines) and handed, formatted, to the
// handler that was installed before. Debug messages are dropped entirely.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Creates the log store if needed and installs the handler. Main thread,
// while no other thread logs.
void installLogHandler();
// Whether info lines reach the handler installed before (standard error)
// besides the log; warnings and errors always do. On unless turned off.
void setLogEchoesInfo(bool echo);
// Restores Qt's default handler and frees the log store. Main thread,
// while no other thread logs.
void removeLogHandler();
// Copy of the log lines, oldest first; empty when no handler is installed.
QStringList logSnapshot();

// The handler itself (Qt's message handler signature).
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Marker of a message type, blanks included; empty for debug messages.
QString logMarkerOf(QtMsgType type);
// One formatted log line; empty for debug messages.
QString formatLogLine(QtMsgType type, const QDateTime &time, const QString &message);
