#pragma once

#include "firsteventhooks.h"

#include <QDialog>

// Base of the program's dialogs that need once-only set-up.
//
// Adds eight once-only set-up hooks: each "first" hook runs at the first
// Polish, Show, LayoutRequest or Paint event of the object, before QDialog
// handles it; each "after first" hook runs when the follow-up event posted
// at that moment comes back. The default hooks do nothing. All follow-ups
// are posted with low priority.
class ExtendDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExtendDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ExtendDialog() override;

protected:
    bool event(QEvent *event) override;

    virtual void firstPolishEvent(QEvent *event);
    virtual void afterFirstPolishEvent(QEvent *event);
    virtual void firstShowEvent(QEvent *event);
    virtual void afterFirstShowEvent(QEvent *event);
    virtual void firstLayoutRequestEvent(QEvent *event);
    virtual void afterFirstLayoutRequestEvent(QEvent *event);
    virtual void firstPaintEvent(QEvent *event);
    virtual void afterFirstPaintEvent(QEvent *event);

private:
    friend class FirstEventHooks;

    FirstEventHooks m_hooks;
};
