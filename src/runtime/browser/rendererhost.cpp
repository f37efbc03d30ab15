/*
 * Starts one child process for page scripting, talks JSON to it over a local socket, and mirrors
 * the frames and documents of each browser in m_browsers. A page enters through handlePrompt,
 * which turns its prompt into a blocking request to the child and returns the reply as the
 * prompt's answer. Traffic the child begins itself goes through handleIncoming and reaches clients
 * or pages by way of UI tasks. Frame records are shared under m_mutex, which must not be held
 * across request(), because the wait there can handle messages that take the same lock. The
 * connection is made lazily: callers that need the child first go through ensureConnected, while
 * post drops its message when there is no channel.
 */
#include "rendererhost.h"

#include "pagescript.h"
#include "rendererchannel.h"
#include "rendererprocess.h"
#include "runtimebrowser.h"
#include "runtimeframe.h"
#include "valuecodec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>

#include <algorithm>
#include <atomic>

RendererHost *RendererHost::s_instance = nullptr;

namespace {

// How long a page waits for the renderer before it goes on without it.
constexpr int ConnectTimeoutMs = 15000;
// Covers one whole request, however many other messages arrive in between. The script that made
// the call stays stopped in its prompt for this long at worst.
constexpr int RequestTimeoutMs = 30000;

const QString Op = QStringLiteral("op");

// Shared by all browsers, so a frame id is unique in the process. Counting starts at 1, which
// leaves 0 free to mean no parent for main frames.
std::atomic<int64> nextFrameId{1};

// bytes must be a multiple of 4, because the buffer starts uninitialized and is filled in 32-bit
// words: 8 bytes are 2 words and give 16 hex digits. A remainder would stay unfilled.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Goes through all bytes even after a difference, so the time taken does not tell how much of the
// start matched. Empty input never matches, which also means that a cleared token accepts nobody.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// An element that is not an integer becomes -1, which is no valid window.frames index. A value
// that is not an array gives the empty path, the same as the main frame's.
QVector<int> pathOf(const QJsonValue &value)
{
    QVector<int> path;
    for (const QJsonValue v : value.toArray())
        path.append(v.toInt(-1));
    return path;
}

// True only for a longer path: {0,1} lies below {0}, but {0} does not lie below itself. Callers
// handle the root entry separately.
bool startsWith(const QVector<int> &path, const QVector<int> &prefix)
{
    return path.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

QString answerText(const QJsonObject &answer)
{
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

} // namespace

// One place in the frame tree. The frame object outlives the documents shown in it: a new document
// at the same path changes context and keeps frame.
struct RendererHost::FrameEntry
{
    CefRefPtr<RuntimeFrame> frame;
    QVector<int> path;   // window.frames indexes from the main frame; empty for it
    qint64 context = 0;  // the document's context, 0 while none
};

struct RendererHost::BrowserFrames
{
    // The order matters: front() is taken as the main frame throughout, and onContext does a
    // binary search on the rest, so insertions and moves must keep it sorted by path.
    std::vector<FrameEntry> entries; // main frame first, then document order
};

RendererHost *RendererHost::instance()
{
    return s_instance;
}

// Only the first call has an effect; the settings and app of later calls are ignored until
// shutdown has run.
void RendererHost::initialize(const CefSettings &settings, CefRefPtr<CefApp> app)
{
    if (!s_instance)
        s_instance = new RendererHost(settings, app);
}

void RendererHost::shutdown()
{
    // The pointer is cleared after the delete, so instance() still returns the host while its
    // destructor runs. UI tasks that run later find null and do nothing.
    delete s_instance;
    s_instance = nullptr;
}

// The marker and the key are random for each run, so a page's ordinary prompts and properties do
// not collide with them. Both must be set before pageScript() is called, since they are written
// into the script.
RendererHost::RendererHost(const CefSettings &settings, CefRefPtr<CefApp> app)
    : m_subprocessPath(QString::fromStdString(settings.browser_subprocess_path.utf8())), m_app(app),
      m_marker(QStringLiteral("runtime:") + randomHex(16)),
      m_reachKey(QStringLiteral("__runtime_") + randomHex(8))
{
    startRenderer();
}

RendererHost::~RendererHost()
{
    if (m_channel) {
        // The channel is closed before the wait below, as the loss of its connection is the only
        // sign to finish that the child gets from here.
        m_channel->close();
        delete m_channel;
        m_channel = nullptr;
    }
    if (m_process) {
        // Without this the child's normal end during the wait would run the finished handler and
        // be logged as a failure.
        m_process->disconnect(this);
        if (!m_process->waitForFinished(5000)) {
            qWarning("runtime: renderer did not end, killing it");
            m_process->kill();
            m_process->waitForFinished(2000);
        }
        delete m_process;
    }
    delete m_server;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &entry : m_browsers) {
        // Others may still hold references to these frames, so they are detached before their
        // entries go.
        for (auto &f : entry.second->entries)
            f.frame->detach();
    }
    m_browsers.clear();
}

void RendererHost::startRenderer()
{
    QString base = QDir::tempPath();
    // Unix socket paths have a small system limit, about a hundred bytes. With a base of 60
    // characters the path comes to 60 + 16 for the folder + 1 + 16 hex digits = 93, so a longer
    // base is replaced by /tmp.
    if (base.size() > 60)
        base = QStringLiteral("/tmp");
    m_socketDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/melodrop-XXXXXX"));
    if (!m_socketDir->isValid()) {
        qWarning("runtime: no private folder for the renderer channel");
        m_rendererFailed = true;
        return;
    }
    // Only the owner may enter the folder, so other users cannot reach the socket by its path.
    QFile::setPermissions(m_socketDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socketPath = m_socketDir->path() + QLatin1Char('/') + randomHex(8);
    m_token = randomHex(32).toLatin1();

    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The server listens before the child is started, so the child can connect as soon as it runs.
    if (!m_server->listen(socketPath)) {
        qWarning("runtime: renderer channel: %s", qPrintable(m_server->errorString()));
        m_rendererFailed = true;
        return;
    }
    QObject::connect(m_server, &QLocalServer::newConnection, this, &RendererHost::acceptConnection);

    // Without a usable helper program the application starts itself again, and the --type=renderer
    // switch tells that process which role to take.
    QString program = m_subprocessPath;
    if (program.isEmpty() || !QFileInfo(program).isFile())
        program = QCoreApplication::applicationFilePath();
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The token goes through the environment and not the command line, because command lines
    // commonly show up in process listings. The socket path on its own is not enough to be
    // accepted.
    env.insert(QString::fromLatin1(RendererProcess::TokenVariable), QString::fromLatin1(m_token));
    m_process->setProcessEnvironment(env);
    QObject::connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                     [this](int code, QProcess::ExitStatus) {
                         qWarning("runtime: renderer ended (%d)", code);
                         m_rendererFailed = true;
                     });
    // A process that fails to start does not emit finished, so this case needs its own handler to
    // set the flag that ends the wait in ensureConnected.
    QObject::connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning("runtime: renderer could not start");
            m_rendererFailed = true;
        }
    });
    m_process->start(program, {QStringLiteral("--type=renderer"),
                               QStringLiteral("--%1=%2").arg(QLatin1String(RendererProcess::ChannelSwitch),
                                                             socketPath)});
}

// Gives 0 when there is no process or it has ended.
qint64 RendererHost::rendererProcessId() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

// Takes waiting connections until one proves itself with the token; then
// the server stops listening.
void RendererHost::acceptConnection()
{
    while (m_server && m_server->isListening() && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        auto *channel = new RendererChannel(socket, this);
        QJsonObject hello;
        // The hello must be the first message and come within five seconds. The wait blocks, so a
        // silent connection holds up the ones queued behind it for that time.
        if (channel->waitForMessage(5000) && channel->takeMessage(&hello)
            && hello.value(Op).toString() == QLatin1String("hello")
            && sameSecret(hello.value(QStringLiteral("token")).toString().toLatin1(), m_token)) {
            // The token works once. After this line m_token is empty, and sameSecret refuses empty
            // values.
            m_token.clear();
            m_server->close();
            m_channel = channel;
            connect(m_channel, &RendererChannel::messageArrived, this, &RendererHost::dispatchIncoming);
            connect(m_channel, &RendererChannel::disconnected, this, [this] { m_rendererFailed = true; });
            // Messages that arrived together with the hello came before the signal was connected,
            // so they are fetched here by hand.
            dispatchIncoming();
            return;
        }
        qWarning("runtime: refused a connection to the renderer channel");
        channel->close();
        channel->deleteLater();
    }
}

// Blocks until the child has proved itself, the time is up or the child is known to have failed.
// Running out of time does not set m_rendererFailed, so a later call waits again. Once a channel
// exists it is never replaced: after a disconnect the result stays false.
bool RendererHost::ensureConnected(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!m_channel) {
        if (m_rendererFailed || !m_server || !m_server->isListening() || deadline.hasExpired())
            return false;
        // Waits in slices of at most 50 ms, so that the end of the child is noticed soon and not
        // only when the whole time has passed.
        if (!m_server->hasPendingConnections()
            && !m_server->waitForNewConnection(static_cast<int>(qMin<qint64>(50, deadline.remainingTime())))) {
            // The child may have ended without ever connecting.
            if (!m_process || m_process->state() == QProcess::NotRunning || m_process->waitForFinished(1)) {
                m_rendererFailed = true;
                return false;
            }
        }
        // The wait above can already have run acceptConnection through the newConnection signal.
        // The second call is then harmless, since the server no longer listens once a channel is
        // accepted.
        acceptConnection();
    }
    return m_channel->isConnected();
}

void RendererHost::dispatchIncoming()
{
    // While request() waits, its own loop takes the messages. Taking them here as well could
    // swallow the reply it is waiting for.
    if (m_waiting || !m_channel)
        return;
    QJsonObject message;
    while (m_channel && m_channel->takeMessage(&message))
        handleIncoming(message);
}

// Sends without waiting for an answer, which is why releaseFrom may use it with m_mutex held.
// Without a channel the message is dropped silently.
void RendererHost::post(const QJsonObject &message)
{
    if (m_channel)
        m_channel->send(message);
}

// Sends message with a fresh number q and blocks until the reply with the same q arrives. Other
// messages that come first are handled on the way, so the caller must not hold m_mutex. On false,
// reply is left untouched.
bool RendererHost::request(QJsonObject message, QJsonObject *reply)
{
    if (!ensureConnected(ConnectTimeoutMs))
        return false;
    const int q = m_nextRequest++;
    message.insert(QStringLiteral("q"), q);
    ++m_waiting;
    bool answered = false;
    if (m_channel->send(message)) {
        QDeadlineTimer deadline(RequestTimeoutMs);
        QJsonObject incoming;
        while (!answered && m_channel->waitForMessage(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            while (m_channel->takeMessage(&incoming)) {
                // A late reply to an earlier request that timed out carries another q. It goes on
                // to handleIncoming, which has no branch for "re" and so ignores it.
                if (incoming.value(Op).toString() == QLatin1String("re")
                    && incoming.value(QStringLiteral("q")).toInt() == q) {
                    *reply = incoming;
                    answered = true;
                    break;
                }
                handleIncoming(incoming);
            }
        }
    }
    --m_waiting;
    if (!answered)
        qWarning("runtime: the renderer did not answer");
    return answered;
}

RuntimeBrowser *RendererHost::browserById(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &entry : m_browsers) {
        if (entry.first->GetIdentifier() == id)
            return entry.first;
    }
    return nullptr;
}

// Requests of the renderer, outside of any answer it owes.
void RendererHost::handleIncoming(const QJsonObject &message)
{
    const QString op = message.value(Op).toString();
    RuntimeBrowser *browser = browserById(message.value(QStringLiteral("b")).toInt());
    if (!browser)
        return;
    // Captured by the tasks below, so the browser lives until they have run.
    CefRefPtr<RuntimeBrowser> keep(browser);
    // Ids travel as JSON numbers, that is as doubles, which hold integers exactly up to 2^53.
    const int64 frameId = static_cast<int64>(message.value(QStringLiteral("f")).toDouble());
    if (op == QLatin1String("msg")) {
        auto processMessage = ValueCodec::decodeMessage(message.value(QStringLiteral("m")).toObject());
        // Looked up now and not in the task, so the client gets the frame the message came from
        // even if that frame is released in between.
        CefRefPtr<CefFrame> frame = this->frame(browser, frameId);
        if (!processMessage)
            return;
        // Client code is not called directly, because this method can run in the middle of
        // request()'s wait, while a page is stopped in its prompt.
        browser->postUiTask([keep, frame, processMessage] {
            if (auto client = keep->client())
                client->OnProcessMessageReceived(keep.get(), frame, PID_RENDERER, processMessage);
        });
    } else if (op == QLatin1String("exec")) {
        const QString code = message.value(QStringLiteral("code")).toString();
        browser->postUiTask([keep, frameId, code] {
            // The host is looked up again when the task runs, since shutdown() may have deleted it
            // by then.
            if (RendererHost *host = RendererHost::instance())
                host->executeInFrame(keep.get(), frameId, code);
        });
    } else if (op == QLatin1String("load")) {
        if (CefRefPtr<CefFrame> frame = this->frame(browser, frameId))
            frame->LoadURL(message.value(QStringLiteral("url")).toString().toStdString());
    } else if (op == QLatin1String("install")) {
        const qint64 contextId = static_cast<qint64>(message.value(QStringLiteral("c")).toDouble());
        const QJsonArray installs = message.value(QStringLiteral("i")).toArray();
        browser->postUiTask([keep, contextId, installs] {
            if (RendererHost *host = RendererHost::instance())
                host->applyInstalls(keep.get(), contextId, installs);
        });
    }
}

QString RendererHost::pageScript() const
{
    return PageScript::source(m_marker, m_reachKey);
}

// False means that the prompt is not the runtime's, and answer is then unchanged. With the right
// marker the result is always true: unreadable JSON or an unknown type is answered with an empty
// object.
bool RendererHost::handlePrompt(RuntimeBrowser *browser, const QUrl & /*frameOrigin*/, const QString &message,
                                const QString &defaultValue, QString *answer)
{
    if (message != m_marker || !browser)
        return false;
    const QJsonObject request = QJsonDocument::fromJson(defaultValue.toUtf8()).object();
    const QString type = request.value(QStringLiteral("t")).toString();
    QJsonObject result;
    if (type == QLatin1String("ctx"))
        result = onContext(browser, request);
    else if (type == QLatin1String("call"))
        result = onCall(browser, request);
    else if (type == QLatin1String("focus"))
        result = onFocus(browser, request);
    else if (type == QLatin1String("tree"))
        result = onTree(browser, request);
    if (answer)
        *answer = answerText(result);
    return true;
}

// Creates the record with its main frame on first use, so entries is not empty for a known
// browser. Call it with m_mutex held.
RendererHost::BrowserFrames *RendererHost::framesOf(RuntimeBrowser *browser)
{
    auto &frames = m_browsers[browser];
    if (!frames) {
        frames = std::make_unique<BrowserFrames>();
        frames->entries.push_back({new RuntimeFrame(browser, nextFrameId++, true, 0), {}, 0});
    }
    return frames.get();
}

QJsonArray RendererHost::frameList(const BrowserFrames &frames) const
{
    QJsonArray list;
    for (const auto &e : frames.entries) {
        list.append(QJsonObject{{QStringLiteral("id"), static_cast<double>(e.frame->GetIdentifier())},
                                {QStringLiteral("main"), e.frame->IsMain()},
                                {QStringLiteral("parent"), static_cast<double>(e.frame->parentId())},
                                {QStringLiteral("name"), QString::fromStdString(e.frame->GetName().utf8())},
                                {QStringLiteral("url"), QString::fromStdString(e.frame->GetURL().utf8())}});
    }
    return list;
}

// Ends the context at index (and the contexts and frames below it); with
// withFrame the entry's frame goes too. Called with m_mutex held; the
// renderer is told in document order.
void RendererHost::releaseFrom(RuntimeBrowser *browser, BrowserFrames &frames, std::size_t index, bool withFrame)
{
    const QVector<int> root = frames.entries[index].path;
    const bool all = root.isEmpty();
    std::vector<FrameEntry> released;
    std::vector<FrameEntry> kept;
    // Example with paths {}, {0}, {0,0}, {1} and index 1: {0} and {0,0} are released and {1}
    // stays. Without withFrame {0} also stays, with its context set to 0, ready for the next
    // document.
    for (std::size_t i = 0; i < frames.entries.size(); ++i) {
        FrameEntry &e = frames.entries[i];
        const bool below = all ? i > 0 : startsWith(e.path, root);
        if (i == index) {
            // The copy is taken before the context is cleared, because the messages below need the
            // old id.
            released.push_back(e);
            e.context = 0;
            if (!withFrame)
                kept.push_back(e);
        } else if (below) {
            released.push_back(e);
        } else {
            kept.push_back(e);
        }
    }
    frames.entries = std::move(kept);
    const QJsonArray list = frameList(frames);
    // The renderer learns the new frame list with the last release only, so
    // that every released context still has its frame while it is told.
    std::size_t last = released.size();
    // Finds the last released entry that had a document. If none had one, no message is sent at
    // all, and the new list reaches the renderer with a later message.
    for (std::size_t i = 0; i < released.size(); ++i) {
        if (released[i].context)
            last = i;
    }
    for (std::size_t i = 0; i < released.size(); ++i) {
        const FrameEntry &e = released[i];
        if (e.context) {
            QJsonObject message{{Op, QStringLiteral("rel")},
                                {QStringLiteral("b"), browser->GetIdentifier()},
                                {QStringLiteral("f"), static_cast<double>(e.frame->GetIdentifier())},
                                {QStringLiteral("c"), static_cast<double>(e.context)}};
            if (i == last)
                message.insert(QStringLiteral("frames"), list);
            post(message);
        }
        // The first released entry is the root itself, as parents stand before their children.
        // When its frame is kept, only the frames below it are detached.
        if (withFrame || &e != &released.front())
            e.frame->detach();
    }
}

// Registers a new document. A known path keeps its frame and loses its old context and everything
// below it; an unknown path gets a new frame. The renderer then creates its side of the context,
// and its installs go back to the page as "i".
QJsonObject RendererHost::onContext(RuntimeBrowser *browser, const QJsonObject &report)
{
    const bool top = report.value(QStringLiteral("top")).toBool();
    const QVector<int> path = top ? QVector<int>() : pathOf(report.value(QStringLiteral("path")));
    const QString url = report.value(QStringLiteral("url")).toString();
    const QString name = report.value(QStringLiteral("name")).toString();
    QJsonObject message;
    qint64 contextId = 0;
    int64 frameId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        BrowserFrames &frames = *framesOf(browser);
        auto at = std::find_if(frames.entries.begin(), frames.entries.end(),
                               [&](const FrameEntry &e) { return e.path == path; });
        if (at != frames.entries.end()) {
            releaseFrom(browser, frames, static_cast<std::size_t>(at - frames.entries.begin()), false);
            // releaseFrom has replaced the vector, so the old iterator is invalid and the entry
            // must be found again.
            at = std::find_if(frames.entries.begin(), frames.entries.end(),
                              [&](const FrameEntry &e) { return e.path == path; });
        } else {
            int64 parentId = frames.entries.front().frame->GetIdentifier();
            // The parent's path is the own path without its last index: {2,0} belongs to {2}, and
            // {2} to the main frame's empty path. If no entry has that path, the main frame counts
            // as the parent.
            const QVector<int> parentPath = path.mid(0, path.size() - 1);
            for (const auto &e : frames.entries) {
                if (e.path == parentPath)
                    parentId = e.frame->GetIdentifier();
            }
            FrameEntry entry{new RuntimeFrame(browser, nextFrameId++, false, parentId), path, 0};
            // Lexicographic order is document order: {0}, {0,1}, {1}. The search starts after the
            // first entry, so the main frame keeps its place.
            at = std::upper_bound(frames.entries.begin() + 1, frames.entries.end(), entry,
                                  [](const FrameEntry &a, const FrameEntry &b) {
                                      return std::lexicographical_compare(a.path.begin(), a.path.end(),
                                                                          b.path.begin(), b.path.end());
                                  });
            at = frames.entries.insert(at, entry);
        }
        contextId = m_nextContext++;
        at->context = contextId;
        at->frame->setDocument(name, url);
        frameId = at->frame->GetIdentifier();
        message = {{Op, QStringLiteral("ctx")},
                   {QStringLiteral("b"), browser->GetIdentifier()},
                   {QStringLiteral("f"), static_cast<double>(frameId)},
                   {QStringLiteral("c"), static_cast<double>(contextId)},
                   {QStringLiteral("frames"), frameList(frames)}};
    }
    QJsonObject reply;
    QJsonObject answer{{QStringLiteral("c"), static_cast<double>(contextId)},
                       {QStringLiteral("f"), static_cast<double>(frameId)}};
    // Sent only after the lock is released: the wait can run handleIncoming, which locks m_mutex
    // again, and a std::mutex locked twice by one thread deadlocks. If there is no reply, the page
    // still gets its ids, only without installs.
    if (request(message, &reply))
        answer.insert(QStringLiteral("i"), reply.value(QStringLiteral("i")));
    return answer;
}

// Forwards the page's call with all its fields, only putting op and the browser id in place of the
// page's type key. A missing reply becomes an error text under "e", so the script gets an answer
// in either case.
QJsonObject RendererHost::onCall(RuntimeBrowser *browser, const QJsonObject &call)
{
    QJsonObject message = call;
    message.insert(Op, QStringLiteral("call"));
    message.insert(QStringLiteral("b"), browser->GetIdentifier());
    message.remove(QStringLiteral("t"));
    QJsonObject reply;
    if (!request(message, &reply))
        return {{QStringLiteral("e"), QStringLiteral("The renderer did not answer")}};
    QJsonObject answer;
    // Only these keys go back to the page; op and q of the channel stay here.
    for (const QString &key : {QStringLiteral("r"), QStringLiteral("e"), QStringLiteral("i")}) {
        if (reply.contains(key))
            answer.insert(key, reply.value(key));
    }
    return answer;
}

CefRefPtr<RuntimeFrame> RendererHost::frameOfContext(RuntimeBrowser *browser, qint64 contextId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_browsers.find(browser);
    if (it == m_browsers.end())
        return nullptr;
    for (const auto &e : it->second->entries) {
        if (e.context == contextId)
            return e.frame;
    }
    return nullptr;
}

// Needs no reply, so it posts and returns an empty answer at once. A context that is no longer
// known is ignored.
QJsonObject RendererHost::onFocus(RuntimeBrowser *browser, const QJsonObject &request)
{
    const qint64 contextId = static_cast<qint64>(request.value(QStringLiteral("c")).toDouble());
    CefRefPtr<RuntimeFrame> frame = frameOfContext(browser, contextId);
    if (frame && ensureConnected(ConnectTimeoutMs))
        post({{Op, QStringLiteral("focus")},
              {QStringLiteral("b"), browser->GetIdentifier()},
              {QStringLiteral("f"), static_cast<double>(frame->GetIdentifier())},
              {QStringLiteral("n"), request.value(QStringLiteral("n"))}});
    return {};
}

// The main document's list of the frames it can see: frames whose place is
// gone are released; known documents that moved take their new place.
QJsonObject RendererHost::onTree(RuntimeBrowser *browser, const QJsonObject &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_browsers.find(browser);
    if (it == m_browsers.end())
        return {};
    BrowserFrames &frames = *it->second;
    // A report from a main document that has since been replaced describes an old tree and must
    // not change the present one.
    if (frames.entries.front().context != static_cast<qint64>(request.value(QStringLiteral("c")).toDouble()))
        return {};
    // A document the main frame could read is known by its context; a place
    // it could not read (cross-origin) keeps whatever frame is there.
    std::vector<bool> keep(frames.entries.size(), false);
    keep[0] = true;
    std::vector<QVector<int>> unreadable;
    for (const QJsonValue v : request.value(QStringLiteral("l")).toArray()) {
        const QJsonObject o = v.toObject();
        const QVector<int> path = pathOf(o.value(QStringLiteral("p")));
        const qint64 context = static_cast<qint64>(o.value(QStringLiteral("c")).toDouble());
        if (!context) {
            unreadable.push_back(path);
            continue;
        }
        // Contexts identify documents wherever they have moved. If {0} had context 5 and {1}
        // context 6, and the report names only context 6 at {0}, that entry takes path {0} and the
        // one with context 5 is released.
        for (std::size_t i = 1; i < frames.entries.size(); ++i) {
            if (frames.entries[i].context == context) {
                frames.entries[i].path = path;
                keep[i] = true;
            }
        }
    }
    for (std::size_t i = 1; i < frames.entries.size(); ++i) {
        if (!keep[i] && std::find(unreadable.begin(), unreadable.end(), frames.entries[i].path) != unreadable.end())
            keep[i] = true;
    }
    // The frames are collected first, because each releaseFrom rebuilds the entries and shifts
    // their indexes.
    std::vector<CefRefPtr<RuntimeFrame>> gone;
    for (std::size_t i = 1; i < frames.entries.size(); ++i) {
        if (!keep[i])
            gone.push_back(frames.entries[i].frame);
    }
    for (const auto &frame : gone) {
        const auto at = std::find_if(frames.entries.begin(), frames.entries.end(),
                                     [&](const FrameEntry &e) { return e.frame == frame; });
        // The frame can be missing already, when it lay below one released earlier in this loop.
        if (at != frames.entries.end())
            releaseFrom(browser, frames, static_cast<std::size_t>(at - frames.entries.begin()), true);
    }
    // Moved entries may be out of order now, and the binary search in onContext relies on the
    // order.
    std::stable_sort(frames.entries.begin() + 1, frames.entries.end(), [](const FrameEntry &a, const FrameEntry &b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end());
    });
    return {};
}

void RendererHost::browserCreated(RuntimeBrowser *browser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    framesOf(browser);
}

// The releases of the browser's contexts are sent before "closed", so the renderer ends each
// document while it still knows the browser. A second call finds no record and sends nothing.
void RendererHost::browserClosed(RuntimeBrowser *browser)
{
    std::unique_ptr<BrowserFrames> frames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_browsers.find(browser);
        if (it == m_browsers.end())
            return;
        releaseFrom(browser, *it->second, 0, true);
        frames = std::move(it->second);
        m_browsers.erase(it);
    }
    post({{Op, QStringLiteral("closed")}, {QStringLiteral("b"), browser->GetIdentifier()}});
}

// Null for a browser that was never registered or is already closed.
CefRefPtr<CefFrame> RendererHost::mainFrame(RuntimeBrowser *browser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_browsers.find(browser);
    return it == m_browsers.end() ? nullptr : it->second->entries.front().frame;
}

CefRefPtr<CefFrame> RendererHost::frame(RuntimeBrowser *browser, int64 identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_browsers.find(browser);
    if (it == m_browsers.end())
        return nullptr;
    for (const auto &e : it->second->entries) {
        if (e.frame->GetIdentifier() == identifier)
            return e.frame;
    }
    return nullptr;
}

// Counts the main frame too; 0 means that the browser is not known.
std::size_t RendererHost::frameCount(RuntimeBrowser *browser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_browsers.find(browser);
    return it == m_browsers.end() ? 0 : it->second->entries.size();
}

void RendererHost::frameIdentifiers(RuntimeBrowser *browser, std::vector<int64> &identifiers)
{
    // Cleared before the lookup, so an unknown browser gives an empty list and not the caller's
    // old contents.
    identifiers.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_browsers.find(browser);
    if (it == m_browsers.end())
        return;
    for (const auto &e : it->second->entries)
        identifiers.push_back(e.frame->GetIdentifier());
}

// runJavaScript works on the main frame, so code for a child is wrapped in a main-frame script
// that looks up the child's document by context. A child without a document, or an unknown frame,
// runs nothing.
void RendererHost::executeInFrame(RuntimeBrowser *browser, int64 frameId, const QString &code)
{
    QWebEnginePage *page = browser->page();
    if (!page)
        return;
    qint64 context = 0;
    bool main = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_browsers.find(browser);
        if (it == m_browsers.end())
            return;
        for (const auto &e : it->second->entries) {
            if (e.frame->GetIdentifier() == frameId) {
                main = e.frame->IsMain();
                context = e.context;
            }
        }
    }
    if (main)
        page->runJavaScript(code);
    else if (context)
        page->runJavaScript(PageScript::reachDocument(m_reachKey, context,
                                                      QStringLiteral("h.run(%1)").arg(PageScript::literal(code))));
}

void RendererHost::childSource(RuntimeBrowser *browser, int64 frameId, CefRefPtr<CefStringVisitor> visitor)
{
    QWebEnginePage *page = browser->page();
    qint64 context = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_browsers.find(browser);
        if (it != m_browsers.end()) {
            for (const auto &e : it->second->entries) {
                if (e.frame->GetIdentifier() == frameId)
                    context = e.context;
            }
        }
    }
    CefRefPtr<RuntimeBrowser> keep(browser);
    // Without a page or a document there is nothing to ask, yet the visitor still gets its call,
    // with an empty string.
    if (!page || !context) {
        browser->postUiTask([visitor] { visitor->Visit(CefString()); });
        return;
    }
    page->runJavaScript(PageScript::reachDocument(m_reachKey, context, QStringLiteral("h.html()")),
                        [keep, visitor](const QVariant &result) {
                            // An unreachable document evaluates to null, which becomes an empty
                            // string here.
                            const std::string text = result.toString().toStdString();
                            keep->postUiTask([visitor, text] { visitor->Visit(text); });
                        });
}

// The target is named by context and not by frame. Context numbers are not used again, so installs
// for a document that has been replaced do not end up in its successor.
void RendererHost::applyInstalls(RuntimeBrowser *browser, qint64 contextId, const QJsonArray &installs)
{
    QWebEnginePage *page = browser->page();
    if (!page || installs.isEmpty())
        return;
    // Compact JSON is also a valid JavaScript array expression, so the list goes into the call
    // without quoting.
    const QString list = QString::fromUtf8(QJsonDocument(installs).toJson(QJsonDocument::Compact));
    page->runJavaScript(PageScript::reachDocument(m_reachKey, contextId, QStringLiteral("h.install(%1)").arg(list)));
}

// May block for up to the connect timeout when the renderer is not there yet. If it cannot be
// reached, the message is dropped and the caller is not told.
void RendererHost::sendToRenderer(RuntimeBrowser *browser, int64 frameId, CefRefPtr<CefProcessMessage> message)
{
    if (ensureConnected(ConnectTimeoutMs))
        post({{Op, QStringLiteral("msg")},
              {QStringLiteral("b"), browser->GetIdentifier()},
              {QStringLiteral("f"), static_cast<double>(frameId)},
              {QStringLiteral("m"), ValueCodec::encodeMessage(message)}});
}
