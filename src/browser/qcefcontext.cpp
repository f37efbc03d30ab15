/*
 * Configures the runtime, starts it in the role the command line asks for, and ties its end to the
 * application's. The constructor fills in defaults that the setters can change until initialise(),
 * which either runs a helper process to its end or brings up the browser process. When Qt is about
 * to quit, the context waits a limited time for remaining clients; its destructor then shuts the
 * runtime down. The application object has to exist before the context, or the wait is not
 * connected.
 */
#include "qcefcontext.h"

#include "qcefbrowserapp.h"
#include "qcefmetatypes.h"
#include "qcefotherapp.h"
#include "qcefrenderapp.h"
#include "qcefwinmsgloop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>

namespace {
std::atomic<QCefContext *> s_instance{nullptr};
}

QCefContext::QCefContext()
{
    m_settings.no_sandbox = 1;
    // With no UI thread of its own and an external pump, the runtime asks for work through
    // OnScheduleMessagePumpWork().
    m_settings.multi_threaded_message_loop = 0;
    m_settings.external_message_pump = 1;
    m_settings.windowless_rendering_enabled = 0;
    m_settings.log_severity = LOGSEVERITY_DISABLE;
    m_settings.locale = "zh-CN";
    m_settings.accept_language_list = "zh-CN";
    m_settings.user_agent = "Mozilla/5.0 AppleWebKit/537.36 Chrome/103.0.5060.134 Safari/537.36 Edg/103.0.5060.134";
    m_settings.persist_session_cookies = 1;
    m_settings.persist_user_preferences = 1;
    m_settings.background_color = 0;

    m_browserSettings.windowless_frame_rate = 30;
    m_browserSettings.background_color = 0;

    m_switches.insert("disable-gpu-compositing", "1");
    m_switches.insert("disable-gpu-shader-disk-cache", QByteArray());

    registerCefMetaTypes();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QCefContext::onAboutToQuit);

    QCefContext *none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

QCefContext::~QCefContext()
{
    // Clearing the instance first stops further pump requests; the app references go before
    // CefShutdown(), and the loop outlives it. A helper process never sets m_runtimeStarted and so
    // skips the shutdown.
    QCefContext *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
    m_browserApp = nullptr;
    m_renderApp = nullptr;
    m_otherApp = nullptr;
    if (m_runtimeStarted)
        CefShutdown();
    m_loop.reset();
}

bool QCefContext::prepareApplication()
{
    return CefPrepareApplication();
}

QCefContext *QCefContext::instance()
{
    return s_instance.load();
}

void QCefContext::setSubprocessPath(const QString &path)
{
    if (!path.isEmpty() && QFile::exists(path))
        m_settings.browser_subprocess_path = path.toStdString();
}

void QCefContext::setCachePath(const QString &path)
{
    m_settings.cache_path = path.toStdString();
}

void QCefContext::addSwitch(const QByteArray &name)
{
    m_switches.insert(name, QByteArray());
}

void QCefContext::addSwitch(const QByteArray &name, const QByteArray &value)
{
    m_switches.insert(name, value);
}

CefRefPtr<QCefBrowserApp> QCefContext::browserApp() const
{
    // The cast holds because initialise() stores nothing but a QCefBrowserApp there; null stays
    // null.
    return static_cast<QCefBrowserApp *>(m_browserApp.get());
}

CefRefPtr<QCefRenderApp> QCefContext::renderApp() const
{
    return static_cast<QCefRenderApp *>(m_renderApp.get());
}

CefRefPtr<QCefOtherApp> QCefContext::otherApp() const
{
    return static_cast<QCefOtherApp *>(m_otherApp.get());
}

void QCefContext::buildArguments()
{
    m_arguments.clear();
    if (QCoreApplication::instance()) {
        for (const QString &argument : QCoreApplication::arguments())
            m_arguments.push_back(argument.toStdString());
    } else {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> parts = cmdline.readAll().split('\0');
            for (const QByteArray &part : parts) {
                if (!part.isEmpty())
                    m_arguments.push_back(part.toStdString());
            }
        }
    }
    // The pointers lead into the strings' own buffers, so they are collected only once m_arguments
    // is complete. The closing null is not counted: three arguments give argc 3 and four entries.
    m_argv.clear();
    for (std::string &argument : m_arguments)
        m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
}

int QCefContext::initialise()
{
    CefEnableHighDPISupport();
    buildArguments();
    const CefMainArgs args(static_cast<int>(m_arguments.size()), m_argv.data());
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(args.argc, args.argv);

    // Helper processes carry a type switch. CefExecuteProcess() returns when the helper's work is
    // over, and 1 tells the caller that this was no browser process.
    if (commandLine->HasSwitch("type")) {
        CefRefPtr<CefApp> app;
        if (commandLine->GetSwitchValue("type") == CefString("renderer")) {
            m_renderApp = new QCefRenderApp;
            app = m_renderApp;
        } else {
            m_otherApp = new QCefOtherApp;
            app = m_otherApp;
        }
        CefExecuteProcess(args, app, nullptr);
        return 1;
    }

    // The runtime has no message loop of its own here: the Qt event loop
    // pumps it.
    if (!m_loop)
        m_loop = std::make_unique<QCefWinMsgLoop>();
    m_browserApp = new QCefBrowserApp;
    m_runtimeStarted = true;
    // The loop is created before this call, since the runtime can already ask for work while it
    // starts.
    if (!CefInitialize(args, m_settings, m_browserApp, nullptr))
        return -1;
    m_loop->warmUp();
    return 0;
}

void QCefContext::onAboutToQuit()
{
    QCefBrowserApp *app = QCefBrowserApp::instance();
    if (!app || app->liveObjectCount() == 0)
        return;

    // Clients need events to be processed before they can finish closing, so a nested loop runs
    // instead of a sleep.
    QEventLoop wait;
    QTimer tick;
    tick.setInterval(1000);
    QElapsedTimer elapsed;
    elapsed.start();
    // Checked once a second: clients gone after 1.2 s end the wait at the 2 s tick, and the limit
    // can be overrun by up to a tick.
    connect(&tick, &QTimer::timeout, &wait, [&] {
        if (app->liveObjectCount() == 0 || elapsed.elapsed() >= m_quitWaitLimitMs)
            wait.quit();
    });
    tick.start();
    wait.exec();
    if (app->liveObjectCount() > 0)
        qWarning("QCefContext::onAboutToQuit() gave up waiting for %d browser client(s)", app->liveObjectCount());
}

void QCefContext::onMessageLoop()
{
    CefDoMessageLoopWork();
}
