/*
 * Starts, drives and ends the browser runtime behind the global Cef functions. CefInitialize
 * builds the command line, lets the application change it, and creates the one context, which
 * hands the switches to Chromium and sets up the profile, cookies, downloads and IO thread. Work
 * for the UI thread then waits in the task queue, whose scheduler asks for a pump, and
 * CefDoMessageLoopWork runs what is due. CefPrepareApplication and CefEnableHighDPISupport take
 * effect only before the application object exists, whereas CefInitialize needs that object.
 * CefShutdown takes everything down in a fixed order and deletes the context.
 */
#include "runtimecontext.h"

#include "cookiemirror.h"
#include "downloadbridge.h"
#include "iothread.h"
#include "rendererhost.h"
#include "runtimebrowser.h"
#include "runtimecommandline.h"
#include "runtimeconvert.h"
#include "runtimepage.h"
#include "uitaskqueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {
RuntimeContext *g_context = nullptr;
} // namespace

RuntimeContext::RuntimeContext(const CefSettings &settings, CefRefPtr<CefApp> app)
    : m_settings(settings)
    , m_app(app)
    , m_uiTasks(std::make_unique<UiTaskQueue>())
{
    // The first context registers itself and the destructor clears only its own entry, so a
    // further context would not disturb it.
    if (!g_context)
        g_context = this;
}

RuntimeContext::~RuntimeContext()
{
    if (g_context == this)
        g_context = nullptr;
}

RuntimeContext *RuntimeContext::instance()
{
    return g_context;
}

QStringList RuntimeContext::chromiumFlags(CefRefPtr<CefCommandLine> commandLine)
{
    QStringList flags;
    if (!commandLine)
        return flags;
    std::vector<CefString> argv;
    commandLine->GetArgv(argv);
    // Starts at 1 to skip the program. GetArgv writes switches with two dashes, so one given as -x
    // is passed on as --x, while plain arguments are left out.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const QString word = toQString(argv[i]);
        if (word == QLatin1String("--"))
            break;
        if (word.startsWith(QLatin1String("--")))
            flags.append(word);
    }
    return flags;
}

// Returns false when the cache directory cannot be made; the caller must then still call shutdown.
// The command line must not be null.
bool RuntimeContext::initialize(CefRefPtr<CefCommandLine> commandLine)
{
    // Settings only fill gaps: a switch already on the command line wins over the matching
    // setting.
    if (m_settings.no_sandbox && !commandLine->HasSwitch("no-sandbox"))
        commandLine->AppendSwitch("no-sandbox");
    if (!m_settings.locale.empty() && !commandLine->HasSwitch("lang"))
        commandLine->AppendSwitchWithValue("lang", m_settings.locale);

    // Flags from the environment come first and a repeated word is added once: --a in the
    // environment with --a --b=1 on the command line gives --a --b=1. Whole words are compared, so
    // --b=1 and --b=2 would both stay.
    QStringList flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &flag : chromiumFlags(commandLine)) {
        if (!flags.contains(flag))
            flags.append(flag);
    }
    // Has to happen before the profile is made, because Qt WebEngine reads this variable when it
    // starts Chromium.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toLocal8Bit());

    if (m_app)
        m_processHandler = m_app->GetBrowserProcessHandler();
    m_selfPump = !m_settings.external_message_pump;
    // Set before the first task is posted further down, so that task can already ask for a pump.
    m_uiTasks->setScheduler([this](std::int64_t delayMs) { schedulePump(delayMs); });

    const QString cachePath = toQString(m_settings.cache_path);
    if (cachePath.isEmpty()) {
        // A profile made without a name is off the record: cookies and cache stay in memory.
        m_profile = new QWebEngineProfile(this);
    } else {
        const QString absolute = QDir(cachePath).absolutePath();
        if (!QDir().mkpath(absolute))
            return false;
        // The profile is named after the last part of the path, so /data/web gives web. The root
        // directory has no such part and gets the fixed name.
        QString name = QFileInfo(absolute).fileName();
        if (name.isEmpty())
            name = QStringLiteral("runtime");
        m_profile = new QWebEngineProfile(name, this);
        m_profile->setPersistentStoragePath(absolute);
        m_profile->setCachePath(QDir(absolute).filePath(QStringLiteral("HttpCache")));
        m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // The forced policy also saves session cookies to disk; the other saves only those that
        // carry an expiry date.
        m_profile->setPersistentCookiesPolicy(m_settings.persist_session_cookies
                                                  ? QWebEngineProfile::ForcePersistentCookies
                                                  : QWebEngineProfile::AllowPersistentCookies);
    }
    if (!m_settings.user_agent.empty())
        m_profile->setHttpUserAgent(toQString(m_settings.user_agent));
    // An explicit language list wins over the locale; with neither set, Qt's default stays.
    if (!m_settings.accept_language_list.empty())
        m_profile->setHttpAcceptLanguage(toQString(m_settings.accept_language_list));
    else if (!m_settings.locale.empty())
        m_profile->setHttpAcceptLanguage(toQString(m_settings.locale));

    m_cookies = std::make_unique<CookieMirror>();
    m_cookies->attach(m_profile->cookieStore());

    m_downloads = new DownloadBridge(m_profile, this);
    m_ioThread = std::make_unique<IoThread>();

    RendererHost::initialize(m_settings, m_app);

    if (m_processHandler) {
        // The lambda holds its own reference to the handler. Being queued, the callback comes from
        // a later pump and not from inside CefInitialize.
        CefRefPtr<CefBrowserProcessHandler> handler = m_processHandler;
        postUiTask([handler] { handler->OnContextInitialized(); });
    }
    return true;
}

// Also runs after a failed initialize, when the profile and IO thread do not exist yet, hence the
// null checks. The order matters: browsers first, then the sources of new tasks, then the pages,
// and the profile after them.
void RuntimeContext::shutdown()
{
    RendererHost::shutdown();
    // Loops over a copy with the lock released, so a browser can leave the map during destroyNow
    // without breaking the loop or blocking on the mutex.
    for (const auto &browser : browsers())
        browser->destroyNow();
    {
        std::lock_guard<std::mutex> lock(m_browsersMutex);
        m_browsers.clear();
    }
    // The thread is stopped before the queue is cleared, so tasks it posts on its way out are
    // dropped as well.
    if (m_ioThread)
        m_ioThread->stopAndWait();
    // The scheduler captures this context, which is about to be deleted, so it is removed before
    // the waiting tasks are dropped.
    m_uiTasks->setScheduler(nullptr);
    m_uiTasks->clear();
    delete m_downloads;
    m_downloads = nullptr;
    RuntimePage::deleteAll();
    // Chromium finishes tearing down the pages' contents after they are
    // deleted; a profile deleted right after them can be used by that
    // teardown. The profile goes with the next turn of the event loop, or
    // with Qt WebEngine's own teardown at exit.
    if (m_profile) {
        // As a child of the context, the profile would be deleted together with it right after
        // this method, and deleteLater would gain nothing.
        m_profile->setParent(nullptr);
        m_profile->deleteLater();
    }
    m_profile = nullptr;
    m_ioThread.reset();
    m_cookies.reset();
    m_processHandler = nullptr;
    m_app = nullptr;
}

void RuntimeContext::postUiTask(std::function<void()> task, int delayMs)
{
    m_uiTasks->post(std::move(task), delayMs);
}

void RuntimeContext::schedulePump(std::int64_t delayMs)
{
    if (m_selfPump) {
        // With the context as receiver, a timer still running when the context is deleted never
        // fires.
        QTimer::singleShot(int(delayMs), this, [] { CefDoMessageLoopWork(); });
        return;
    }
    // With an external pump the embedder gets the delay and has to call CefDoMessageLoopWork
    // itself.
    if (m_processHandler)
        m_processHandler->OnScheduleMessagePumpWork(delayMs);
}

int RuntimeContext::nextBrowserId()
{
    std::lock_guard<std::mutex> lock(m_browsersMutex);
    // Ids count upwards and are not handed out again after a browser is removed.
    return ++m_lastBrowserId;
}

void RuntimeContext::addBrowser(CefRefPtr<RuntimeBrowser> browser)
{
    std::lock_guard<std::mutex> lock(m_browsersMutex);
    // The map holds a reference, which keeps the browser alive until removeBrowser or shutdown
    // lets go of it.
    m_browsers[browser->GetIdentifier()] = browser;
}

void RuntimeContext::removeBrowser(int id)
{
    // Declared before the lock so that it is released after it: if this was the last reference,
    // the browser is destroyed with the mutex already free. An unknown id does nothing.
    CefRefPtr<RuntimeBrowser> gone;
    std::lock_guard<std::mutex> lock(m_browsersMutex);
    auto it = m_browsers.find(id);
    if (it != m_browsers.end()) {
        gone = it->second;
        m_browsers.erase(it);
    }
}

CefRefPtr<RuntimeBrowser> RuntimeContext::browser(int id) const
{
    std::lock_guard<std::mutex> lock(m_browsersMutex);
    auto it = m_browsers.find(id);
    return it == m_browsers.end() ? nullptr : it->second;
}

std::vector<CefRefPtr<RuntimeBrowser>> RuntimeContext::browsers() const
{
    std::lock_guard<std::mutex> lock(m_browsersMutex);
    std::vector<CefRefPtr<RuntimeBrowser>> list;
    for (const auto &pair : m_browsers)
        list.push_back(pair.second);
    return list;
}

// ---------------------------------------------------------------------------

bool CefCurrentlyOn(CefThreadId threadId)
{
    switch (threadId) {
    case TID_UI:
        // The UI thread is the one the application object lives in; without that object, no thread
        // counts as UI.
        return QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread();
    case TID_IO:
        return IoThread::isCurrent();
    }
    return false;
}

void CefEnableHighDPISupport()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

bool CefPrepareApplication()
{
    // Both settings below must be made before the application object is created, so a late call
    // changes nothing and reports false.
    if (QCoreApplication::instance())
        return false;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium composites pages in software here; Qt Quick only shows the
    // finished frames. Its software renderer does that without an OpenGL
    // context per view, which costs about 50 MB a view in software OpenGL
    // (hidden task views add up). A backend the user chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    return true;
}

bool CefInitialize(const CefMainArgs &args, const CefSettings &settings, CefRefPtr<CefApp> application,
                   void * /*windowsSandboxInfo*/)
{
    // Refuses to run without an application object, off the UI thread, or while a context already
    // exists.
    if (!QCoreApplication::instance() || !CefCurrentlyOn(TID_UI) || RuntimeContext::instance())
        return false;
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    if (args.argc > 0 && args.argv) {
        commandLine->InitFromArgv(args.argc, args.argv);
    } else {
        CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
        // Works on a copy, so the application's changes do not reach an object that others may
        // already hold.
        if (global)
            commandLine = global->Copy();
    }
    if (application)
        application->OnBeforeCommandLineProcessing(CefString(), commandLine);
    // The global shares this very object, so switches that initialize adds from the settings show
    // up there too.
    RuntimeCommandLine::setGlobal(commandLine);

    auto *context = new RuntimeContext(settings, application);
    if (!context->initialize(commandLine)) {
        // Releases whatever initialize had set up before it failed; the destructor alone only
        // clears the global pointer and the members.
        context->shutdown();
        delete context;
        return false;
    }
    return true;
}

void CefDoMessageLoopWork()
{
    RuntimeContext *context = RuntimeContext::instance();
    // A call without a context, or from another thread, is ignored, so a late pump after
    // CefShutdown does no harm.
    if (!context || !CefCurrentlyOn(TID_UI))
        return;
    context->uiTasks().runDue();
}

void CefShutdown()
{
    RuntimeContext *context = RuntimeContext::instance();
    if (!context || !CefCurrentlyOn(TID_UI))
        return;
    context->shutdown();
    // Clears the instance pointer, after which the pump and a second CefShutdown do nothing.
    delete context;
}
