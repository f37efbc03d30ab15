#include "lessmainwindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

LessMainWindow::LessMainWindow(QWidget *parent, Qt::WindowFlags flags)
    : ExtendWindow(parent, flags)
    , m_framePen(QColor(Qt::darkGray), 1)
{
    setContentsMargins(m_borderWidth, m_borderWidth, m_borderWidth, m_borderWidth);
}

LessMainWindow::~LessMainWindow() = default;

void LessMainWindow::enableFrameless()
{
    if (m_frameless > 0)
        return;

    m_frameless = 1;
    m_borderWidth = 2;
    m_framePen.setWidth(1);
    setContentsMargins(m_borderWidth, m_borderWidth, m_borderWidth, m_borderWidth);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);

    // Creating the native window now lets us watch its mouse events from the
    // start; a later re-creation is picked up through WinIdChange.
    winId();
    watchWindowHandle();
}

void LessMainWindow::setFramePen(const QPen &pen)
{
    m_framePen = pen;
    update();
}

LessMainWindow::HitArea LessMainWindow::hitTest(const QPoint &pos, const QSize &size, int band,
                                                bool onTitleBar)
{
    const bool left = pos.x() < band;
    const bool right = pos.x() > size.width() - band;
    const bool top = pos.y() < band;
    const bool bottom = pos.y() > size.height() - band;

    if (left && top)
        return HitTopLeft;
    if (left && bottom)
        return HitBottomLeft;
    if (right && top)
        return HitTopRight;
    if (right && bottom)
        return HitBottomRight;
    if (left)
        return HitLeft;
    if (right)
        return HitRight;
    if (top)
        return HitTop;
    if (bottom)
        return HitBottom;
    return onTitleBar ? HitCaption : HitNone;
}

Qt::Edges LessMainWindow::edgesOf(HitArea area)
{
    switch (area) {
    case HitLeft:
        return Qt::LeftEdge;
    case HitRight:
        return Qt::RightEdge;
    case HitTop:
        return Qt::TopEdge;
    case HitBottom:
        return Qt::BottomEdge;
    case HitTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case HitTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case HitBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HitBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case HitNone:
    case HitCaption:
        break;
    }
    return Qt::Edges();
}

Qt::CursorShape LessMainWindow::cursorOf(HitArea area)
{
    switch (area) {
    case HitLeft:
    case HitRight:
        return Qt::SizeHorCursor;
    case HitTop:
    case HitBottom:
        return Qt::SizeVerCursor;
    case HitTopLeft:
    case HitBottomRight:
        return Qt::SizeFDiagCursor;
    case HitTopRight:
    case HitBottomLeft:
        return Qt::SizeBDiagCursor;
    case HitNone:
    case HitCaption:
        break;
    }
    return Qt::ArrowCursor;
}

LessMainWindow::HitArea LessMainWindow::hitAreaAt(const QPoint &pos) const
{
    // A maximised window cannot be resized; its edges belong to its content.
    const int band = isMaximized() ? 0 : m_hitBand;
    return hitTest(pos, size(), band, isTitleBarArea(pos));
}

bool LessMainWindow::nativeFramelessEvent(void *message, long *result)
{
    Q_UNUSED(message)
    Q_UNUSED(result)
    return false;
}

bool LessMainWindow::isTitleBarArea(const QPoint &pos) const
{
    Q_UNUSED(pos)
    return false;
}

bool LessMainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange && m_frameless > 0)
        watchWindowHandle();
    return ExtendWindow::event(event);
}

bool LessMainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(eventType)
    if (m_frameless != 1)
        return false;
    return nativeFramelessEvent(message, result);
}

void LessMainWindow::paintEvent(QPaintEvent *event)
{
    ExtendWindow::paintEvent(event);
    if (m_framePen.width() <= 0)
        return;

    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setPen(m_framePen);
    painter.setBrush(Qt::NoBrush);
    if (m_frameless > 0) {
        // The one-pixel outline covers the outermost row and column on
        // every side.
        painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
    } else {
        // Left, right and bottom fall outside the window: only the line
        // along the top edge, under the system title bar, shows.
        painter.drawRect(QRect(QPoint(-1, 0), QPoint(w - 1, h - 1)));
    }
}

void LessMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && m_frameless > 0)
        applyStateMargins();
    ExtendWindow::changeEvent(event);
}

void LessMainWindow::applyStateMargins()
{
    // A maximised window has nothing to resize by and no border to show.
    const int margin = isMaximized() ? 0 : m_borderWidth;
    setContentsMargins(margin, margin, margin, margin);
}

void LessMainWindow::watchWindowHandle()
{
    QWindow *window = windowHandle();
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    m_pressArea = HitNone;
    if (window)
        window->installEventFilter(this);
}

bool LessMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window's mouse events are seen here before any widget gets them,
    // so the bands and the title area win over the widgets beneath them.
    if (m_frameless > 0 && watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return framelessMouseEvent(static_cast<QMouseEvent *>(event));
        case QEvent::Leave:
            showAreaCursor(HitNone);
            break;
        default:
            break;
        }
    }
    return ExtendWindow::eventFilter(watched, event);
}

bool LessMainWindow::framelessMouseEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (event->button() != Qt::LeftButton)
            return false;
        const HitArea area = hitAreaAt(pos);
        if (area == HitNone)
            return false;
        m_pressArea = area;
        m_pressPos = pos;
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (area == HitCaption) {
                if (isMaximized())
                    showNormal();
                else
                    showMaximized();
            }
        } else if (area != HitCaption && m_watchedWindow) {
            m_watchedWindow->startSystemResize(edgesOf(area));
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (event->button() != Qt::LeftButton || m_pressArea == HitNone)
            return false;
        m_pressArea = HitNone;
        return true;
    case QEvent::MouseMove:
        // The window system may keep the release of a move or resize it
        // took over; a move without the button ends the press as well.
        if (m_pressArea != HitNone && !(event->buttons() & Qt::LeftButton))
            m_pressArea = HitNone;
        if (m_pressArea == HitNone) {
            if (event->buttons() == Qt::NoButton)
                showAreaCursor(hitAreaAt(pos));
            return false;
        }
        // Moving starts only once the pointer is dragged, so that a
        // double-click on the title area still arrives.
        if (m_pressArea == HitCaption && m_watchedWindow
            && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            if (m_watchedWindow->startSystemMove())
                m_pressArea = HitNone;
        }
        return true;
    default:
        return false;
    }
}

void LessMainWindow::showAreaCursor(HitArea area)
{
    const Qt::CursorShape shape = cursorOf(area);
    if (shape != Qt::ArrowCursor) {
        setCursor(shape);
        m_cursorSet = true;
    } else if (m_cursorSet) {
        unsetCursor();
        m_cursorSet = false;
    }
}
