#pragma once
// src/runtime/include: the runtime's public interface, the same for both
// sides of the process boundary (browser process and renderer sub-process);
// the rest of the program sees only these headers.
//
// Process start and stop, the application and its process handlers.
//
// The runtime drives a Chromium through Qt WebEngine. It runs with an
// external message pump: everything it reports on the UI thread is queued
// and delivered inside CefDoMessageLoopWork, and the browser process handler
// is asked, through OnScheduleMessagePumpWork, when to pump next.
//
// Process roles: the browser process calls CefInitialize. A process started
// with a "type" switch is a sub-process of the runtime and calls
// CefExecuteProcess, which does the role's work and returns its exit code.
// The "renderer" role hosts the application's render process handler: the
// browser process starts one such process (the executable named by
// CefSettings::browser_subprocess_path, else this executable) and routes the
// script contexts of its pages, script function calls and process messages
// through it.

#include "cef_client.h"
#include "cef_command_line.h"
#include "cef_dom.h"
#include "cef_v8.h"

struct CefMainArgs
{
    CefMainArgs() = default;
    CefMainArgs(int argc_, char **argv_) : argc(argc_), argv(argv_) {}
    int argc = 0;
    char **argv = nullptr;
};

struct CefSettings
{
    int no_sandbox = 0;
    CefString browser_subprocess_path;
    int multi_threaded_message_loop = 0;
    int external_message_pump = 0;
    int windowless_rendering_enabled = 0;
    // Profile folder: cookies, local storage, HTTP cache. Empty: in memory.
    CefString cache_path;
    int persist_session_cookies = 0;
    int persist_user_preferences = 0;
    CefString user_agent;
    CefString locale;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    CefString resources_dir_path;
    CefString locales_dir_path;
    cef_color_t background_color = 0;
    CefString accept_language_list;
};

class CefBrowserProcessHandler : public virtual CefBaseRefCounted
{
public:
    virtual void OnContextInitialized() {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> /*commandLine*/) {}
    // Any thread. Asks for one CefDoMessageLoopWork after delayMs
    // milliseconds (0: as soon as possible).
    virtual void OnScheduleMessagePumpWork(int64 /*delayMs*/) {}
    virtual CefRefPtr<CefClient> GetDefaultClient() { return nullptr; }
};

class CefRenderProcessHandler : public virtual CefBaseRefCounted
{
public:
    virtual void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                  CefRefPtr<CefV8Context> /*context*/) {}
    virtual void OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefV8Context> /*context*/) {}
    // node is null when nothing editable-or-not has the focus.
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                      CefRefPtr<CefDOMNode> /*node*/) {}
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                          CefRefPtr<CefFrame> /*frame*/,
                                          CefProcessId /*sourceProcess*/,
                                          CefRefPtr<CefProcessMessage> /*message*/)
    {
        return false;
    }
};

class CefApp : public virtual CefBaseRefCounted
{
public:
    // Called once per process before the runtime reads its command line;
    // processType is empty in the browser process.
    virtual void OnBeforeCommandLineProcessing(const CefString & /*processType*/,
                                               CefRefPtr<CefCommandLine> /*commandLine*/) {}
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// Qt high-DPI scaling is an application attribute set before the
// application object exists; this only records the wish.
void CefEnableHighDPISupport();

// Sets the application attributes the browser needs (shared OpenGL
// contexts). Call it before the application object exists; afterwards it
// does nothing and returns false.
bool CefPrepareApplication();

// In a sub-process (a "type" switch on the command line): runs the role's
// work to its end and returns the exit code (>= 0). In the browser process:
// returns -1 at once.
int CefExecuteProcess(const CefMainArgs &args, CefRefPtr<CefApp> application,
                      void *windowsSandboxInfo);

// Browser process only, on the Qt main thread, after the QApplication exists.
bool CefInitialize(const CefMainArgs &args, const CefSettings &settings,
                   CefRefPtr<CefApp> application, void *windowsSandboxInfo);

// Delivers the queued UI-thread callbacks.
void CefDoMessageLoopWork();

// Closes every remaining browser and releases the runtime.
void CefShutdown();
