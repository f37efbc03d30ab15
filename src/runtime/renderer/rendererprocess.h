#pragma once
// The renderer sub-process: connects to the browser process, proves itself
// with the token, then serves the application's render process handler
// until the connection goes away. Everything runs on this process's main
// thread, one request at a time, in the order the browser process sent them.

#include "cef_app.h"

#include <QJsonObject>
#include <QObject>

#include <map>

class RendererBrowser;
class RendererChannel;
class RuntimeV8Context;

class RendererProcess : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ChannelSwitch = "renderer-channel";
    static constexpr const char *TokenVariable = "MELODROP_RENDERER_TOKEN";

    explicit RendererProcess(CefRefPtr<CefApp> app);
    ~RendererProcess() override;

    // The one instance while run() serves, else null.
    static RendererProcess *current();

    // Returns the process exit code: 0 after the browser process went away,
    // 1 when the connection could not be made.
    int run(const QString &channelPath, const QByteArray &token);

    void sendToBrowser(const QJsonObject &message);
    CefRefPtr<CefV8Context> contextOfFrame(int64 frameId) const;

private:
    void serve();
    void handle(const QJsonObject &message);
    void reply(const QJsonObject &request, QJsonObject answer);
    void onContextCreated(const QJsonObject &message);
    void onContextReleased(const QJsonObject &message);
    void onCall(const QJsonObject &message);
    void onFocus(const QJsonObject &message);
    void onMessage(const QJsonObject &message);
    void onBrowserClosed(const QJsonObject &message);
    void sendPendingInstalls(qint64 exceptContext);
    CefRefPtr<RendererBrowser> browserFor(const QJsonObject &message);

    static RendererProcess *s_current;

    CefRefPtr<CefApp> m_app;
    CefRefPtr<CefRenderProcessHandler> m_handler;
    RendererChannel *m_channel = nullptr;
    std::map<int, CefRefPtr<RendererBrowser>> m_browsers;
    std::map<qint64, CefRefPtr<RuntimeV8Context>> m_contexts;
    std::map<int64, qint64> m_frameContexts;
    bool m_serving = false;
};
