#pragma once
// Lines for a developer watching the process (standard error), outside the
// program's own log: "YYYY-mm-dd HH:MM:SS f " followed by the message.

#include <cstdint>

void debugOutput(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The operating-system id of the calling thread.
std::int64_t currentThreadId();
