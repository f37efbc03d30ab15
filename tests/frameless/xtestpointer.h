#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

typedef struct _XDisplay Display;

// The real pointer of an X display, driven through the XTEST extension.
// Synthetic Qt events never leave the program; these go through the X
// server like a user's, so the window manager sees them and can take a drag
// over when the program asks it to move or resize a window.
//
// It also sees the window manager take the pointer over from a window: a
// move or resize started through _NET_WM_MOVERESIZE grabs the pointer for
// the window manager, which the window under the pointer sees as a leave in
// grab mode, and as an enter in ungrab mode when the drag ends over it.
class XTestPointer
{
public:
    explicit XTestPointer(const QByteArray &displayName);
    ~XTestPointer();
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    // Whether the display could be opened and has XTEST; the reason if not.
    bool isValid(QString *error) const;

    // Moves the pointer to a screen position, presses or releases the left
    // button. Each returns once the server has carried it out.
    void moveTo(const QPoint &global);
    void press();
    void release();
    bool isPressed() const { return m_pressed; }

    // Counts from now on how often a grab takes the pointer from window
    // and gives it back.
    void watchGrabs(unsigned long window);
    int grabsTaken();
    int grabsReleased();

private:
    void readEvents();

    Display *m_display = nullptr;
    bool m_hasXTest = false;
    bool m_pressed = false;
    unsigned long m_watched = 0;
    int m_grabsTaken = 0;
    int m_grabsReleased = 0;
};
