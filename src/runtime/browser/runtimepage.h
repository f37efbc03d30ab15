#pragma once
// The Qt WebEngine page behind a browser. It routes what Qt asks the page
// synchronously: script prompts (the runtime's own page bridges first, then
// Qt's default), console messages, new windows, navigation requests and
// certificate errors.
//
// Script dialogs never block a page that has no browser (not yet adopted,
// or closed while the page object still lives): alert returns at once,
// confirm and prompt answer "cancel". A bridge message of the runtime's own
// page scripts never opens a dialog, with or without a browser.

#include <QPointer>
#include <QWebEnginePage>

#include <functional>

class RuntimeBrowser;

class RuntimePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit RuntimePage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~RuntimePage() override;

    // Deletes every page still alive (with the view it belongs to): the
    // profile must outlive its pages.
    static void deleteAll();

    void setBrowser(RuntimeBrowser *browser);
    RuntimeBrowser *browser() const { return m_browser; }

    // A page made for a window the page script opened: its first navigation
    // request is not followed but handed to onFirstNavigation.
    void holdFirstNavigation(std::function<void(const QUrl &)> onFirstNavigation);

    // The transition type of the last main-frame navigation request.
    int lastTransitionType() const { return m_lastTransition; }

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    bool certificateError(const QWebEngineCertificateError &error) override;

private:
    static bool isBridgeMessage(const QString &msg);

    RuntimeBrowser *m_browser = nullptr;
    std::function<void(const QUrl &)> m_onFirstNavigation;
    int m_lastTransition = 1;
};
