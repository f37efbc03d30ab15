#include "runtimeview.h"

#include <QWindow>

RuntimeView::RuntimeView(QWidget *parent)
    : QWebEngineView(parent)
{
    // A view placed in a native window has no parent widget: to Qt it is a
    // top-level window of its own, and a shown one. As such it would keep the
    // program alive after its last real window closed (Qt ends the event loop
    // only when no shown top-level window that quits on close is left, and
    // looks only when a window closes, not when a view is hidden or deleted
    // later). A view is part of whatever window holds its browser, never a
    // window of the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

RuntimeView::~RuntimeView()
{
    unwatchHost();
}

void RuntimeView::setVisible(bool visible)
{
    QWebEngineView::setVisible(visible);
    updatePainting();
}

bool RuntimeView::hostShown() const
{
    QWindow *own = windowHandle();
    for (QWindow *window = own ? own->parent() : nullptr; window; window = window->parent()) {
        // Another program's window: its state is not ours to know.
        if (window->type() == Qt::ForeignWindow)
            return true;
        if (!window->isVisible())
            return false;
    }
    return true;
}

void RuntimeView::updatePainting()
{
    unwatchHost();
    if (!isVisible()) {
        setUpdatesEnabled(true);
        return;
    }
    const bool shown = hostShown();
    setUpdatesEnabled(shown);
    if (!shown)
        watchHost();
}

void RuntimeView::watchHost()
{
    // The chain above may change as well: every change looks again from the start.
    QWindow *own = windowHandle();
    for (QWindow *window = own ? own->parent() : nullptr; window; window = window->parent()) {
        m_hostConnections.append(connect(window, &QWindow::visibleChanged, this, &RuntimeView::updatePainting));
        m_hostConnections.append(
            connect(window, &QObject::destroyed, this, &RuntimeView::updatePainting, Qt::QueuedConnection));
    }
}

void RuntimeView::unwatchHost()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_hostConnections))
        disconnect(connection);
    m_hostConnections.clear();
}
