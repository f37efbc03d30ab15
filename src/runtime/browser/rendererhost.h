#pragma once
// The browser process's side of the renderer sub-process, and the frames of
// every browser.
//
// The sub-process (CefSettings::browser_subprocess_path, else this
// executable) is started with "--type=renderer --renderer-channel=<path>".
// It connects back over a local socket whose name is random and lives in a
// private folder (owner only), and proves itself with a one-time token that
// it finds in its environment; the server stops listening once the child is
// in. The child ends when the connection goes away (and, on Linux, when this
// process dies).
//
// Pages talk to the host through a script that runs at the creation of
// every frame document (pageScript()): it calls the page's prompt() with a
// private marker and a JSON request, which the page class hands to
// handlePrompt() and which is answered synchronously. So:
// - each frame document reports itself: it gets a context number and its
//   frame's identifier, the render process handler's OnContextCreated runs
//   in the sub-process while the document waits, and the properties it set
//   on the global object (functions included) exist before the page's own
//   scripts run;
// - a call of such a function waits for CefV8Handler::Execute in the
//   sub-process; its exception text is thrown in the page as an Error with
//   that message;
// - focus changes are reported as they happen (OnFocusedNodeChanged).
//
// Frames (Qt WebEngine exposes none): the main frame keeps its identifier
// for the browser's life; a child frame is known by its place under its
// parent (window.frames index) and keeps its identifier while that place
// holds documents; its descendants go when it navigates. A new main
// document ends every context of the old one (OnContextReleased, in
// document order), a new child document ends the old one's. Frames whose
// document never ran the page script (sandboxed frames without scripts,
// documents Chromium blocks dialogs in) are not known.
//
// Limits: values from the page are copies (see RuntimeV8Value); a frame
// removed from its parent's document without a navigation is noticed at
// the next main-frame load end; script in a child frame runs through the
// main frame, which must reach the child's window: cross-origin children
// cannot be reached and their code does not run.

#include "cef_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QLocalServer;
class QProcess;
class QTemporaryDir;
class QUrl;
class RendererChannel;
class RuntimeBrowser;
class RuntimeFrame;

class RendererHost : public QObject
{
    Q_OBJECT

public:
    // null before CefInitialize and after CefShutdown.
    static RendererHost *instance();
    // End of CefInitialize: starts the sub-process.
    static void initialize(const CefSettings &settings, CefRefPtr<CefApp> app);
    // First thing in CefShutdown: ends the sub-process and forgets all frames.
    static void shutdown();

    // The script the page class runs at the creation of every frame document
    // (main world, sub-frames too).
    QString pageScript() const;
    // The text the page script's bridge calls pass as the prompt message.
    QString marker() const { return m_marker; }
    // RuntimePage::javaScriptPrompt: false when the prompt is not the page
    // script's (then the page behaves as usual).
    bool handlePrompt(RuntimeBrowser *browser, const QUrl &frameOrigin, const QString &message,
                      const QString &defaultValue, QString *answer);

    void browserCreated(RuntimeBrowser *browser);
    void browserClosed(RuntimeBrowser *browser);
    // Any thread.
    CefRefPtr<CefFrame> mainFrame(RuntimeBrowser *browser);
    CefRefPtr<CefFrame> frame(RuntimeBrowser *browser, int64 identifier);
    std::size_t frameCount(RuntimeBrowser *browser);
    void frameIdentifiers(RuntimeBrowser *browser, std::vector<int64> &identifiers);

    // RuntimeFrame: runs code in the frame's current document (UI thread).
    void executeInFrame(RuntimeBrowser *browser, int64 frameId, const QString &code);
    // RuntimeFrame::GetSource of a child frame (UI thread); the visitor is
    // called inside the pump.
    void childSource(RuntimeBrowser *browser, int64 frameId, CefRefPtr<CefStringVisitor> visitor);
    // RuntimeFrame::SendProcessMessage(PID_RENDERER).
    void sendToRenderer(RuntimeBrowser *browser, int64 frameId, CefRefPtr<CefProcessMessage> message);
    // The sub-process's id, 0 when none runs.
    qint64 rendererProcessId() const;

private:
    struct FrameEntry;
    struct BrowserFrames;

    RendererHost(const CefSettings &settings, CefRefPtr<CefApp> app);
    ~RendererHost() override;

    void startRenderer();
    void acceptConnection();
    bool ensureConnected(int msecs);
    void dispatchIncoming();
    void handleIncoming(const QJsonObject &message);
    bool request(QJsonObject message, QJsonObject *reply);
    void post(const QJsonObject &message);

    QJsonObject onContext(RuntimeBrowser *browser, const QJsonObject &request);
    QJsonObject onCall(RuntimeBrowser *browser, const QJsonObject &request);
    QJsonObject onFocus(RuntimeBrowser *browser, const QJsonObject &request);
    QJsonObject onTree(RuntimeBrowser *browser, const QJsonObject &request);
    void releaseFrom(RuntimeBrowser *browser, BrowserFrames &frames, std::size_t index, bool withFrame);
    QJsonArray frameList(const BrowserFrames &frames) const;
    BrowserFrames *framesOf(RuntimeBrowser *browser);
    RuntimeBrowser *browserById(int id);
    void applyInstalls(RuntimeBrowser *browser, qint64 contextId, const QJsonArray &installs);
    CefRefPtr<RuntimeFrame> frameOfContext(RuntimeBrowser *browser, qint64 contextId);

    static RendererHost *s_instance;

    const QString m_subprocessPath;
    CefRefPtr<CefApp> m_app;
    std::unique_ptr<QTemporaryDir> m_socketDir;
    QLocalServer *m_server = nullptr;
    QProcess *m_process = nullptr;
    RendererChannel *m_channel = nullptr;
    QByteArray m_token;
    QString m_marker;
    QString m_reachKey;
    int m_nextRequest = 1;
    int m_waiting = 0;
    bool m_rendererFailed = false;

    mutable std::mutex m_mutex; // guards m_browsers and the frame lists in it
    std::map<RuntimeBrowser *, std::unique_ptr<BrowserFrames>> m_browsers;
    qint64 m_nextContext = 1;
};
