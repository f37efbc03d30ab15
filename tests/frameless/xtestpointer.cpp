#include "xtestpointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XTestPointer::XTestPointer(const QByteArray &displayName)
    : m_display(XOpenDisplay(displayName.constData()))
{
    if (!m_display)
        return;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor);
}

XTestPointer::~XTestPointer()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XTestPointer::isValid(QString *error) const
{
    if (!m_display)
        *error = QStringLiteral("cannot open the display for the pointer");
    else if (!m_hasXTest)
        *error = QStringLiteral("the X server has no XTEST extension");
    else
        return true;
    return false;
}

void XTestPointer::moveTo(const QPoint &global)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), global.x(), global.y(), CurrentTime);
    XSync(m_display, False);
}

void XTestPointer::press()
{
    XTestFakeButtonEvent(m_display, Button1, True, CurrentTime);
    XSync(m_display, False);
    m_pressed = true;
}

void XTestPointer::release()
{
    XTestFakeButtonEvent(m_display, Button1, False, CurrentTime);
    XSync(m_display, False);
    m_pressed = false;
}

void XTestPointer::watchGrabs(unsigned long window)
{
    // The window is the program's; other clients may listen to its
    // crossing events beside it. A window that has gone makes an X error,
    // which the test's error handler ignores (see WmDisplay).
    XSelectInput(m_display, window, EnterWindowMask | LeaveWindowMask);
    XSync(m_display, False);
    XEvent event;
    while (XPending(m_display))
        XNextEvent(m_display, &event);
    m_watched = window;
    m_grabsTaken = 0;
    m_grabsReleased = 0;
}

int XTestPointer::grabsTaken()
{
    readEvents();
    return m_grabsTaken;
}

int XTestPointer::grabsReleased()
{
    readEvents();
    return m_grabsReleased;
}

void XTestPointer::readEvents()
{
    // The round trip brings in every event the server made before it.
    XSync(m_display, False);
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.xcrossing.window != m_watched)
            continue;
        if (event.type == LeaveNotify && event.xcrossing.mode == NotifyGrab)
            ++m_grabsTaken;
        else if (event.type == EnterNotify && event.xcrossing.mode == NotifyUngrab)
            ++m_grabsReleased;
    }
}
