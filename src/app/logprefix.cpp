/*
 * Starts a log line with the thread id, taken from Windows, a Linux system call or Qt's thread
 * handle, and the object's address.
 */
#include "logprefix.h"

#include <cstdint>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#elif defined(Q_OS_LINUX)
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <QThread>
#endif

qint64 currentOsThreadId()
{
#if defined(Q_OS_WIN)
    return qint64(GetCurrentThreadId());
#elif defined(Q_OS_LINUX)
    return qint64(::syscall(SYS_gettid));
#else
    return qint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
#endif
}

QDebug logPrefix(QDebug stream, const void *object)
{
    // By default QDebug puts a blank after each item, hence "tid= 4242".
    stream << "tid=" << currentOsThreadId() << "this=" << qint64(reinterpret_cast<std::intptr_t>(object));
    return stream;
}
