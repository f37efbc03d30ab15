#pragma once
// The application the runtime tests give CefInitialize: it asks for the
// test-only switch that accepts the fixture site's self-signed certificate
// and drives CefDoMessageLoopWork from a single-shot QTimer whenever the
// runtime asks for a pump, as the product's message loop does.

#include "cef_app.h"

#include <QObject>
#include <QTimer>

#include <atomic>

class CorePump : public QObject
{
    Q_OBJECT

public:
    CorePump();

    // Any thread.
    void schedule(qint64 delayMs);
    // True while CefDoMessageLoopWork runs on this pump.
    static bool insidePump();
    int pumpCount() const { return m_pumps; }
    int requestCount() const { return m_requests; }

private:
    void work();

    QTimer m_timer;
    std::atomic<int> m_requests{0};
    int m_pumps = 0;
};

class CoreTestApp : public CefApp, public CefBrowserProcessHandler
{
public:
    explicit CoreTestApp(CorePump *pump) : m_pump(pump) {}

    void OnBeforeCommandLineProcessing(const CefString &processType,
                                       CefRefPtr<CefCommandLine> commandLine) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnContextInitialized() override { m_initialized = true; }
    void OnScheduleMessagePumpWork(int64 delayMs) override;

    bool contextInitialized() const { return m_initialized; }

private:
    CorePump *m_pump;
    std::atomic<bool> m_initialized{false};

    IMPLEMENT_REFCOUNTING(CoreTestApp);
};
