/*
 * Scrolls a view to the row reported last, from the event loop, and holds back while the user is
 * busy in the view. follow() only stores the index and arms a zero timer; scrollToLatest() decides
 * when it fires. The event filter and the scroll bars both report to userActed(), which restarts
 * the one clock userIsActive() reads.
 */
#include "workfollower.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScrollBar>

WorkFollower::WorkFollower(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &WorkFollower::scrollToLatest);
    view->installEventFilter(this);
    // Mouse and wheel events arrive at the viewport, key events at the view itself.
    view->viewport()->installEventFilter(this);
    // actionTriggered comes only from the user's own use of a bar, never
    // from a scroll made by the program.
    for (QScrollBar *bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::actionTriggered, this, &WorkFollower::userActed);
        connect(bar, &QScrollBar::sliderPressed, this, &WorkFollower::userActed);
    }
}

void WorkFollower::follow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Held as a persistent index: it moves with its row when others come or go before the timer
    // fires.
    m_latest = index;
    if (!m_timer.isActive())
        m_timer.start();
}

bool WorkFollower::userIsActive() const
{
    // The clock is invalid until the first action, which counts as quiet.
    return m_sinceUser.isValid() && !m_sinceUser.hasExpired(m_quietMs);
}

void WorkFollower::userActed()
{
    m_sinceUser.start();
}

bool WorkFollower::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
        userActed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WorkFollower::scrollToLatest()
{
    const QModelIndex index = m_latest;
    // Cleared before the checks, so a follow that is held back is dropped and not made up for
    // later.
    m_latest = QPersistentModelIndex();
    // A row deleted meanwhile, or a view nobody sees, needs nothing.
    if (!index.isValid() || !m_view->isVisible() || userIsActive())
        return;
    m_view->scrollTo(index, QAbstractItemView::EnsureVisible);
}
