#pragma once
// The program's info lines, kept as the log dialog would get them, for tests
// that check what a task logged. install() puts the keeper in front of the
// message handler there was (debug lines reach that one only when
// MELODROP_TEST_DEBUG is set); remove() puts that handler back.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class InfoLines
{
public:
    static void install() { previous() = qInstallMessageHandler(keep); }
    static void remove() { qInstallMessageHandler(previous()); }

    // The lines kept so far that contain the text.
    static QStringList containing(const QString &text)
    {
        QMutexLocker lock(&mutex());
        QStringList found;
        for (const QString &line : lines()) {
            if (line.contains(text))
                found.append(line);
        }
        return found;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtInfoMsg) {
            QMutexLocker lock(&mutex());
            lines().append(message);
        }
        if (previous() && (type != QtDebugMsg || qEnvironmentVariableIsSet("MELODROP_TEST_DEBUG")))
            previous()(type, context, message);
    }
};
