/*
 * Runs the once-only hooks ahead of QMainWindow's own event handling, with a separate follow-up
 * priority for each kind.
 */
#include "extendwindow.h"

// The priorities are indexed by Kind, so their order must stay Polish, Show, LayoutRequest, Paint.
ExtendWindow::ExtendWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , m_hooks(FirstEventHooks::Priorities{Qt::LowEventPriority,
                                          Qt::NormalEventPriority,
                                          Qt::NormalEventPriority,
                                          Qt::NormalEventPriority})
{
}

ExtendWindow::~ExtendWindow() = default;

bool ExtendWindow::event(QEvent *event)
{
    m_hooks.dispatch(this, event);
    return QMainWindow::event(event);
}

// The defaults are empty rather than pure, so a derived window overrides only the hooks it needs.
void ExtendWindow::firstPolishEvent(QEvent *) {}
void ExtendWindow::afterFirstPolishEvent(QEvent *) {}
void ExtendWindow::firstShowEvent(QEvent *) {}
void ExtendWindow::afterFirstShowEvent(QEvent *) {}
void ExtendWindow::firstLayoutRequestEvent(QEvent *) {}
void ExtendWindow::afterFirstLayoutRequestEvent(QEvent *) {}
void ExtendWindow::firstPaintEvent(QEvent *) {}
void ExtendWindow::afterFirstPaintEvent(QEvent *) {}
