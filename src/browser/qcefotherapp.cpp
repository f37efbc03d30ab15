/*
 * Keeps a process-wide pointer to the first handler constructed; a later one leaves it alone, and
 * only the registered one clears it when destroyed.
 */
#include "qcefotherapp.h"

#include <atomic>

namespace {
std::atomic<QCefOtherApp *> s_instance{nullptr};
}

QCefOtherApp::QCefOtherApp()
{
    QCefOtherApp *none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

QCefOtherApp::~QCefOtherApp()
{
    QCefOtherApp *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

QCefOtherApp *QCefOtherApp::instance()
{
    return s_instance.load();
}
