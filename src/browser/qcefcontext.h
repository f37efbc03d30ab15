#pragma once

#include <cef_app.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QCefBrowserApp;
class QCefOtherApp;
class QCefRenderApp;
class QCefWinMsgLoop;

// Owns the browser runtime for the whole process: its settings, the switch
// table every process applies, the application handler of the process's
// role and, in the browser process, the message pump. Create it after the
// application object and before any browser widget; destroy it last.
class QCefContext : public QObject
{
    Q_OBJECT

public:
    // The longest wait at application quit for browsers still closing, so a
    // browser that never finishes closing cannot hang the exit.
    static constexpr int DefaultQuitWaitLimitMs = 10000;

    QCefContext();
    ~QCefContext() override;

    static QCefContext *instance();

    // Call first in main, before the application object exists: sets the
    // application attributes the browser runtime needs. False when called
    // too late.
    static bool prepareApplication();

    // Applied only when path names an existing file.
    void setSubprocessPath(const QString &path);
    void setCachePath(const QString &path);
    // Adds name (stored as given, leading dashes included) with an empty
    // value, or empties the value of an entry of that name.
    void addSwitch(const QByteArray &name);
    // The same with a value ("log-level", "3").
    void addSwitch(const QByteArray &name, const QByteArray &value);

    // 1: this process was a runtime sub-process and has done its work;
    // 0: browser process ready; -1: the runtime refused to initialise.
    int initialise();

    void setQuitWaitLimit(int ms) { m_quitWaitLimitMs = ms; }
    int quitWaitLimit() const { return m_quitWaitLimitMs; }

    const CefSettings &settings() const { return m_settings; }
    const CefBrowserSettings &browserSettings() const { return m_browserSettings; }
    QHash<QByteArray, QByteArray> switches() const { return m_switches; }
    QCefWinMsgLoop *messageLoop() const { return m_loop.get(); }
    CefRefPtr<QCefBrowserApp> browserApp() const;
    CefRefPtr<QCefRenderApp> renderApp() const;
    CefRefPtr<QCefOtherApp> otherApp() const;

public slots:
    // Waits, pumping, until every browser client is gone, for at most
    // quitWaitLimit() milliseconds.
    void onAboutToQuit();
    // One unit of the runtime's work.
    void onMessageLoop();

private:
    void buildArguments();

    CefSettings m_settings;
    CefBrowserSettings m_browserSettings;
    QHash<QByteArray, QByteArray> m_switches;
    CefRefPtr<CefApp> m_browserApp;
    CefRefPtr<CefApp> m_renderApp;
    CefRefPtr<CefApp> m_otherApp;
    std::unique_ptr<QCefWinMsgLoop> m_loop;
    std::vector<std::string> m_arguments;
    std::vector<char *> m_argv;
    bool m_runtimeStarted = false;
    int m_quitWaitLimitMs = DefaultQuitWaitLimitMs;
};
