/*
 * Picks a route for each notice and carries it out. route() looks at the setting, the recorder,
 * what is known of the service and the tray, in that order, and notify() acts on the result. That
 * knowledge is held in m_owned and m_activatable, which askBusAboutService() fills through
 * asynchronous replies and setConnection() resets. A notice sent over the bus keeps its texts with
 * the pending call, so serviceAnswered() can still show them in the tray after an error.
 */
#include "desktopnotifier.h"

#include "appconst.h"
#include "cfg.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const char ServiceName[] = "org.freedesktop.Notifications";
const char ServicePath[] = "/org/freedesktop/Notifications";
// The icon the desktop entry installs, by name: the service looks it up in
// the icon theme.
const char ServiceIcon[] = "melodrop";
// The service decides how long a notice stays.
constexpr qint32 ServiceDefaultTimeout = -1;
const char TrayPicture[] = ":/pic/logo.png";
constexpr int TrayMessageMs = 10000;

DesktopNotifier::Recorder &recorder()
{
    // One recorder for the whole process, made on first use; an empty one converts to false, which
    // is how route() tells that none is set.
    static DesktopNotifier::Recorder instance;
    return instance;
}

// A call of the bus itself (org.freedesktop.DBus): it answers at once,
// whatever the notification service does.
QDBusMessage busCall(const char *method)
{
    const QString bus = QStringLiteral("org.freedesktop.DBus");
    return QDBusMessage::createMethodCall(bus, QStringLiteral("/org/freedesktop/DBus"), bus, QLatin1String(method));
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    qRegisterMetaType<Route>(); // for queued connections to rerouted()
    // m_bus already holds this connection; the call is needed to start the queries about the
    // service.
    setConnection(bus);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setRecorder(Recorder recorder)
{
    ::recorder() = std::move(recorder);
}

void DesktopNotifier::setConnection(const QDBusConnection &bus)
{
    m_bus = bus;
    // Raised before the new queries go out, so they capture the new number. Calls still pending on
    // the old bus are not cancelled; their replies carry the old number and fail the comparison.
    // Deleting the watcher ends the old bus's announcements.
    ++m_generation;
    m_owned = Known::Unknown;
    m_activatable = Known::Unknown;
    delete m_watcher;
    m_watcher = nullptr;
    // On an unconnected bus both answers stay Unknown, but serviceMayAnswer() and serviceKnown()
    // test the connection first, so nothing waits for them.
    if (m_bus.isConnected())
        askBusAboutService();
}

void DesktopNotifier::askBusAboutService()
{
    const QString service = QLatin1String(ServiceName);
    // The announcements are asked for before the query is sent: the bus
    // answers in that order, so whatever comes last is the latest word.
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // An empty new owner means the name was given up, so the service has gone; otherwise it has
    // started or changed hands.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                m_owned = newOwner.isEmpty() ? Known::No : Known::Yes;
            });

    const quint64 generation = m_generation;
    QDBusMessage hasOwner = busCall("NameHasOwner");
    hasOwner << service;
    auto *ownerCall = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner), this);
    connect(ownerCall, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *call) {
        // The watcher is still emitting its signal here, so it may only be deleted later.
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        // A failed query leaves the state Unknown instead of No, so notices are still tried on the
        // bus.
        if (generation == m_generation && reply.isValid())
            m_owned = reply.value() ? Known::Yes : Known::No;
    });
    auto *activatableCall = new QDBusPendingCallWatcher(m_bus.asyncCall(busCall("ListActivatableNames")), this);
    connect(activatableCall, &QDBusPendingCallWatcher::finished, this,
            [this, generation, service](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                // Asked once per connection. A service that is not running but is listed here
                // still gets the notice, since the bus can start it for the call.
                if (generation == m_generation && reply.isValid())
                    m_activatable = reply.value().contains(service) ? Known::Yes : Known::No;
            });
}

bool DesktopNotifier::enabled() const
{
    const Cfg *cfg = Cfg::instance();
    // Without settings the default of a fresh CfgMain applies.
    return (cfg ? cfg->main.Notify : CfgMain().Notify) > 0;
}

bool DesktopNotifier::serviceMayAnswer() const
{
    // Only a service known to be neither running nor startable is passed
    // over; while the answers are out, the notice is tried.
    return m_bus.isConnected() && (m_owned != Known::No || m_activatable != Known::No);
}

bool DesktopNotifier::serviceKnown() const
{
    return !m_bus.isConnected() || (m_owned != Known::Unknown && m_activatable != Known::Unknown);
}

DesktopNotifier::Route DesktopNotifier::fallbackRoute() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() ? TrayRoute : NoRoute;
}

DesktopNotifier::Route DesktopNotifier::route() const
{
    // The setting comes before the recorder, so a recorder sees no notices while they are turned
    // off.
    if (!enabled())
        return NoRoute;
    if (recorder())
        return RecorderRoute;
    if (serviceMayAnswer())
        return DBusRoute;
    return fallbackRoute();
}

DesktopNotifier::Route DesktopNotifier::notify(const QString &summary, const QString &body)
{
    // Determined once, so the delivery, the log line and the returned value all speak of the same
    // route.
    const Route way = route();
    switch (way) {
    case RecorderRoute: {
        // A copy: the recorder may replace itself.
        const Recorder record = recorder();
        record(summary, body);
        break;
    }
    case DBusRoute:
        sendToService(summary, body);
        break;
    case TrayRoute:
        showInTray(summary, body);
        break;
    case NoRoute:
        break;
    }
    // NoRoute also comes from the setting being off. Asking enabled() again keeps that case out of
    // the log and leaves the one-time message for when a service is really missing.
    if ((way == TrayRoute || way == NoRoute) && enabled() && !m_toldNoService) {
        m_toldNoService = true;
        qInfo().noquote() << QStringLiteral("没有找到桌面通知服务（%1），%2")
                                 .arg(QLatin1String(ServiceName),
                                      way == TrayRoute ? QStringLiteral("通知改由托盘图标显示")
                                                       : QStringLiteral("也没有托盘，通知无法显示"));
    }
    return way;
}

void DesktopNotifier::sendToService(const QString &summary, const QString &body)
{
    const QString service = QLatin1String(ServiceName);
    // The id 0 replaces no earlier notice. It is wrapped in quint32 because a plain 0 would travel
    // as a signed integer and spoil the signature.
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QLatin1String(ServicePath), service, QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout): the types must be exactly these (susssasa{sv}i).
    call << QLatin1String(AppConst::ApplicationName) << quint32(0) << QLatin1String(ServiceIcon) << summary << body
         << QStringList() << QVariantMap() << ServiceDefaultTimeout;
    // asyncCall() returns without waiting. The lambda holds copies of both texts, since the
    // caller's strings may be gone when the answer comes.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher *answer) { serviceAnswered(answer, summary, body); });
}

void DesktopNotifier::serviceAnswered(QDBusPendingCallWatcher *call, const QString &summary, const QString &body)
{
    call->deleteLater();
    // A successful answer needs nothing more; the id it brings is not kept.
    if (!call->isError())
        return;
    // Gone since, failed to start, or no answer in time: the tray then.
    const QString error = call->error().name() + QLatin1String(": ") + call->error().message();
    // fallbackRoute() rather than route(), which could choose the service again. What is known of
    // the service stays unchanged, so the next notice may try it once more.
    const Route way = fallbackRoute();
    if (way == TrayRoute)
        showInTray(summary, body);
    qInfo().noquote() << QStringLiteral("桌面通知服务没有显示通知（%1），%2")
                             .arg(error, way == TrayRoute ? QStringLiteral("改由托盘图标显示")
                                                          : QStringLiteral("无法显示"));
    emit rerouted(way, error);
}

void DesktopNotifier::showInTray(const QString &summary, const QString &body)
{
    // The icon is reused, so repeated notices do not fill the tray with icons.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QIcon(QLatin1String(TrayPicture)), this);
        m_tray->setToolTip(QLatin1String(AppConst::ApplicationName));
    }
    m_tray->show();
    m_tray->showMessage(summary, body, QSystemTrayIcon::Information, TrayMessageMs);
}
