/*
 * Loads the widget pointer only for uses the gate admits, and nulls it before the gate closes.
 */
#include "qcefwidgetlink.h"

QCefWidgetLink::Use::Use(QCefWidgetLink *link)
    : m_use(link->m_gate)
{
    if (m_use)
        m_widget = link->m_widget.load(std::memory_order_acquire);
}

QCefWidgetLink::QCefWidgetLink(QCefWidget *widget)
    : m_widget(widget)
{
}

void QCefWidgetLink::clear()
{
    m_widget.store(nullptr, std::memory_order_release);
    m_gate.close();
}
