#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// A helper program the test runs beside itself (an X server, a window
// manager), started with plain fork and exec, so that it can be started
// before the QApplication exists. It is told to terminate when this object
// goes and is killed by the kernel when the test process dies, so that a
// failed or killed test leaves nothing behind.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Runs program (looked up in PATH) with arguments, given one by one,
    // with the test's environment plus the NAME=value entries of
    // environment. Its output goes to logPath. inheritFd, when not -1, is
    // left open in the child (as the same number). Returns false with the
    // reason in *error when the program could not be started.
    bool start(const QByteArray &program, const QList<QByteArray> &arguments,
               const QList<QByteArray> &environment, const QString &logPath, int inheritFd,
               QString *error);

    // A descriptor that becomes readable when the child has ended (pidfd).
    int exitFd() const { return m_pidfd; }
    // Whether the child has ended; reaps it and keeps its exit status.
    bool hasExited();
    // How it ended, e.g. "exited with code 1", for error messages.
    QString exitDescription() const;

    // SIGTERM, then SIGKILL if it is not gone after a while; waits for it.
    void stop();

private:
    void reap(int status);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_exited = false;
    int m_status = 0;
};
