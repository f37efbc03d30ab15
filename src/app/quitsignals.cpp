/*
 * Turns SIGTERM, SIGINT and SIGHUP into Qt signals on Unix; elsewhere it does nothing.
 * onQuitSignal() may not call Qt, so it writes the signal number as one byte into a socket pair,
 * and the notifier has readSignals() read it from the event loop. The first byte emits
 * quitRequested(), the second quitForced(), later ones are only logged. The handler works through
 * globals, so one object at a time can be active.
 */
#include "quitsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

// Written by the handler; set before the handlers go in and cleared after
// they are out again.
volatile sig_atomic_t g_writeFd = -1;
// 0, or the exit code + 1 with which a signal ends the process at once.
volatile sig_atomic_t g_exitAtOnce = 0;
struct sigaction g_previous[kSignalCount];

// Runs in the middle of whatever code the signal interrupted, so it keeps to async-signal-safe
// calls and puts errno back, which that code may be about to read.
extern "C" void onQuitSignal(int number)
{
    const int savedErrno = errno;
    // The stored value is one higher than the code, so that 0 can mean off: exit code 0 is kept as
    // 1.
    if (g_exitAtOnce > 0)
        ::_exit(g_exitAtOnce - 1);
    const int fd = g_writeFd;
    if (fd >= 0) {
        // The socket does not block: when it is full, the signals already in
        // it say enough.
        const unsigned char byte = static_cast<unsigned char>(number);
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

// Close-on-exec keeps the sockets out of programs started later. Non-blocking keeps the handler
// from stalling and lets the read loop in readSignals() end once the socket is empty.
bool setFlags(int fd)
{
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    const int statusFlags = ::fcntl(fd, F_GETFL);
    return descriptorFlags >= 0 && statusFlags >= 0 && ::fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC) == 0
        && ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) == 0;
}

#endif

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (g_writeFd >= 0) {
        qWarning() << "quit signals: handled by another object already";
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        qWarning() << "quit signals: no socket pair:" << strerror(errno);
        return;
    }
    if (!setFlags(fds[0]) || !setFlags(fds[1])) {
        qWarning() << "quit signals: socket pair not set up:" << strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);

    g_writeFd = m_writeFd;
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    m_active = true;
#endif
}

QuitSignals::~QuitSignals()
{
#ifdef Q_OS_UNIX
    if (m_active) {
        // The old handlers return before the descriptors are closed; otherwise a signal could
        // write to a closed or reused number.
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_writeFd = -1;
        g_exitAtOnce = 0;
    }
    delete m_notifier;
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
#endif
}

QVector<int> QuitSignals::handledSignals()
{
#ifdef Q_OS_UNIX
    return QVector<int>(std::begin(kSignals), std::end(kSignals));
#else
    return {};
#endif
}

void QuitSignals::endAtOnceOnSignal(int exitCode)
{
#ifdef Q_OS_UNIX
    // From here a signal no longer needs the event loop: the handler itself ends the process.
    if (m_active)
        g_exitAtOnce = exitCode + 1;
#else
    Q_UNUSED(exitCode)
#endif
}

void QuitSignals::readSignals()
{
#ifdef Q_OS_UNIX
    unsigned char numbers[64];
    ssize_t count;
    while ((count = ::read(m_readFd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            const int number = numbers[i];
            // Each byte counts, even within one read: starting from 0, two SIGINTs waiting
            // together give quitRequested() and then quitForced().
            if (m_passedOn == 0) {
                m_passedOn = 1;
                qInfo() << "signal" << number << "received: quitting";
                emit quitRequested(number);
            } else if (m_passedOn == 1) {
                m_passedOn = 2;
                qInfo() << "signal" << number << "while quitting: ending at once";
                emit quitForced(number);
            } else {
                qInfo() << "signal" << number << "while ending: ignored";
            }
        }
    }
#endif
}
