#pragma once

#include <cef_app.h>

#include <QMutex>
#include <QSet>

// Application handler shared by every process role: applies the context's
// switch table to the runtime's command line and keeps the set of live
// clients that registered with it. The set is guarded by a mutex: clients
// join it on the main thread and may leave it from any runtime thread.
class QCefApp : public CefApp
{
public:
    QCefApp();
    ~QCefApp() override;

    void OnBeforeCommandLineProcessing(const CefString &processType,
                                       CefRefPtr<CefCommandLine> commandLine) override;

    void addLiveObject(const void *object);
    void removeLiveObject(const void *object);
    int liveObjectCount() const;
    bool hasLiveObject(const void *object) const;

private:
    mutable QMutex m_liveMutex;
    QSet<const void *> m_liveObjects;
};
