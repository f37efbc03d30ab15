/*
 * Publishes the first browser app constructed through an atomic pointer that can be read from any
 * thread.
 */
#include "qcefbrowserapp.h"

#include <atomic>

namespace {
std::atomic<QCefBrowserApp *> s_instance{nullptr};
}

QCefBrowserApp::QCefBrowserApp()
{
    QCefBrowserApp *none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

QCefBrowserApp::~QCefBrowserApp()
{
    // The exchange does nothing unless this object holds the slot, so a second app cannot clear
    // the first.
    QCefBrowserApp *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

QCefBrowserApp *QCefBrowserApp::instance()
{
    return s_instance.load();
}

CefRefPtr<CefBrowserProcessHandler> QCefBrowserApp::GetBrowserProcessHandler()
{
    return this;
}
