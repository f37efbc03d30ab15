// The program itself, run from a copy in a folder of its own (its settings
// and task cache live beside it) against the fixture site, asked to end by
// a signal while its browser works: it quits as its "退出" does. Exit code 0,
// the settings written (with the user's site host, not the host of the
// run), the task cache written, the windows' places stored. SIGKILL, which
// no program can answer, shows that the checks tell the two apart.

#include "appconst.h"
#include "fixturesite.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Deadlines, generous: the program starts a browser and loads a page.
constexpr int StartMs = 180000;
constexpr int EndMs = 120000;

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(object).toJson()) > 0;
}

bool copyExecutable(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endedBySignal_data();
    void endedBySignal();

private:
    QString programFile(const char *relative) const
    {
        return m_dir.filePath(QStringLiteral("app/") + QLatin1String(relative));
    }

    FixtureSite m_site;
    QTemporaryDir m_dir;
};

void TestQuitSignals::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_dir.isValid());
}

void TestQuitSignals::endedBySignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("orderly");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
}

void TestQuitSignals::endedBySignal()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, orderly);

    const QString settingsPath = programFile(AppConst::SettingsFile);
    const QString cachePath = programFile(AppConst::TaskCacheFile);
    QTemporaryDir home; // per-user settings (window places), save folder
    QVERIFY(home.isValid());
    // A fresh copy of the program each time: its settings, task cache and
    // browser profile are its own.
    QDir(m_dir.filePath(QStringLiteral("app"))).removeRecursively();
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("app/profile")));
    QVERIFY(copyExecutable(QStringLiteral(MELODROP_EXECUTABLE), programFile("melodrop")));
    QVERIFY(copyExecutable(QStringLiteral(RENDER_EXECUTABLE), programFile(AppConst::SubprocessExecutable)));

    // The user's settings, and one finished task: nothing runs on its own, so
    // nothing but the end writes the files.
    const QString savePath = home.filePath(QStringLiteral("music"));
    QVERIFY(writeJson(settingsPath,
                      QJsonObject{{"LastPath", "/home/u/下载"},
                                  {"main", QJsonObject{{"SiteHost", "user.example"},
                                                       {"MaxTask", 3},
                                                       {"ShowDownTips", 0},
                                                       {"SavePath", savePath},
                                                       {"NotASetting", 1}}}}));
    const QString taskUrl = m_site.httpUrl(QStringLiteral("/playlist_detail/45"));
    QVERIFY(writeJson(cachePath, QJsonObject{{"items", QJsonArray{QJsonObject{{"TaskType", 2},
                                                                               {"TaskState", 3},
                                                                               {"TaskId", taskUrl},
                                                                               {"Url", taskUrl},
                                                                               {"pageType", 2},
                                                                               {"Id", "45"},
                                                                               {"Title", "歌单 45"},
                                                                               {"resultCode", 0},
                                                                               {"child", QJsonArray()}}}}}));

    QVERIFY(m_site.reset());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODROP_SITE_HOST"), m_site.host());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    program.setProcessEnvironment(environment);
    program.setProgram(programFile("melodrop"));
    program.setWorkingDirectory(home.path());
    program.start();
    QVERIFY(program.waitForStarted());

    // At work: the start page's script has asked the site for its list.
    const QJsonArray asked = m_site.waitForRequests(QStringLiteral("/api/www/bang/bang/musicList"), 1, StartMs);
    QVERIFY2(!asked.isEmpty(), program.readAllStandardError().constData());
    QCOMPARE(program.state(), QProcess::Running);
    // It has read both files: what is there after its end, its end wrote.
    QVERIFY(QFile::remove(settingsPath));
    QVERIFY(QFile::remove(cachePath));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY(program.waitForFinished(EndMs));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    const QString windowStore = home.filePath(QStringLiteral("config/%1/%2.conf")
                                                  .arg(QLatin1String(AppConst::OrganizationName),
                                                       QLatin1String(AppConst::ApplicationName)));

    if (!orderly) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(settingsPath));
        QVERIFY(!QFile::exists(cachePath));
        QVERIFY(!QFile::exists(windowStore));
        return;
    }

    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("signal %1 received: quitting").arg(signalNumber)), qPrintable(errors));

    const QJsonObject settings = readJson(settingsPath);
    QCOMPARE(settings.value("LastPath").toString(), QStringLiteral("/home/u/下载"));
    const QJsonObject main = settings.value("main").toObject();
    QCOMPARE(main.value("SiteHost").toString(), QStringLiteral("user.example"));
    QCOMPARE(main.value("MaxTask").toInt(), 3);
    QCOMPARE(main.value("ShowDownTips").toInt(-1), 0);
    QCOMPARE(main.value("SavePath").toString(), QDir::toNativeSeparators(savePath));
    QVERIFY(!main.contains("NotASetting")); // a save, not a copy

    const QJsonArray items = readJson(cachePath).value("items").toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value("TaskId").toString(), taskUrl);
    QCOMPARE(items[0].toObject().value("TaskState").toInt(), 3);

    // Both windows went through their close handling.
    QSettings windows(windowStore, QSettings::IniFormat);
    QVERIFY(windows.contains(QStringLiteral("MainWnd/Geometry")));
    QVERIFY(windows.contains(QStringLiteral("TaskDlg/Geometry")));
}

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
