#pragma once

#include "qcefusegate.h"

#include <cef_base.h>

#include <atomic>

class QCefWidget;

// The shared back pointer from runtime-side objects (delegates, response
// filters, favicon callbacks) to their widget. Those objects may outlive the
// widget and may run on the runtime's IO thread; they reach the widget only
// through a Use, which keeps the widget from being torn down while it lasts.
// The widget clears the link (main thread) before it goes; clear() waits for
// the uses in progress, later uses find no widget.
class QCefWidgetLink : public virtual CefBaseRefCounted
{
public:
    class Use
    {
    public:
        explicit Use(QCefWidgetLink *link);
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

        QCefWidget *widget() const { return m_widget; }
        explicit operator bool() const { return m_widget != nullptr; }

    private:
        QCefUseGate::Use m_use;
        QCefWidget *m_widget = nullptr;
    };

    explicit QCefWidgetLink(QCefWidget *widget);

    // The widget without entering the gate: main thread only (the thread
    // that clears the link).
    QCefWidget *widget() const { return m_widget.load(std::memory_order_acquire); }
    // Main thread. After it returns no Use sees the widget any more.
    void clear();

private:
    QCefUseGate m_gate;
    std::atomic<QCefWidget *> m_widget;

    IMPLEMENT_REFCOUNTING(QCefWidgetLink);
};
