#pragma once
// Desktop notices ("a catalog is done", "the task list has come to rest"):
// through the desktop's notification service (org.freedesktop.Notifications
// on the session bus) when the bus has one, otherwise as the balloon of a
// tray icon when the desktop has a tray, otherwise not at all. The setting
// Notify turns them off.
//
// Nothing here waits for the bus: the notice is sent without waiting for its
// answer, and whether the service is there is learnt in the background (a
// query when the connection is set, then the bus's announcements of the
// name's owner). A service that is only started by the bus on demand counts
// as there. Until the first answers have come, a notice goes to the bus; a
// notice the service refuses or never answers goes to the tray instead.
//
// The first notice that finds no service says so in the log, once per
// notifier (with where it went instead).
//
// The caller (the task list window) owns one notifier and keeps it.

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QSystemTrayIcon;

class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    enum Route {
        NoRoute,       // not shown: turned off, or neither a service nor a tray
        DBusRoute,     // sent to the notification service
        TrayRoute,     // shown as the tray icon's balloon
        RecorderRoute, // handed to the recorder (see setRecorder)
    };
    Q_ENUM(Route)

    // Receives the notices in place of the desktop.
    using Recorder = std::function<void(const QString &summary, const QString &body)>;

    // On the session bus.
    explicit DesktopNotifier(QObject *parent = nullptr);
    // On that bus (tests give a private one).
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Moves to another bus; what was learnt about the old one is forgotten
    // and answers still to come from it are ignored.
    void setConnection(const QDBusConnection &bus);
    QDBusConnection connection() const { return m_bus; }

    // The setting Notify (on when there are no settings).
    bool enabled() const;
    // Whether the bus has said if the service is running and if it can be
    // started; until then route() is DBusRoute. Always true on a bus that is
    // not connected.
    bool serviceKnown() const;
    // How a notice would go now.
    Route route() const;
    // Shows one notice and says how. Returns at once, whatever the bus does.
    Route notify(const QString &summary, const QString &body);

    // While a recorder is set (process-wide), every notifier hands its
    // notices to it instead of the desktop, as long as the setting is on,
    // and notify() returns RecorderRoute. Lets tests of other windows see the
    // notices without a bus or a tray. An empty recorder ends that. GUI
    // thread only.
    static void setRecorder(Recorder recorder);

signals:
    // A notice sent to the service came back refused or unanswered (`error`
    // from the bus) and went on by `route` instead (TrayRoute or NoRoute).
    void rerouted(DesktopNotifier::Route route, const QString &error);

private:
    enum class Known { Unknown, Yes, No };

    bool serviceMayAnswer() const;
    Route fallbackRoute() const;
    void sendToService(const QString &summary, const QString &body);
    void showInTray(const QString &summary, const QString &body);
    void askBusAboutService();
    void serviceAnswered(QDBusPendingCallWatcher *call, const QString &summary, const QString &body);

    QDBusConnection m_bus;
    // Counts the connections set: answers carry the count of their own and
    // are dropped when it is no longer the current one.
    quint64 m_generation = 0;
    QDBusServiceWatcher *m_watcher = nullptr;
    Known m_owned = Known::Unknown;
    Known m_activatable = Known::Unknown;
    // Made on the first notice that needs it, shown from then on (a balloon
    // needs a visible icon), gone with the notifier.
    QSystemTrayIcon *m_tray = nullptr;
    // The log has been told that no service was found.
    bool m_toldNoService = false;
};
