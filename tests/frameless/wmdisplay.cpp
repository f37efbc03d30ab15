/*
 * Runs an Xvfb server with openbox on it and reports on its windows over an Xlib connection of its
 * own. The steps of start() depend on each other: the server reports its display number, the
 * connection is opened to that display, openbox is started there, and its properties on the root
 * window tell when it is ready. The first step that fails ends the sequence and leaves a message
 * in *error. The queries ask the server afresh on each call and return an empty or zero value when
 * there is no connection or no answer.
 */
#include "wmdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Generous: on a loaded machine the server and openbox each take a moment.
const int startupTimeoutMs = 30000;

// Waits until one of fds is readable, the deadline passes (false) or poll
// fails.
bool waitReadable(std::vector<pollfd> &fds, const QDeadlineTimer &deadline)
{
    // Goes round again only when a signal interrupts poll. The time left is worked out anew each
    // time, so signals cannot stretch the deadline.
    for (;;) {
        for (pollfd &fd : fds)
            fd.revents = 0;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        const int ready = poll(fds.data(), fds.size(), int(left));
        // A hangup or error on a descriptor counts as ready too; the caller finds out which it was
        // when it reads or checks the process.
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// A failing request of ours (a property of a window that has gone) is no
// reason to end the test, which is what Xlib's default handler does.
int ignoreXError(Display *, XErrorEvent *)
{
    // Xlib ignores this value. The failed call still reports the failure through its own return
    // value, which the queries check.
    return 0;
}

// Reads up to 1024 items of a 32-bit property. A missing property, another type or a failed
// request all give an empty list, so callers only need to check the size.
std::vector<unsigned long> cardinals(Display *display, Window window, const char *name, Atom type)
{
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // False creates the atom if nobody has used the name yet; the property then simply reads as
    // missing.
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &after, &data)
            == Success
        && data && format == 32) {
        // Format 32 properties come as longs, whatever their size on the wire.
        const unsigned long *longs = reinterpret_cast<const unsigned long *>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

} // namespace

WmDisplay::WmDisplay() = default;

WmDisplay::~WmDisplay()
{
    // The connection goes first, while the server is still running: Xlib ends the whole process
    // when it finds its connection broken. The window manager is then stopped before the server it
    // depends on.
    if (m_display)
        XCloseDisplay(m_display);
    m_windowManager.stop();
    m_server.stop();
}

bool WmDisplay::start(const QSize &screenSize, QString *error)
{
    // The logs and openbox's configuration folders live in this folder, so nothing can start
    // without it.
    if (!m_dir.isValid()) {
        *error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    return startServer(screenSize, error) && startWindowManager(error)
           && waitForWindowManager(error);
}

bool WmDisplay::startServer(const QSize &screenSize, QString *error)
{
    // -displayfd: the server picks a free display number itself and writes
    // it to the pipe once it accepts connections, so there is no guessing
    // of free numbers (racing other servers) and no waiting for a socket.
    int fds[2];
    // O_CLOEXEC keeps both ends out of unrelated child processes. A stray copy of the write end
    // would hide the end of file that tells of a server that died.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot create a pipe");
        return false;
    }
    const QString log = m_dir.filePath(QStringLiteral("xvfb.log"));
    // A size of 1280 by 800 becomes "1280x800x24", the last number being the colour depth.
    const QByteArray screen =
        QByteArray::number(screenSize.width()) + 'x' + QByteArray::number(screenSize.height()) + "x24";
    const bool started =
        m_server.start("Xvfb",
                       {"-displayfd", QByteArray::number(fds[1]), "-screen", "0", screen,
                        "-nolisten", "tcp", "-noreset"},
                       {}, log, fds[1], error);
    // Our copy of the write end has to go, whether or not the start worked. While it is open,
    // read() would not report the end of file after a server crash and the loop below would wait
    // for the full timeout.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        *error = QStringLiteral("cannot start Xvfb (the xvfb package, see scripts/deps): %1").arg(*error);
        return false;
    }

    QByteArray number;
    const QDeadlineTimer deadline(startupTimeoutMs);
    std::vector<pollfd> watched = {{fds[0], POLLIN, 0}};
    // The number may arrive in pieces; the newline marks it as complete.
    while (!number.endsWith('\n')) {
        if (!waitReadable(watched, deadline))
            break;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the server ended before it was ready
        number.append(buffer, int(got));
    }
    close(fds[0]);
    bool ok = false;
    // If the server ended or the time ran out before anything arrived, the text is empty and the
    // conversion fails.
    number.trimmed().toUInt(&ok);
    if (!ok) {
        m_server.stop();
        *error = QStringLiteral("Xvfb did not report a display (it %1): %2")
                     .arg(m_server.exitDescription(), logTail(log));
        return false;
    }
    // The text "5\n" becomes ":5".
    m_name = ':' + number.trimmed();
    return true;
}

bool WmDisplay::startWindowManager(QString *error)
{
    m_display = XOpenDisplay(m_name.constData());
    if (!m_display) {
        *error = QStringLiteral("cannot connect to Xvfb on %1").arg(QString::fromLatin1(m_name));
        return false;
    }
    // The handler applies to the whole process and not only to this connection.
    XSetErrorHandler(ignoreXError);
    // Property changes on the root window tell when the window manager is
    // up; ask for them before it starts, so that none is missed.
    XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
    // Sends the request above and waits until the server has handled it. Otherwise it could still
    // sit in Xlib's buffer when openbox sets its first property.
    XSync(m_display, False);

    // Its own empty configuration and cache folders: openbox then runs with
    // the system's default configuration, whatever the developer's is.
    const QDir dir(m_dir.path());
    for (const char *sub : {"config", "cache", "data"})
        dir.mkpath(QLatin1String(sub));
    const QList<QByteArray> environment = {
        "DISPLAY=" + m_name,
        "XDG_CONFIG_HOME=" + QFile::encodeName(dir.filePath(QStringLiteral("config"))),
        "XDG_CACHE_HOME=" + QFile::encodeName(dir.filePath(QStringLiteral("cache"))),
        "XDG_DATA_HOME=" + QFile::encodeName(dir.filePath(QStringLiteral("data"))),
    };
    if (!m_windowManager.start("openbox", {"--sm-disable"}, environment,
                               m_dir.filePath(QStringLiteral("openbox.log")), -1, error)) {
        *error = QStringLiteral("cannot start openbox (the openbox package, see scripts/deps): %1")
                     .arg(*error);
        return false;
    }
    return true;
}

bool WmDisplay::windowManagerReady() const
{
    // openbox sets these while it takes over the screen; the work area is
    // the last of them, once it knows the screen's layout.
    const Window root = DefaultRootWindow(m_display);
    // A work area is four numbers per desktop, so at least four are needed for one complete
    // rectangle.
    return !cardinals(m_display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()
           && !cardinals(m_display, root, "_NET_SUPPORTED", XA_ATOM).empty()
           && cardinals(m_display, root, "_NET_WORKAREA", XA_CARDINAL).size() >= 4;
}

bool WmDisplay::waitForWindowManager(QString *error)
{
    const QDeadlineTimer deadline(startupTimeoutMs);
    // The X connection wakes the loop for property changes, the two exit descriptors when a
    // process ends, so a crash is noticed without waiting for the timeout.
    std::vector<pollfd> watched = {{ConnectionNumber(m_display), POLLIN, 0},
                                   {m_windowManager.exitFd(), POLLIN, 0},
                                   {m_server.exitFd(), POLLIN, 0}};
    for (;;) {
        // The events serve only as a wake-up, and the state itself is read below. Left unread they
        // would keep the connection readable, and poll would return at once each time.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
        if (windowManagerReady())
            return true;
        if (m_windowManager.hasExited() || m_server.hasExited()) {
            *error = QStringLiteral("openbox %1 before it managed the screen: %2")
                         .arg(m_windowManager.exitDescription(),
                              logTail(QStringLiteral("openbox.log")));
            return false;
        }
        if (!waitReadable(watched, deadline)) {
            *error = QStringLiteral("openbox did not manage the screen within %1 s: %2")
                         .arg(startupTimeoutMs / 1000)
                         .arg(logTail(QStringLiteral("openbox.log")));
            return false;
        }
    }
}

QRect WmDisplay::workArea() const
{
    if (!m_display)
        return QRect();
    const Window root = DefaultRootWindow(m_display);
    const std::vector<unsigned long> desktop =
        cardinals(m_display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const std::vector<unsigned long> areas = cardinals(m_display, root, "_NET_WORKAREA", XA_CARDINAL);
    // The list holds x, y, width and height for each desktop in turn. Desktop 1 uses items 4 to 7,
    // so at least 8 must be there. Without a current desktop the first is taken.
    const size_t index = desktop.empty() ? 0 : desktop.front();
    if (areas.size() < 4 * (index + 1))
        return QRect();
    const unsigned long *area = areas.data() + 4 * index;
    return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
}

QRect WmDisplay::windowGeometry(unsigned long window) const
{
    if (!m_display)
        return QRect();
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(m_display, window, &root, &x, &y, &width, &height, &border, &depth))
        return QRect();
    Window child = None;
    // XGetGeometry gives a position relative to the parent, which for a decorated window is
    // usually the window manager's frame. Translating the window's own origin to the root replaces
    // x and y with screen coordinates.
    if (!XTranslateCoordinates(m_display, window, root, 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, int(width), int(height));
}

QRect WmDisplay::frameGeometry(unsigned long window) const
{
    const QRect area = windowGeometry(window);
    if (area.isNull())
        return area;
    // left, right, top, bottom
    const std::vector<unsigned long> extents =
        cardinals(m_display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() < 4)
        return area;
    // QMargins takes left, top, right, bottom, hence the swapped indexes. With extents 1, 1, 20, 5
    // a window of 400x300 at (100, 100) has a frame of 402x325 at (99, 80).
    return area.marginsAdded(
        QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])));
}

unsigned long WmDisplay::activeWindow() const
{
    if (!m_display)
        return 0;
    const std::vector<unsigned long> active =
        cardinals(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // 0 is not a valid window id, so it can stand for no active window.
    return active.empty() ? 0 : active.front();
}

// The property lists the windows from bottom to top, so the last entry is the topmost one.
QList<unsigned long> WmDisplay::stackingOrder() const
{
    QList<unsigned long> order;
    if (!m_display)
        return order;
    for (unsigned long window :
         cardinals(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        order.append(window);
    return order;
}

unsigned long WmDisplay::transientFor(unsigned long window) const
{
    Window owner = None;
    // The call returns zero when the window has no such hint, so 0 covers that case as well as a
    // missing connection.
    if (!m_display || !XGetTransientForHint(m_display, window, &owner))
        return 0;
    return owner;
}

QString WmDisplay::logTail(const QString &fileName) const
{
    // An absolute name passes through filePath() unchanged, so the full path from startServer()
    // works as well as the bare name from waitForWindowManager().
    QFile file(QDir(m_dir.path()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log)");
    const QByteArray text = file.readAll().trimmed();
    // Only the last 1000 bytes, which keeps the error message short and shows what was logged just
    // before the failure.
    return text.isEmpty() ? QStringLiteral("(empty log)") : QString::fromLocal8Bit(text.right(1000));
}
