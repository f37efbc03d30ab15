// Desktop notices on private buses: the notice reaching the notification
// service, the tray when there is no service (or the one there fails), no
// notice when the setting is off, buses that are killed, stopped or not there
// at all, the log line that tells once that there is no service, and the
// recorder that stands in for the desktop.
//
// Every bus here is a dbus-daemon of the test's own; the process's session
// bus is one too (set before the application object exists), so nothing
// reaches the user's. On it a stand-in for the desktop's tray (a
// StatusNotifierWatcher) makes Qt show tray icons as StatusNotifierItems and
// their balloons as notices of the session bus's notification service: the
// tray's balloons can be read there even on Xvfb.
#include "desktopnotifier.h"

#include "cfg.h"
#include "loghandler.h"
#include "uitestsetup.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace {

constexpr int WaitMs = 10000;
const char NotificationsService[] = "org.freedesktop.Notifications";
const char NotificationsPath[] = "/org/freedesktop/Notifications";

// A D-Bus address value: bytes outside the always-allowed set are %-escaped.
QByteArray addressValue(const QString &text)
{
    return QFile::encodeName(text).toPercentEncoding("/.*_-");
}

// A dbus-daemon that dies with the test process, even when that crashes.
class DaemonProcess : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// A bus of the test's own: a dbus-daemon listening in `folder`, knowing only
// the services that connect to it and those described in `serviceFolder`.
// Killed when the object goes.
class PrivateBus
{
public:
    ~PrivateBus() { stop(); }

    bool start(const QString &folder, const QString &serviceFolder = QString())
    {
        const QString config = QDir(folder).filePath(QStringLiteral("bus.conf"));
        QByteArray text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:path=";
        text += QString::fromLatin1(addressValue(QDir(folder).filePath(QStringLiteral("socket")))).toHtmlEscaped().toUtf8();
        text += "</listen><auth>EXTERNAL</auth>";
        if (!serviceFolder.isEmpty())
            text += "<servicedir>" + serviceFolder.toHtmlEscaped().toUtf8() + "</servicedir>";
        text += "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        m_process.setStandardErrorFile(QProcess::nullDevice()); // its log is of no use here
        m_process.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                         QStringLiteral("--nofork"),
                                                         QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted())
            return false;
        // The address comes once the daemon listens.
        QByteArray output;
        const QDeadlineTimer deadline(WaitMs);
        while (!output.contains('\n') && !deadline.hasExpired()
               && m_process.waitForReadyRead(int(deadline.remainingTime())))
            output += m_process.readAllStandardOutput();
        m_address = QString::fromUtf8(output.trimmed());
        return m_address.startsWith(QLatin1String("unix:"));
    }

    QString address() const { return m_address; }
    void send(int signal) { ::kill(pid_t(m_process.processId()), signal); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill(); // ends a stopped daemon too
        m_process.waitForFinished(WaitMs);
    }

private:
    DaemonProcess m_process;
    QString m_address;
};

struct Notice
{
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// A notification service that keeps what it is sent.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QVector<Notice> notices;

    QStringList summaries() const
    {
        QStringList list;
        for (const Notice &notice : notices)
            list << notice.summary;
        return list;
    }

public slots:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                             const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        notices.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(notices.size());
    }
};

// The desktop's tray, as far as Qt asks for it. Qt asks with calls that wait
// for the answer, so it answers from a thread of its own.
class FakeTrayHost : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    std::atomic<bool> present{true};

    bool isHostRegistered() const { return present; }
    int itemCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

bool offer(QDBusConnection bus, FakeNotificationService *service)
{
    return bus.registerObject(QLatin1String(NotificationsPath), service, QDBusConnection::ExportAllSlots)
        && bus.registerService(QLatin1String(NotificationsService));
}

void withdraw(QDBusConnection bus)
{
    bus.unregisterService(QLatin1String(NotificationsService));
    bus.unregisterObject(QLatin1String(NotificationsPath));
}

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // `sessionBus`: the address of the process's own session bus, empty
    // when dbus-daemon could not be started.
    explicit TestDesktopNotifier(const QString &sessionBus)
        : m_sessionAddress(sessionBus)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noticeReachesService_data();
    void noticeReachesService();
    void serviceComesAndGoes();
    void noTray();
    void missingServiceIsLoggedOnce_data();
    void missingServiceIsLoggedOnce();
    void startableServiceFails();
    void setting_data();
    void setting();
    void recorder_data();
    void recorder();
    void daemonKilled();
    void daemonStopped();
    void unreachableBusThenAnother();
    void sessionBusByDefault();

private:
    // A connection of its own; a per-test one is closed by cleanup().
    QDBusConnection openConnection(const QString &address, const char *role, bool perTest = true);
    bool startBus(const QString &serviceFolder = QString());

    QString m_sessionAddress;
    QTemporaryDir m_store;
    QThread m_trayThread;
    FakeTrayHost *m_trayHost = nullptr;
    QString m_trayName;
    // The session bus's notification service: the tray's balloons, and the
    // notices of a notifier on the session bus.
    FakeNotificationService m_sessionService;
    QString m_sessionServiceName;
    int m_connections = 0;

    // Per test: a bus with a connection offering the service and one for
    // the notifier.
    std::unique_ptr<QTemporaryDir> m_busFolder;
    std::unique_ptr<PrivateBus> m_bus;
    QStringList m_names;
    std::unique_ptr<QDBusConnection> m_serviceSide;
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<FakeNotificationService> m_service;
    std::unique_ptr<Cfg> m_cfg;
};

QDBusConnection TestDesktopNotifier::openConnection(const QString &address, const char *role, bool perTest)
{
    const QString name = QStringLiteral("%1-%2").arg(QLatin1String(role)).arg(++m_connections);
    if (perTest)
        m_names << name;
    return QDBusConnection::connectToBus(address, name);
}

bool TestDesktopNotifier::startBus(const QString &serviceFolder)
{
    m_busFolder = std::make_unique<QTemporaryDir>();
    m_bus = std::make_unique<PrivateBus>();
    if (!m_busFolder->isValid() || !m_bus->start(m_busFolder->path(), serviceFolder))
        return false;
    m_serviceSide = std::make_unique<QDBusConnection>(openConnection(m_bus->address(), "service"));
    m_client = std::make_unique<QDBusConnection>(openConnection(m_bus->address(), "client"));
    return m_serviceSide->isConnected() && m_client->isConnected();
}

void TestDesktopNotifier::initTestCase()
{
    QVERIFY(prepareUiTest(m_store)); // the tray icon's picture
    if (m_sessionAddress.isEmpty())
        QSKIP("dbus-daemon could not be started");
    QCOMPARE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // The stand-in for the tray, before anything asks for a tray: Qt
    // decides once per process whether to look on the bus.
    m_trayHost = new FakeTrayHost;
    m_trayHost->moveToThread(&m_trayThread);
    QObject::connect(&m_trayThread, &QThread::finished, m_trayHost, &QObject::deleteLater);
    m_trayThread.start();
    QDBusConnection trayBus = openConnection(m_sessionAddress, "tray", false);
    m_trayName = trayBus.name();
    bool registered = false;
    QMetaObject::invokeMethod(
        m_trayHost,
        [&] {
            registered = trayBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_trayHost,
                                                QDBusConnection::ExportAllContents)
                && trayBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(registered);
    QDBusConnection sessionService = openConnection(m_sessionAddress, "session-service", false);
    m_sessionServiceName = sessionService.name();
    QVERIFY(offer(sessionService, &m_sessionService));
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
}

void TestDesktopNotifier::cleanupTestCase()
{
    if (!m_sessionServiceName.isEmpty()) {
        withdraw(QDBusConnection(m_sessionServiceName));
        QDBusConnection::disconnectFromBus(m_sessionServiceName);
    }
    if (m_trayThread.isRunning()) {
        QDBusConnection(m_trayName).unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        m_trayThread.quit();
        m_trayThread.wait();
    }
    if (!m_trayName.isEmpty())
        QDBusConnection::disconnectFromBus(m_trayName);
}

void TestDesktopNotifier::init()
{
    m_cfg = std::make_unique<Cfg>();
    m_service = std::make_unique<FakeNotificationService>();
    m_sessionService.notices.clear();
    m_trayHost->present = true;
}

void TestDesktopNotifier::cleanup()
{
    DesktopNotifier::setRecorder(nullptr);
    // The daemon first: a stopped one would keep the calls below waiting.
    m_bus.reset();
    if (m_serviceSide)
        withdraw(*m_serviceSide);
    m_serviceSide.reset();
    m_client.reset();
    for (const QString &name : qAsConst(m_names))
        QDBusConnection::disconnectFromBus(name);
    m_names.clear();
    m_busFolder.reset();
    m_service.reset();
    m_cfg.reset();
    m_trayHost->present = true;
}

void TestDesktopNotifier::noticeReachesService_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("Chinese") << QStringLiteral("歌单《夜曲精选》下载结束")
                             << QStringLiteral("共 12 首：成功 11 首，失败 1 首");
    QTest::newRow("no body") << QStringLiteral("所有任务已结束") << QString();
    QTest::newRow("markup characters and lines kept as they are")
        << QStringLiteral("<b>A & B</b>") << QStringLiteral("第一行\n第二行 <i>x</i> &amp;");
}

void TestDesktopNotifier::noticeReachesService()
{
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QVERIFY(startBus());
    QVERIFY(offer(*m_serviceSide, m_service.get()));
    DesktopNotifier notifier(*m_client);
    QCOMPARE(notifier.connection().name(), m_client->name());
    QCOMPARE(notifier.route(), DesktopNotifier::DBusRoute);
    QCOMPARE(notifier.notify(summary, body), DesktopNotifier::DBusRoute);

    QTRY_COMPARE_WITH_TIMEOUT(m_service->notices.size(), 1, WaitMs);
    const Notice notice = m_service->notices.first();
    QCOMPARE(notice.appName, QStringLiteral("Melodrop"));
    QCOMPARE(notice.replacesId, 0u);
    QCOMPARE(notice.icon, QStringLiteral("melodrop"));
    QCOMPARE(notice.summary, summary);
    QCOMPARE(notice.body, body);
    QCOMPARE(notice.actions, QStringList());
    QCOMPARE(notice.hints, QVariantMap());
    QCOMPARE(notice.timeout, -1);
    QVERIFY(notifier.findChildren<QSystemTrayIcon *>().isEmpty());
}

void TestDesktopNotifier::serviceComesAndGoes()
{
    QVERIFY(startBus());
    DesktopNotifier notifier(*m_client);
    QTRY_VERIFY_WITH_TIMEOUT(notifier.serviceKnown(), WaitMs);
    QCOMPARE(notifier.route(), DesktopNotifier::TrayRoute);
    QCOMPARE(notifier.notify(QStringLiteral("甲"), QStringLiteral("托盘显示")), DesktopNotifier::TrayRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), QStringList{QStringLiteral("甲")}, WaitMs);
    const Notice balloon = m_sessionService.notices.first();
    QCOMPARE(balloon.body, QStringLiteral("托盘显示"));
    QCOMPARE(balloon.appName, QCoreApplication::applicationName()); // Qt's tray, not the notifier

    QVERIFY(offer(*m_serviceSide, m_service.get()));
    QTRY_COMPARE_WITH_TIMEOUT(notifier.route(), DesktopNotifier::DBusRoute, WaitMs);
    QCOMPARE(notifier.notify(QStringLiteral("乙"), QString()), DesktopNotifier::DBusRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->summaries(), QStringList{QStringLiteral("乙")}, WaitMs);

    withdraw(*m_serviceSide);
    QTRY_COMPARE_WITH_TIMEOUT(notifier.route(), DesktopNotifier::TrayRoute, WaitMs);
    QCOMPARE(notifier.notify(QStringLiteral("丙"), QString()), DesktopNotifier::TrayRoute);
    // "乙" never reached the tray: it would have come before "丙".
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}),
                              WaitMs);
    QCOMPARE(m_service->summaries(), QStringList{QStringLiteral("乙")});
    // One tray icon, made once and kept.
    QCOMPARE(notifier.findChildren<QSystemTrayIcon *>().size(), 1);
    QVERIFY(notifier.findChildren<QSystemTrayIcon *>().first()->isVisible());
}

void TestDesktopNotifier::noTray()
{
    QVERIFY(startBus());
    m_trayHost->present = false;
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    DesktopNotifier notifier(*m_client);
    QTRY_VERIFY_WITH_TIMEOUT(notifier.serviceKnown(), WaitMs);
    QCOMPARE(notifier.route(), DesktopNotifier::NoRoute);
    QCOMPARE(notifier.notify(QStringLiteral("甲"), QString()), DesktopNotifier::NoRoute);
    QVERIFY(notifier.findChildren<QSystemTrayIcon *>().isEmpty()); // made only when needed

    m_trayHost->present = true;
    QCOMPARE(notifier.route(), DesktopNotifier::TrayRoute);
    QCOMPARE(notifier.notify(QStringLiteral("乙"), QString()), DesktopNotifier::TrayRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), QStringList{QStringLiteral("乙")}, WaitMs);
}

void TestDesktopNotifier::missingServiceIsLoggedOnce_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<int>("notify");
    QTest::addColumn<QString>("logged");
    const QString tray = QStringLiteral("没有找到桌面通知服务（org.freedesktop.Notifications），通知改由托盘图标显示");
    const QString none = QStringLiteral("没有找到桌面通知服务（org.freedesktop.Notifications），也没有托盘，通知无法显示");
    QTest::newRow("neither service nor tray") << false << false << 1 << none;
    QTest::newRow("tray only") << false << true << 1 << tray;
    QTest::newRow("service there") << true << false << 1 << QString();
    QTest::newRow("notices turned off") << false << false << 0 << QString();
}

// A notice that finds no notification service says so in the log, once
// however many notices follow, with where they went instead.
void TestDesktopNotifier::missingServiceIsLoggedOnce()
{
    QFETCH(bool, service);
    QFETCH(bool, tray);
    QFETCH(int, notify);
    QFETCH(QString, logged);
    QVERIFY(startBus());
    if (service)
        QVERIFY(offer(*m_serviceSide, m_service.get()));
    m_trayHost->present = tray;
    m_cfg->main.Notify = notify;
    DesktopNotifier notifier(*m_client);
    QTRY_VERIFY_WITH_TIMEOUT(notifier.serviceKnown(), WaitMs);
    installLogHandler();
    for (int i = 0; i < 3; ++i)
        notifier.notify(QStringLiteral("第 %1 条").arg(i), QString());
    QCoreApplication::processEvents();
    const QStringList lines = logSnapshot().filter(QStringLiteral("桌面通知服务"));
    removeLogHandler();
    if (logged.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(QStringLiteral(" i ") + logged), qPrintable(lines.first()));
    }
    if (service)
        QTRY_COMPARE_WITH_TIMEOUT(m_service->notices.size(), 3, WaitMs);
}

void TestDesktopNotifier::startableServiceFails()
{
    // The bus would start the service on demand, but it fails to start.
    QTemporaryDir services;
    QVERIFY(services.isValid());
    const QString fail = QStandardPaths::findExecutable(QStringLiteral("false"));
    QVERIFY(!fail.isEmpty());
    QFile description(services.filePath(QStringLiteral("org.freedesktop.Notifications.service")));
    QVERIFY(description.open(QIODevice::WriteOnly));
    description.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + QFile::encodeName(fail) + "\n");
    description.close();
    QVERIFY(startBus(services.path()));

    DesktopNotifier notifier(*m_client);
    QSignalSpy rerouted(&notifier, &DesktopNotifier::rerouted);
    QTRY_VERIFY_WITH_TIMEOUT(notifier.serviceKnown(), WaitMs);
    QCOMPARE(notifier.route(), DesktopNotifier::DBusRoute);
    QCOMPARE(notifier.notify(QStringLiteral("歌单结束"), QStringLiteral("内容")), DesktopNotifier::DBusRoute);
    QTRY_COMPARE_WITH_TIMEOUT(rerouted.count(), 1, WaitMs);
    QCOMPARE(rerouted.first().at(0).value<DesktopNotifier::Route>(), DesktopNotifier::TrayRoute);
    QVERIFY2(rerouted.first().at(1).toString().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn")),
             qPrintable(rerouted.first().at(1).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), QStringList{QStringLiteral("歌单结束")}, WaitMs);
    QCOMPARE(m_sessionService.notices.first().body, QStringLiteral("内容"));
}

void TestDesktopNotifier::setting_data()
{
    QTest::addColumn<bool>("withSettings");
    QTest::addColumn<int>("notify");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no settings") << false << 0 << true;
    QTest::newRow("on") << true << 1 << true;
    QTest::newRow("above one") << true << 3 << true;
    QTest::newRow("off") << true << 0 << false;
    QTest::newRow("negative") << true << -1 << false;
}

void TestDesktopNotifier::setting()
{
    QFETCH(bool, withSettings);
    QFETCH(int, notify);
    QFETCH(bool, enabled);
    QVERIFY(startBus());
    QVERIFY(offer(*m_serviceSide, m_service.get()));
    if (withSettings)
        m_cfg->main.Notify = notify;
    else
        m_cfg.reset();
    DesktopNotifier notifier(*m_client);
    QCOMPARE(notifier.enabled(), enabled);
    const DesktopNotifier::Route expected = enabled ? DesktopNotifier::DBusRoute : DesktopNotifier::NoRoute;
    QCOMPARE(notifier.route(), expected);
    QCOMPARE(notifier.notify(QStringLiteral("第一条"), QString()), expected);

    // Turned on, the next notice goes out; the first one went before it
    // if at all.
    if (m_cfg)
        m_cfg->main.Notify = 1;
    QVERIFY(notifier.enabled());
    const QString second = QStringLiteral("第二条");
    QCOMPARE(notifier.notify(second, QString()), DesktopNotifier::DBusRoute);
    QTRY_VERIFY_WITH_TIMEOUT(m_service->summaries().contains(second), WaitMs);
    QCOMPARE(m_service->summaries(),
             enabled ? (QStringList{QStringLiteral("第一条"), second}) : QStringList{second});
}

void TestDesktopNotifier::recorder_data()
{
    QTest::addColumn<int>("notify");
    QTest::newRow("setting on") << 1;
    QTest::newRow("setting off") << 0;
}

void TestDesktopNotifier::recorder()
{
    QFETCH(int, notify);
    QVERIFY(startBus());
    QVERIFY(offer(*m_serviceSide, m_service.get()));
    m_cfg->main.Notify = notify;
    QVector<QStringList> recorded;
    DesktopNotifier::setRecorder(
        [&recorded](const QString &summary, const QString &body) { recorded.append({summary, body}); });

    DesktopNotifier notifier(*m_client);
    // Every notifier records, one without any bus too.
    DesktopNotifier busless(QDBusConnection(QStringLiteral("no such connection")));
    const DesktopNotifier::Route expected = notify > 0 ? DesktopNotifier::RecorderRoute : DesktopNotifier::NoRoute;
    QCOMPARE(notifier.route(), expected);
    QCOMPARE(notifier.notify(QStringLiteral("歌单结束"), QStringLiteral("共 3 首")), expected);
    QCOMPARE(busless.notify(QStringLiteral("全部结束"), QString()), expected);
    if (notify > 0)
        QCOMPARE(recorded, (QVector<QStringList>{{QStringLiteral("歌单结束"), QStringLiteral("共 3 首")},
                                                 {QStringLiteral("全部结束"), QString()}}));
    else
        QVERIFY(recorded.isEmpty());

    // Without the recorder the notices go to the bus again; the recorded
    // ones never did.
    DesktopNotifier::setRecorder(nullptr);
    m_cfg->main.Notify = 1;
    QCOMPARE(notifier.notify(QStringLiteral("之后"), QString()), DesktopNotifier::DBusRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->summaries(), QStringList{QStringLiteral("之后")}, WaitMs);
    QCOMPARE(recorded.size(), notify > 0 ? 2 : 0);
}

void TestDesktopNotifier::daemonKilled()
{
    QVERIFY(startBus());
    QVERIFY(offer(*m_serviceSide, m_service.get()));
    DesktopNotifier notifier(*m_client);
    QSignalSpy rerouted(&notifier, &DesktopNotifier::rerouted);
    QTRY_VERIFY_WITH_TIMEOUT(notifier.serviceKnown(), WaitMs);
    QCOMPARE(notifier.route(), DesktopNotifier::DBusRoute);

    m_bus->stop();
    // The notifier may not have seen the end of the bus yet: then the
    // notice goes to the bus, fails and goes on to the tray.
    const DesktopNotifier::Route first = notifier.notify(QStringLiteral("甲"), QString());
    if (first == DesktopNotifier::DBusRoute) {
        QTRY_COMPARE_WITH_TIMEOUT(rerouted.count(), 1, WaitMs);
        QCOMPARE(rerouted.first().at(0).value<DesktopNotifier::Route>(), DesktopNotifier::TrayRoute);
    } else {
        QCOMPARE(first, DesktopNotifier::TrayRoute);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), QStringList{QStringLiteral("甲")}, WaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(!m_client->isConnected(), WaitMs);
    QVERIFY(notifier.serviceKnown());
    QCOMPARE(notifier.route(), DesktopNotifier::TrayRoute);
    QCOMPARE(notifier.notify(QStringLiteral("乙"), QString()), DesktopNotifier::TrayRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}),
                              WaitMs);
    QVERIFY(m_service->notices.isEmpty());
}

void TestDesktopNotifier::daemonStopped()
{
    QVERIFY(startBus());
    QVERIFY(offer(*m_serviceSide, m_service.get()));
    auto notifier = std::make_unique<DesktopNotifier>(*m_client);
    QTRY_VERIFY_WITH_TIMEOUT(notifier->serviceKnown(), WaitMs);

    // A bus that does not answer: the notice is sent all the same and the
    // notifier does not wait (a notifier that asked the bus and waited
    // would have got no answer and said so).
    m_bus->send(SIGSTOP);
    QCOMPARE(notifier->route(), DesktopNotifier::DBusRoute);
    QCOMPARE(notifier->notify(QStringLiteral("卡住的总线"), QString()), DesktopNotifier::DBusRoute);
    // Gone with the notice still out.
    notifier.reset();
    m_bus->send(SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->summaries(), QStringList{QStringLiteral("卡住的总线")}, WaitMs);
    QVERIFY(m_sessionService.notices.isEmpty());
}

void TestDesktopNotifier::unreachableBusThenAnother()
{
    QVERIFY(startBus());
    QVERIFY(offer(*m_serviceSide, m_service.get()));
    const QDBusConnection nowhere = openConnection(
        QStringLiteral("unix:path=") + QString::fromLatin1(addressValue(m_busFolder->filePath(QStringLiteral("none")))),
        "nowhere");
    QVERIFY(!nowhere.isConnected());

    DesktopNotifier notifier(nowhere);
    QVERIFY(notifier.serviceKnown());
    QCOMPARE(notifier.route(), DesktopNotifier::TrayRoute);
    QCOMPARE(notifier.notify(QStringLiteral("无总线"), QString()), DesktopNotifier::TrayRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), QStringList{QStringLiteral("无总线")}, WaitMs);

    notifier.setConnection(*m_client);
    QCOMPARE(notifier.connection().name(), m_client->name());
    QTRY_VERIFY_WITH_TIMEOUT(notifier.serviceKnown(), WaitMs);
    QCOMPARE(notifier.route(), DesktopNotifier::DBusRoute);
    QCOMPARE(notifier.notify(QStringLiteral("有总线"), QString()), DesktopNotifier::DBusRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->summaries(), QStringList{QStringLiteral("有总线")}, WaitMs);
    QCOMPARE(m_service->notices.first().appName, QStringLiteral("Melodrop"));
}

void TestDesktopNotifier::sessionBusByDefault()
{
    DesktopNotifier notifier;
    QCOMPARE(notifier.connection().name(), QDBusConnection::sessionBus().name());
    QCOMPARE(notifier.notify(QStringLiteral("会话总线"), QStringLiteral("默认")), DesktopNotifier::DBusRoute);
    QTRY_COMPARE_WITH_TIMEOUT(m_sessionService.summaries(), QStringList{QStringLiteral("会话总线")}, WaitMs);
    // The notifier's own notice, not a tray balloon.
    QCOMPARE(m_sessionService.notices.first().appName, QStringLiteral("Melodrop"));
    QCOMPARE(m_sessionService.notices.first().body, QStringLiteral("默认"));
    QVERIFY(notifier.findChildren<QSystemTrayIcon *>().isEmpty());
}

// The process's session bus is started before the application object, so
// that Qt's first look at the session bus finds it.
int main(int argc, char *argv[])
{
    QTemporaryDir folder;
    PrivateBus session;
    QString address;
    if (folder.isValid() && !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        && session.start(folder.path()))
        address = session.address();
    // Without a daemon of its own the process still never reaches the
    // user's bus: nothing listens at that address.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            address.isEmpty() ? "unix:path=" + addressValue(folder.filePath(QStringLiteral("none"))) : address.toUtf8());
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestDesktopNotifier test(address);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopnotifier.moc"
