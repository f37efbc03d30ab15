// Showing a file or folder through the desktop's file manager on a private
// session bus, and the xdg-open fallback when the bus has no file manager.
#include "utils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// Records the calls of the file-manager interface.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Each entry reads "method uris|startupId", with several URIs joined by spaces.
    // fileManagerShows() splits entries on these separators, so the format has to change in both
    // places.
    QStringList calls;

public slots:
    // Qt D-Bus derives the exported method name and signature from the slot, so renaming it or
    // changing a parameter type would stop callers from finding it.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        calls << QStringLiteral("ShowItems ") + uris.join(QLatin1Char(' ')) + QLatin1Char('|') + startupId;
    }
    void ShowFolders(const QStringList &uris, const QString &startupId)
    {
        calls << QStringLiteral("ShowFolders ") + uris.join(QLatin1Char(' ')) + QLatin1Char('|') + startupId;
    }
};

class TestAppExplorerDBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void noFileManagerFallsBack();
    void fileManagerShows_data();
    void fileManagerShows();

private:
    bool xdgOpenRan(int waitMs);

    QTemporaryDir m_tmp;
    QProcess m_bus;
    QString m_log;
    FakeFileManager m_fileManager;
};

void TestAppExplorerDBus::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // A skip here also skips the test functions, which all depend on the private bus.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");

    // A private bus with no activatable services.
    QVERIFY(QDir(m_tmp.path()).mkpath("bus"));
    const QString config = m_tmp.filePath("bus.conf");
    QFile conf(config);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=" +
               QFile::encodeName(m_tmp.filePath("bus")) +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n");
    conf.close();
    // With --nofork the daemon stays the process that m_bus controls, so cleanup can end it. The
    // address goes to standard output, which is read below.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForStarted());
    QByteArray address;
    // Output may arrive in pieces, so reading goes on until the newline shows that the address is
    // complete, for at most 100 waits of 50 ms, about 5 s.
    for (int i = 0; i < 100 && !address.contains('\n'); ++i) {
        m_bus.waitForReadyRead(50);
        address += m_bus.readAllStandardOutput();
    }
    address = address.trimmed();
    QVERIFY2(address.startsWith("unix:"), address.constData());
    // This must precede the first sessionBus() call in the process, because Qt connects once and
    // then keeps that connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    QVERIFY(QDir(m_tmp.path()).mkpath("bin"));
    QFile script(m_tmp.filePath("bin/xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes one argument per line, so a single folder argument is logged as the folder followed
    // by a newline.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$MELODROP_TEST_OPEN_LOG\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("PATH", QFile::encodeName(m_tmp.filePath("bin")) + ':' + qgetenv("PATH"));
    m_log = m_tmp.filePath("open.log");
    qputenv("MELODROP_TEST_OPEN_LOG", QFile::encodeName(m_log));
}

void TestAppExplorerDBus::cleanupTestCase()
{
    // The daemon is not running if setup was skipped or failed before starting it. Otherwise it
    // gets 3 s to end by itself before it is killed.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(3000))
            m_bus.kill();
        m_bus.waitForFinished(3000);
    }
}

void TestAppExplorerDBus::init()
{
    // A log left by an earlier test would make xdgOpenRan() return true at once.
    QFile::remove(m_log);
    m_fileManager.calls.clear();
}

bool TestAppExplorerDBus::xdgOpenRan(int waitMs)
{
    // Polls every 10 ms, so 5000 allows 500 rounds and 300 allows 30. It stops early once the log
    // exists; proving that nothing ran takes the whole wait.
    for (int i = 0; i < waitMs / 10 && !QFile::exists(m_log); ++i)
        QTest::qWait(10);
    return QFile::exists(m_log);
}

void TestAppExplorerDBus::noFileManagerFallsBack()
{
    const QString folder = m_tmp.filePath("alone");
    QVERIFY(QDir().mkpath(folder));
    // No one owns the file manager's name on the bus at this point, so success has to come from
    // xdg-open.
    QVERIFY(showInExplorer(folder));
    QVERIFY(xdgOpenRan(5000));
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), folder + QLatin1Char('\n'));
}

void TestAppExplorerDBus::fileManagerShows_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("method");

    // The spaces, non-ASCII letters and '#' test the URI encoding: a bare '#' would start a
    // fragment, and toLocalFile() would lose the rest of the name.
    QTest::newRow("file is selected") << false << "歌手 - 歌名 #1.mp3" << "ShowItems";
    QTest::newRow("folder is opened") << true << "歌手" << "ShowFolders";
    QTest::newRow("missing file is selected") << false << "missing.mp3" << "ShowItems";
}

void TestAppExplorerDBus::fileManagerShows()
{
    QFETCH(bool, folder);
    QFETCH(QString, name);
    QFETCH(QString, method);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so it is already there once the name can be found.
    // ExportAllSlots is needed because the slots are not marked scriptable.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    const QString path = m_tmp.filePath("fm/" + name);
    if (folder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(QDir().mkpath(m_tmp.filePath("fm")));
        // For the missing file only the parent folder is created, yet ShowItems is still expected.
        if (!name.startsWith(QLatin1String("missing"))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    const bool shown = showInExplorer(path);
    // Unregister before checking the result: a failing QVERIFY returns at once and would leave the
    // name and object registered for the next row.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));

    QVERIFY(shown);
    QCOMPARE(m_fileManager.calls.size(), 1);
    const QString call = m_fileManager.calls.first();
    QVERIFY2(call.startsWith(method + QLatin1Char(' ')), qPrintable(call));
    const QString uri = call.mid(method.size() + 1).section(QLatin1Char('|'), 0, 0);
    QVERIFY2(!uri.contains(QLatin1Char(' ')), qPrintable(uri)); // fully encoded
    QCOMPARE(QUrl(uri).toLocalFile(), path);
    QVERIFY(!xdgOpenRan(300));
}

QTEST_GUILESS_MAIN(TestAppExplorerDBus)
#include "tst_appexplorerdbus.moc"
