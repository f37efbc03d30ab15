/*
 * Runs the once-only hooks ahead of QWidget's own event handling, with each follow-up posted at
 * low priority.
 */
#include "extendwidget.h"

ExtendWidget::ExtendWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_hooks(FirstEventHooks::Priorities{Qt::LowEventPriority,
                                          Qt::LowEventPriority,
                                          Qt::LowEventPriority,
                                          Qt::LowEventPriority})
{
}

ExtendWidget::~ExtendWidget() = default;

bool ExtendWidget::event(QEvent *event)
{
    // Events delivered while the QWidget base is being constructed or destroyed do not reach this
    // override, so m_hooks is alive whenever it is used here.
    m_hooks.dispatch(this, event);
    return QWidget::event(event);
}

void ExtendWidget::firstPolishEvent(QEvent *) {}
void ExtendWidget::afterFirstPolishEvent(QEvent *) {}
void ExtendWidget::firstShowEvent(QEvent *) {}
void ExtendWidget::afterFirstShowEvent(QEvent *) {}
void ExtendWidget::firstLayoutRequestEvent(QEvent *) {}
void ExtendWidget::afterFirstLayoutRequestEvent(QEvent *) {}
void ExtendWidget::firstPaintEvent(QEvent *) {}
void ExtendWidget::afterFirstPaintEvent(QEvent *) {}
