/*
 * Publishes the first render handler constructed through an atomic pointer, which only that same
 * object resets, and offers it to the runtime as render process handler too.
 */
#include "qcefrenderapp.h"

#include <atomic>

namespace {
std::atomic<QCefRenderApp *> s_instance{nullptr};
}

QCefRenderApp::QCefRenderApp()
{
    QCefRenderApp *none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

QCefRenderApp::~QCefRenderApp()
{
    QCefRenderApp *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

QCefRenderApp *QCefRenderApp::instance()
{
    return s_instance.load();
}

CefRefPtr<CefRenderProcessHandler> QCefRenderApp::GetRenderProcessHandler()
{
    // The object is its own handler, so no second one has to be kept alive.
    return this;
}
