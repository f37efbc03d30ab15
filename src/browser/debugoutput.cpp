/*
 * Formats a printf-style message behind a local-time stamp in a stack buffer and hands it to the
 * debugger on Windows or to standard error elsewhere; it also asks the operating system for the
 * calling thread's id.
 */
#include "debugoutput.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

void debugOutput(const char *format, ...)
{
    char buffer[4096];
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::size_t prefix = std::strftime(buffer, 32, "%Y-%m-%d %H:%M:%S f ", &local);
    va_list args;
    va_start(args, format);
    // A message that does not fit is cut, still ending in a NUL; the stamp takes 22 of the 4096
    // bytes.
    std::vsnprintf(buffer + prefix, sizeof(buffer) - 4 - prefix, format, args);
    va_end(args);
#ifdef Q_OS_WIN
    OutputDebugStringA(buffer);
#else
    std::fputs(buffer, stderr);
    std::fflush(stderr);
#endif
}

std::int64_t currentThreadId()
{
#ifdef Q_OS_WIN
    return static_cast<std::int64_t>(GetCurrentThreadId());
#else
    return static_cast<std::int64_t>(syscall(SYS_gettid));
#endif
}
