#pragma once
// A bound on the rest of the process's life. Once armed, a thread of its own
// waits; should the process still be there when the time is up (its main
// thread stuck in a wait that never ends, a teardown that hangs), it writes
// one line to the standard error and ends the process with the exit code
// set last, without running any more of the program's code. Disarmed (or
// destroyed) in time, it does nothing.
//
// The exit code can be changed while armed: what the program has saved by
// then decides whether the forced end is a failure.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class ExitDeadline
{
public:
    ExitDeadline() = default;
    ~ExitDeadline();

    ExitDeadline(const ExitDeadline &) = delete;
    ExitDeadline &operator=(const ExitDeadline &) = delete;

    // Starts the count of ms milliseconds; an armed deadline keeps its
    // earlier time. what names the wait in the line written at the end.
    void arm(int ms, int exitCode, const QString &what);
    void disarm();
    bool isArmed() const;
    void setExitCode(int exitCode) { m_exitCode.store(exitCode); }

private:
    void watch(int ms, const QByteArray &line);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_armed = false;
    bool m_cancelled = false;
    std::atomic<int> m_exitCode{0};
};
