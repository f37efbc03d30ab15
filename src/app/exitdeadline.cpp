/*
 * Ends a process that fails to finish in time. arm() starts a thread running watch(), which sleeps
 * on m_wake until disarm() cancels it or the time runs out. m_mutex covers both flags and the
 * thread handle, while the exit code is atomic and read at the last moment.
 */
#include "exitdeadline.h"

#include <QByteArray>

#include <chrono>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <cstdio>
#endif

ExitDeadline::~ExitDeadline()
{
    disarm();
}

void ExitDeadline::arm(int ms, int exitCode, const QString &what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored before the check, so a second arm() changes the exit code though time and text stay
    // as they were.
    m_exitCode.store(exitCode);
    if (m_armed)
        return;
    m_armed = true;
    m_cancelled = false;
    const QByteArray line = QStringLiteral("%1: not done after %2 s, ending the process now\n")
                                .arg(what)
                                .arg(ms / 1000.0)
                                .toLocal8Bit();
    m_thread = std::thread([this, ms, line] { watch(ms, line); });
}

void ExitDeadline::disarm()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_armed)
            return;
        m_armed = false;
        m_cancelled = true;
        // Joined below without the mutex: watch() must take it again to wake up, so joining under
        // it would hang.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool ExitDeadline::isArmed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_armed;
}

void ExitDeadline::watch(int ms, const QByteArray &line)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also catches a disarm() that came before the wait began.
    if (m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled; }))
        return;
    // Nothing of the program runs from here on: no destructor, no handler
    // that might wait for the thread that is stuck.
#ifdef Q_OS_UNIX
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    (void)written;
#else
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
#endif
    std::_Exit(m_exitCode.load());
}
