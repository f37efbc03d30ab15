#pragma once

#include "extendwindow.h"

#include <QPen>
#include <QPointer>

class QMouseEvent;
class QWindow;

// Main window that can run without the system frame.
//
// Framed, it behaves like any main window and only paints a one-pixel line
// along its top edge, under the system title bar. After enableFrameless() it
// has no system frame: it paints a one-pixel border around itself, the outer
// hitBand() pixels of every edge resize it, and the area a derived class
// reports through isTitleBarArea() moves it (double-click maximises or
// restores). Moving and resizing are handed to the window system through
// QWindow::startSystemMove() and QWindow::startSystemResize().
class LessMainWindow : public ExtendWindow
{
    Q_OBJECT

public:
    // Where a point of the window lies for moving and resizing. The values
    // are those of the native non-client hit-test codes.
    enum HitArea {
        HitNone = 0,
        HitCaption = 2,
        HitLeft = 10,
        HitRight = 11,
        HitTop = 12,
        HitTopLeft = 13,
        HitTopRight = 14,
        HitBottom = 15,
        HitBottomLeft = 16,
        HitBottomRight = 17,
    };
    Q_ENUM(HitArea)

    explicit LessMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LessMainWindow() override;

    // Switches to frameless mode, once and for good; call it before the
    // window is shown. Later calls do nothing.
    void enableFrameless();

    int frameless() const { return m_frameless; }
    int hitBand() const { return m_hitBand; }
    int borderWidth() const { return m_borderWidth; }
    QPen framePen() const { return m_framePen; }
    void setFramePen(const QPen &pen);

    // The area of a window of the given size that pos (window coordinates)
    // falls on, with resize bands band pixels wide. A point is in the left
    // band when x < band and in the right band when x > width - band (the
    // same for top and bottom); corners win over edges, edges over the title
    // area, and onTitleBar says whether pos is on the title area.
    static HitArea hitTest(const QPoint &pos, const QSize &size, int band, bool onTitleBar);
    // The resize edges of a band area; none for HitNone and HitCaption.
    static Qt::Edges edgesOf(HitArea area);
    // The resize cursor of a band area; Qt::ArrowCursor for the others.
    static Qt::CursorShape cursorOf(HitArea area);

    // hitTest() for this window. A maximised window has no resize bands.
    HitArea hitAreaAt(const QPoint &pos) const;

protected:
    // Native window messages while frameless; returns true when the message
    // was handled. Moving and resizing go through Qt's system move and
    // resize calls, so the default handles nothing.
    virtual bool nativeFramelessEvent(void *message, long *result);
    // Whether pos (window coordinates) lies on the area by which the user
    // drags the window. The default has no such area.
    virtual bool isTitleBarArea(const QPoint &pos) const;

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void watchWindowHandle();
    bool framelessMouseEvent(QMouseEvent *event);
    void showAreaCursor(HitArea area);
    void applyStateMargins();

    QPen m_framePen;
    int m_hitBand = 6;
    int m_borderWidth = 1;
    int m_frameless = 0;

    // The window whose mouse events are watched in frameless mode.
    QPointer<QWindow> m_watchedWindow;
    // Area of the left-button press taken from the widgets, HitNone when
    // no such press is going on.
    HitArea m_pressArea = HitNone;
    QPoint m_pressPos;
    bool m_cursorSet = false;
};
