#pragma once

#include "childprocess.h"

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>

typedef struct _XDisplay Display;

// An X server of the test's own (Xvfb) with a window manager (openbox) on
// it. The shared test display has no window manager and other tests use it
// at the same time, so a test that needs a real one brings its own. Start it
// before the QApplication and point Qt at name(); the server and the window
// manager are stopped when the object goes (and die with the test process).
class WmDisplay
{
public:
    WmDisplay();
    ~WmDisplay();
    WmDisplay(const WmDisplay &) = delete;
    WmDisplay &operator=(const WmDisplay &) = delete;

    // Starts the server and the window manager and waits until the window
    // manager has taken over the screen. Returns false with the reason in
    // *error when either cannot be started.
    bool start(const QSize &screenSize, QString *error);

    // The display name, ":N".
    QByteArray name() const { return m_name; }
    // The area the window manager gives to windows (_NET_WORKAREA of the
    // current desktop); null when it reports none.
    QRect workArea() const;
    // Where a window is on the screen now, as the server has it: its own
    // area and that of the window manager's frame around it
    // (_NET_FRAME_EXTENTS). Null when the window is not there.
    QRect windowGeometry(unsigned long window) const;
    QRect frameGeometry(unsigned long window) const;
    // The window the window manager has made the active one
    // (_NET_ACTIVE_WINDOW); 0 when none.
    unsigned long activeWindow() const;
    // The windows it manages, from the bottom of the stack to the top
    // (_NET_CLIENT_LIST_STACKING).
    QList<unsigned long> stackingOrder() const;
    // The window a window is a transient of (WM_TRANSIENT_FOR); 0 when none.
    unsigned long transientFor(unsigned long window) const;

private:
    bool startServer(const QSize &screenSize, QString *error);
    bool startWindowManager(QString *error);
    bool waitForWindowManager(QString *error);
    bool windowManagerReady() const;
    QString logTail(const QString &fileName) const;

    QTemporaryDir m_dir;
    ChildProcess m_server;
    ChildProcess m_windowManager;
    QByteArray m_name;
    // Our own connection, for watching the window manager start and for
    // reading what it reports about the screen.
    Display *m_display = nullptr;
};
