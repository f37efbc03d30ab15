/*
 * Starts a helper with fork and exec, watches it through a pidfd and ends it. start() builds the
 * argument and environment arrays first, then forks; the child redirects its streams and execs,
 * while the parent records the pid and pidfd. hasExited() checks without blocking and stop()
 * waits, and both hand the wait status to reap(). From then on m_exited keeps the pid, which the
 * system may reuse, from being signalled again. The pidfd stays open until stop(), which the
 * destructor also calls.
 */
#include "childprocess.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

// How long a helper may take to shut down cleanly (Xvfb removes its lock
// file on SIGTERM) before it is killed.
const int terminateGraceMs = 5000;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

QByteArray nameOf(const QByteArray &entry)
{
    const int eq = entry.indexOf('=');
    return eq < 0 ? entry : entry.left(eq);
}

} // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QByteArray &program, const QList<QByteArray> &arguments,
                         const QList<QByteArray> &environment, const QString &logPath,
                         int inheritFd, QString *error)
{
    // Everything the child needs is prepared here: between fork and exec
    // only async-signal-safe calls are made.
    QList<QByteArray> argStore;
    argStore << program << arguments;
    std::vector<char *> argv;
    // The pointers lead into argStore's own arrays, so the list must stay unchanged until the
    // exec.
    for (QByteArray &arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    QList<QByteArray> envStore;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // An inherited entry gives way to a passed one of the same name: with DISPLAY=:5 in
        // environment, an inherited DISPLAY=:0 is left out.
        bool replaced = false;
        for (const QByteArray &own : environment)
            replaced = replaced || nameOf(own) == nameOf(entry);
        if (!replaced)
            envStore << entry;
    }
    envStore << environment;
    std::vector<char *> envp;
    for (QByteArray &entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const QByteArray logName = QFile::encodeName(logPath);
    const int logFd = open(logName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        *error = systemError("cannot open the helper log");
        return false;
    }
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0) {
        *error = systemError("cannot open /dev/null");
        close(logFd);
        return false;
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the test, even when the test is killed outright.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl() took effect, and then no death signal would
        // come.
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives exec, so a SIGTERM blocked in the test would stay blocked in
        // the helper.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(nullFd, STDIN_FILENO);
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        // Clears close-on-exec in the child's copy only; the parent's descriptor keeps its flag.
        if (inheritFd >= 0)
            fcntl(inheritFd, F_SETFD, 0);
        execvpe(argv[0], argv.data(), envp.data());
        const char failed[] = "exec failed\n";
        (void)!write(STDERR_FILENO, failed, sizeof failed - 1);
        // A failed exec shows as exit code 127 and a line in the log, not in the result of
        // start().
        _exit(127);
    }
    // Saved because the close() calls below may overwrite errno.
    const int forkErrno = errno;
    close(logFd);
    close(nullFd);
    if (pid < 0) {
        errno = forkErrno;
        *error = systemError("fork");
        return false;
    }
    m_pid = pid;
    m_exited = false;
    // Through syscall(): glibc 2.36's <sys/pidfd.h> cannot be used from C++.
    m_pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd < 0) {
        *error = systemError("pidfd_open");
        stop();
        return false;
    }
    return true;
}

bool ChildProcess::hasExited()
{
    if (m_pid <= 0 || m_exited)
        return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        reap(status);
    return m_exited;
}

QString ChildProcess::exitDescription() const
{
    if (!m_exited)
        return QStringLiteral("is running");
    if (WIFEXITED(m_status))
        return QStringLiteral("exited with code %1").arg(WEXITSTATUS(m_status));
    if (WIFSIGNALED(m_status))
        return QStringLiteral("was killed by signal %1").arg(WTERMSIG(m_status));
    return QStringLiteral("ended");
}

void ChildProcess::stop()
{
    // The check on m_pid matters: kill() with -1 would signal every process the test may signal.
    if (m_pid > 0 && !hasExited()) {
        kill(m_pid, SIGTERM);
        pollfd exited = {m_pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&exited, 1, terminateGraceMs);
        } while (ready < 0 && errno == EINTR);
        // Zero means the grace time ran out. SIGKILL cannot be caught, so the blocking wait below
        // comes to an end.
        if (ready <= 0)
            kill(m_pid, SIGKILL);
        int status = 0;
        pid_t done;
        do {
            done = waitpid(m_pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done == m_pid)
            reap(status);
        else
            m_exited = true;
    }
    if (m_pidfd >= 0) {
        close(m_pidfd);
        m_pidfd = -1;
    }
}

void ChildProcess::reap(int status)
{
    m_exited = true;
    m_status = status;
}
