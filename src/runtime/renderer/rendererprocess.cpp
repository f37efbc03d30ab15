/*
 * Runs a renderer sub-process from its command line to its exit code. CefExecuteProcess() reads
 * the switches and the token, then run() connects and serve() passes each incoming message to
 * handle(), which picks a handler by its "op" field. The handlers keep the maps of browsers and
 * contexts up to date, call the application's render process handler and answer requests. Global
 * properties set by the application travel back with the answer of the context concerned, or as
 * separate "install" messages.
 */
#include "rendererprocess.h"

#include "rendererbrowser.h"
#include "rendererchannel.h"
#include "rendererframe.h"
#include "runtimedomnode.h"
#include "runtimev8context.h"
#include "runtimev8value.h"
#include "valuecodec.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QLocalSocket>

#include <cstring>
#include <memory>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

RendererProcess *RendererProcess::s_current = nullptr;

namespace {

const QString Op = QStringLiteral("op");

// Identifiers travel as JSON doubles, exact up to 2^53; a missing field gives 0.
int64 int64Of(const QJsonValue &value)
{
    return static_cast<int64>(value.toDouble());
}

// "--name=value" or "-name=value"; "--name value" when the next argument is
// no switch.
bool switchValue(int argc, char **argv, const char *name, std::string *value)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *arg = argv[i];
        // A bare "--" ends the switches; what follows is not searched.
        if (std::strcmp(arg, "--") == 0)
            break;
        if (arg[0] != '-')
            continue;
        arg += (arg[1] == '-') ? 2 : 1;
        // Compares the prefix only, and the character after it decides. For the name "type",
        // "--type=renderer" gives "renderer", while "--types=x" matches neither test below and the
        // search goes on.
        if (std::strncmp(arg, name, length) != 0)
            continue;
        if (arg[length] == '=') {
            *value = arg + length + 1;
            return true;
        }
        if (arg[length] == '\0') {
            *value = (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-') ? argv[i + 1] : "";
            return true;
        }
    }
    return false;
}

} // namespace

// The handler is fetched once and kept. It is null without an application, which is why each
// callback is guarded.
RendererProcess::RendererProcess(CefRefPtr<CefApp> app)
    : m_app(app), m_handler(app ? app->GetRenderProcessHandler() : nullptr)
{
}

// The application may hold references to contexts and browsers beyond this object's life, so they
// are marked invalid rather than just released.
RendererProcess::~RendererProcess()
{
    if (s_current == this)
        s_current = nullptr;
    for (auto &entry : m_contexts)
        entry.second->invalidate();
    for (auto &entry : m_browsers)
        entry.second->detach();
}

RendererProcess *RendererProcess::current()
{
    return s_current;
}

int RendererProcess::run(const QString &channelPath, const QByteArray &token)
{
    auto *socket = new QLocalSocket;
    socket->connectToServer(channelPath);
    if (!socket->waitForConnected(10000)) {
        qWarning("runtime: renderer cannot reach the browser process: %s", qPrintable(socket->errorString()));
        // No channel has taken the socket over yet, so it must be deleted here.
        delete socket;
        return 1;
    }
    m_channel = new RendererChannel(socket, this);
    m_channel->send({{Op, QStringLiteral("hello")}, {QStringLiteral("token"), QString::fromLatin1(token)}});
    // The event loop is not running yet, so the greeting is pushed out by waiting.
    m_channel->flush(10000);
    // Set before serving, because frames reach the channel and their contexts through current()
    // while handlers run.
    s_current = this;
    serve();
    s_current = nullptr;
    return 0;
}

void RendererProcess::serve()
{
    QEventLoop loop;
    connect(m_channel, &RendererChannel::messageArrived, this, [this] {
        // Replying waits on the socket, which can read more messages and raise this signal again.
        // The nested call returns, and the loop already running takes them, so requests are not
        // interleaved.
        if (m_serving)
            return;
        m_serving = true;
        QJsonObject message;
        while (m_channel->takeMessage(&message))
            handle(message);
        m_serving = false;
    });
    connect(m_channel, &RendererChannel::disconnected, &loop, &QEventLoop::quit);
    QJsonObject message;
    // Messages read while the greeting was flushed raised no signal here, so they are taken before
    // the loop starts.
    while (m_channel->takeMessage(&message))
        handle(message);
    // A disconnection during the loop above has already raised its signal; exec() would then wait
    // for a quit that does not come again.
    if (m_channel->isConnected())
        loop.exec();
}

void RendererProcess::sendToBrowser(const QJsonObject &message)
{
    if (m_channel)
        m_channel->send(message);
}

CefRefPtr<CefV8Context> RendererProcess::contextOfFrame(int64 frameId) const
{
    // Goes from frame to context identifier to context; a gap in either map gives null.
    const auto it = m_frameContexts.find(frameId);
    if (it == m_frameContexts.end())
        return nullptr;
    const auto c = m_contexts.find(it->second);
    return c == m_contexts.end() ? nullptr : c->second;
}

// An unknown operation that carries "q" still gets an empty answer, so the asker is not left
// waiting.
void RendererProcess::handle(const QJsonObject &message)
{
    const QString op = message.value(Op).toString();
    if (op == QLatin1String("ctx"))
        onContextCreated(message);
    else if (op == QLatin1String("rel"))
        onContextReleased(message);
    else if (op == QLatin1String("call"))
        onCall(message);
    else if (op == QLatin1String("focus"))
        onFocus(message);
    else if (op == QLatin1String("msg"))
        onMessage(message);
    else if (op == QLatin1String("closed"))
        onBrowserClosed(message);
    else if (message.contains(QStringLiteral("q")))
        reply(message, {});
}

// The request's "q" is copied so the answer can be matched to it. The flush holds up further
// handling until the answer is written, for at most 30 seconds.
void RendererProcess::reply(const QJsonObject &request, QJsonObject answer)
{
    answer.insert(Op, QStringLiteral("re"));
    answer.insert(QStringLiteral("q"), request.value(QStringLiteral("q")));
    m_channel->send(answer);
    m_channel->flush(30000);
}

// Finds or creates the browser and applies the frame list if the message has one. Call it before
// looking up a frame, or a newly reported frame will not be found.
CefRefPtr<RendererBrowser> RendererProcess::browserFor(const QJsonObject &message)
{
    const int id = message.value(QStringLiteral("b")).toInt();
    auto &browser = m_browsers[id];
    if (!browser)
        browser = new RendererBrowser(id);
    if (message.contains(QStringLiteral("frames")))
        browser->updateFrames(message.value(QStringLiteral("frames")).toArray());
    return browser;
}

void RendererProcess::onContextCreated(const QJsonObject &message)
{
    auto browser = browserFor(message);
    const qint64 contextId = int64Of(message.value(QStringLiteral("c")));
    const int64 frameId = int64Of(message.value(QStringLiteral("f")));
    CefRefPtr<CefFrame> frame = browser->frameById(frameId);
    CefRefPtr<RuntimeV8Context> context = new RuntimeV8Context(contextId, browser.get(), frame);
    // Both maps are filled before the callback, so the frame's GetV8Context() already finds this
    // context there.
    m_contexts[contextId] = context;
    m_frameContexts[frameId] = contextId;
    if (m_handler)
        m_handler->OnContextCreated(browser.get(), frame, context.get());
    reply(message, {{QStringLiteral("i"), context->takeInstalls()}});
    // The answer has taken this context's properties; this sends those the handler set on other
    // contexts.
    sendPendingInstalls(contextId);
}

void RendererProcess::onContextReleased(const QJsonObject &message)
{
    const qint64 contextId = int64Of(message.value(QStringLiteral("c")));
    const auto it = m_contexts.find(contextId);
    if (it == m_contexts.end())
        return;
    // Keeps the context alive through the callback once the map has let go of it.
    CefRefPtr<RuntimeV8Context> context = it->second;
    m_contexts.erase(it);
    const int64 frameId = int64Of(message.value(QStringLiteral("f")));
    const auto fc = m_frameContexts.find(frameId);
    // The frame may already have a newer context. If frame 5 got context 11 before context 10 is
    // released, its entry says 11 and must stay.
    if (fc != m_frameContexts.end() && fc->second == contextId)
        m_frameContexts.erase(fc);
    if (m_handler)
        m_handler->OnContextReleased(context->GetBrowser(), context->GetFrame(), context.get());
    // Invalidated after the callback, so the handler can still use the context there.
    context->invalidate();
    // The new frame list comes last, because applying it can detach the frame the callback was
    // given.
    if (message.contains(QStringLiteral("frames")))
        browserFor(message);
}

void RendererProcess::onCall(const QJsonObject &message)
{
    const qint64 contextId = int64Of(message.value(QStringLiteral("c")));
    const auto it = m_contexts.find(contextId);
    CefRefPtr<RuntimeV8Context> context = it == m_contexts.end() ? nullptr : it->second;
    CefRefPtr<RuntimeV8Value> function =
        context ? context->functionById(message.value(QStringLiteral("fn")).toInt()) : nullptr;
    // The context may have been released, or the identifier may be unknown, by the time the call
    // arrives; the script then gets an error.
    if (!function || !function->GetFunctionHandler()) {
        reply(message, {{QStringLiteral("e"), QStringLiteral("The function is no longer available")}});
        return;
    }
    CefV8ValueList arguments;
    for (const QJsonValue a : message.value(QStringLiteral("a")).toArray())
        arguments.push_back(ValueCodec::decodeV8(a, context.get()));
    // Without an object in "th", the function runs on the context's global object.
    CefRefPtr<CefV8Value> object = message.value(QStringLiteral("th")).isObject()
        ? ValueCodec::decodeV8(message.value(QStringLiteral("th")), context.get())
        : context->GetGlobal();
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    const bool handled = function->GetFunctionHandler()->Execute(function->GetFunctionName(), object, arguments,
                                                                 retval, exception);
    QJsonObject answer;
    // An exception wins over a return value. If Execute() returns false or sets no value, the
    // answer has neither "e" nor "r".
    if (!exception.empty())
        answer.insert(QStringLiteral("e"), QString::fromStdString(exception.utf8()));
    else if (handled && retval)
        answer.insert(QStringLiteral("r"), ValueCodec::encodeV8(retval, context.get()));
    answer.insert(QStringLiteral("i"), context->takeInstalls());
    reply(message, answer);
    sendPendingInstalls(contextId);
}

void RendererProcess::onFocus(const QJsonObject &message)
{
    auto browser = browserFor(message);
    CefRefPtr<CefFrame> frame = browser->frameById(int64Of(message.value(QStringLiteral("f"))));
    // Stays null when "n" is no object, which tells the handler that no node has the focus.
    CefRefPtr<CefDOMNode> node;
    const QJsonValue n = message.value(QStringLiteral("n"));
    if (n.isObject()) {
        const QJsonObject o = n.toObject();
        node = new RuntimeDOMNode(DOM_NODE_TYPE_ELEMENT, o.value(QStringLiteral("tag")).toString().toStdString(),
                                  o.value(QStringLiteral("ed")).toBool());
    }
    if (m_handler)
        m_handler->OnFocusedNodeChanged(browser.get(), frame, node);
    // No answer carries properties here, so 0 is passed to except no context; this relies on 0 not
    // being a context identifier.
    sendPendingInstalls(0);
}

void RendererProcess::onMessage(const QJsonObject &message)
{
    auto browser = browserFor(message);
    CefRefPtr<CefFrame> frame = browser->frameById(int64Of(message.value(QStringLiteral("f"))));
    auto processMessage = ValueCodec::decodeMessage(message.value(QStringLiteral("m")).toObject());
    if (m_handler && processMessage)
        m_handler->OnProcessMessageReceived(browser.get(), frame, PID_BROWSER, processMessage);
    sendPendingInstalls(0);
}

void RendererProcess::onBrowserClosed(const QJsonObject &message)
{
    const int id = message.value(QStringLiteral("b")).toInt();
    const auto it = m_browsers.find(id);
    if (it == m_browsers.end())
        return;
    // Detached explicitly, since the handler may keep its reference. Contexts are left alone here
    // and go through onContextReleased().
    it->second->detach();
    m_browsers.erase(it);
}

// Global properties set outside a request of their own document are applied
// by the browser process.
void RendererProcess::sendPendingInstalls(qint64 exceptContext)
{
    for (auto &entry : m_contexts) {
        RuntimeV8Context *context = entry.second.get();
        if (entry.first == exceptContext || !context->hasPendingInstalls())
            continue;
        CefRefPtr<CefBrowser> browser = context->GetBrowser();
        m_channel->send({{Op, QStringLiteral("install")},
                         {QStringLiteral("b"), browser ? browser->GetIdentifier() : 0},
                         {QStringLiteral("c"), static_cast<double>(entry.first)},
                         {QStringLiteral("i"), context->takeInstalls()}});
    }
}

// Returns -1 when there is no type switch, so the caller can carry on as the main process.
// Otherwise the result is an exit code: 0 for a type other than "renderer", else that of the
// renderer.
int CefExecuteProcess(const CefMainArgs &args, CefRefPtr<CefApp> application, void * /*windowsSandboxInfo*/)
{
    std::string type;
    if (!switchValue(args.argc, args.argv, "type", &type) || type.empty())
        return -1;
    // Runs for each sub-process type, before unsupported ones are turned away.
    if (application) {
        auto commandLine = CefCommandLine::CreateCommandLine();
        if (commandLine) {
            commandLine->InitFromArgv(args.argc, args.argv);
            application->OnBeforeCommandLineProcessing(type, commandLine);
        }
    }
    if (type != "renderer")
        return 0;

#ifdef Q_OS_LINUX
    // Do not outlive the browser process, even when it is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    std::string channel;
    switchValue(args.argc, args.argv, RendererProcess::ChannelSwitch, &channel);
    const QByteArray token = qgetenv(RendererProcess::TokenVariable);
    // Removed once read, so processes started from here do not inherit it.
    qunsetenv(RendererProcess::TokenVariable);
    if (channel.empty() || token.isEmpty()) {
        qWarning("runtime: renderer started without its channel");
        return 1;
    }

    std::unique_ptr<QCoreApplication> ownApp;
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "renderer";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);

    int code = 0;
    {
        // The inner scope destroys the process object, with its channel and socket, while the
        // QCoreApplication still exists.
        RendererProcess process(application);
        code = process.run(QString::fromStdString(channel), token);
    }
    return code;
}
