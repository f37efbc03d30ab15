#pragma once
// The running runtime of the browser process: settings, the application and
// its browser process handler, the one profile, the UI task queue, the IO
// thread and the live browsers. Made by CefInitialize, gone after
// CefShutdown.
//
// How the settings reach Qt WebEngine:
// - switches added in OnBeforeCommandLineProcessing (and no_sandbox as
//   "--no-sandbox", locale as "--lang") go to Chromium through
//   QTWEBENGINE_CHROMIUM_FLAGS, which Qt WebEngine reads once when its
//   context starts; CefInitialize must therefore run before anything else
//   in the process touches Qt WebEngine.
// - cache_path: a disk-backed profile named after the folder, with its
//   storage and HTTP cache inside it; empty: an off-the-record profile.
// - user_agent, accept_language_list (else locale), persist_session_cookies
//   (ForcePersistentCookies) are profile settings.
// - persist_user_preferences, log_severity, resources_dir_path,
//   locales_dir_path and windowless_rendering_enabled have no counterpart.
// - external_message_pump 0: the runtime pumps itself from the Qt event loop.

#include "cef_app.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class QWebEngineProfile;
class CookieMirror;
class DownloadBridge;
class IoThread;
class RuntimeBrowser;
class UiTaskQueue;

class RuntimeContext : public QObject
{
    Q_OBJECT

public:
    RuntimeContext(const CefSettings &settings, CefRefPtr<CefApp> app);
    ~RuntimeContext() override;

    static RuntimeContext *instance();

    // Chromium's command line words made of a command line's switches.
    static QStringList chromiumFlags(CefRefPtr<CefCommandLine> commandLine);

    bool initialize(CefRefPtr<CefCommandLine> commandLine);
    void shutdown();

    const CefSettings &settings() const { return m_settings; }
    CefRefPtr<CefApp> app() const { return m_app; }
    QWebEngineProfile *profile() const { return m_profile; }
    UiTaskQueue &uiTasks() { return *m_uiTasks; }
    IoThread &ioThread() { return *m_ioThread; }
    CookieMirror &cookies() { return *m_cookies; }
    DownloadBridge *downloads() { return m_downloads; }

    void postUiTask(std::function<void()> task, int delayMs = 0);

    int nextBrowserId();
    void addBrowser(CefRefPtr<RuntimeBrowser> browser);
    void removeBrowser(int id);
    CefRefPtr<RuntimeBrowser> browser(int id) const;
    std::vector<CefRefPtr<RuntimeBrowser>> browsers() const;

private:
    void schedulePump(std::int64_t delayMs);

    CefSettings m_settings;
    CefRefPtr<CefApp> m_app;
    CefRefPtr<CefBrowserProcessHandler> m_processHandler;
    QWebEngineProfile *m_profile = nullptr;
    std::unique_ptr<UiTaskQueue> m_uiTasks;
    std::unique_ptr<IoThread> m_ioThread;
    std::unique_ptr<CookieMirror> m_cookies;
    DownloadBridge *m_downloads = nullptr;
    mutable std::mutex m_browsersMutex;
    std::map<int, CefRefPtr<RuntimeBrowser>> m_browsers;
    int m_lastBrowserId = 0;
    bool m_selfPump = false;
};
