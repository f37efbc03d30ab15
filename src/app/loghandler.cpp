/*
 * Routes Qt's messages into the LogStore and on to the handler installed before.
 * logMessageHandler() drops debug messages, formats the rest, appends the line and then forwards
 * it. The store has to outlive the handler's installation, so installLogHandler() creates it first
 * and removeLogHandler() deletes it last.
 */
#include "loghandler.h"

#include "logstore.h"

#include <atomic>

namespace {
// Atomic because messages are handled on whichever thread logs them.
std::atomic<bool> g_echoInfo{true};
} // namespace

void setLogEchoesInfo(bool echo)
{
    g_echoInfo = echo;
}

QString logMarkerOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QString();
    case QtWarningMsg:
        return QStringLiteral(" w ");
    case QtCriticalMsg:
        return QStringLiteral(" e ");
    case QtFatalMsg:
        return QStringLiteral(" f ");
    case QtInfoMsg:
        return QStringLiteral(" i ");
    }
    // Reached only by a value outside the cases above.
    return QStringLiteral(" u ");
}

QString formatLogLine(QtMsgType type, const QDateTime &time, const QString &message)
{
    if (type == QtDebugMsg)
        return QString();
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + logMarkerOf(type) + message;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg)
        return;
    LogStore *store = LogStore::instance();
    if (!store)
        return;
    const QString line = formatLogLine(type, QDateTime::currentDateTime(), message);
    store->append(line);
    // Called outside the store's lock: the previous handler may log itself.
    if (store->previous && (type != QtInfoMsg || g_echoInfo.load()))
        store->previous(type, context, line);
}

void installLogHandler()
{
    LogStore *store = LogStore::instance();
    // A repeated call keeps the store and with it the lines logged so far.
    if (!store) {
        store = new LogStore;
        LogStore::setInstance(store);
    }
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    // Installing twice must not make the handler its own predecessor.
    if (previous != logMessageHandler)
        store->previous = previous;
}

void removeLogHandler()
{
    // Taken out before the store goes, so a later message cannot reach freed memory.
    qInstallMessageHandler(nullptr);
    LogStore *store = LogStore::instance();
    LogStore::setInstance(nullptr);
    delete store;
}

QStringList logSnapshot()
{
    const LogStore *store = LogStore::instance();
    return store ? store->lines() : QStringList();
}
