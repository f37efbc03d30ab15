/*
 * Runs the once-only hooks ahead of QDialog's own event handling; with low priority throughout,
 * the after hooks wait behind normal-priority events already queued for the thread.
 */
#include "extenddialog.h"

ExtendDialog::ExtendDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_hooks(FirstEventHooks::Priorities{Qt::LowEventPriority,
                                          Qt::LowEventPriority,
                                          Qt::LowEventPriority,
                                          Qt::LowEventPriority})
{
}

ExtendDialog::~ExtendDialog() = default;

bool ExtendDialog::event(QEvent *event)
{
    // The event goes on to QDialog whether or not a hook ran, so a hook cannot swallow it.
    m_hooks.dispatch(this, event);
    return QDialog::event(event);
}

void ExtendDialog::firstPolishEvent(QEvent *) {}
void ExtendDialog::afterFirstPolishEvent(QEvent *) {}
void ExtendDialog::firstShowEvent(QEvent *) {}
void ExtendDialog::afterFirstShowEvent(QEvent *) {}
void ExtendDialog::firstLayoutRequestEvent(QEvent *) {}
void ExtendDialog::afterFirstLayoutRequestEvent(QEvent *) {}
void ExtendDialog::firstPaintEvent(QEvent *) {}
void ExtendDialog::afterFirstPaintEvent(QEvent *) {}
