#pragma once

#include "firsteventhooks.h"

#include <QMainWindow>

// Base of the program's main windows.
//
// Adds eight once-only set-up hooks: each "first" hook runs at the first
// Polish, Show, LayoutRequest or Paint event of the object, before QMainWindow
// handles it; each "after first" hook runs when the follow-up event posted
// at that moment comes back. The default hooks do nothing.
//
// The follow-up of the first Polish event is posted with low priority, the
// other three with normal priority, so they come back ahead of low-priority
// work queued at the same time.
class ExtendWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ExtendWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ExtendWindow() override;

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
