// The program itself, run from a copy in a folder of its own (its settings
// and task cache live beside it) against the fixture site, asked to end by
// a signal while its browser works: it quits as its "退出" does. Exit code 0,
// the settings written (with the user's site host, not the host of the
// run), the task cache written, the windows' places stored. SIGKILL, which
// no program can answer, shows that the checks tell the two apart.
//
// The same whatever the program is busy with when the signal comes: a song
// downloading, a catalog being listed, a page's dialog open; every task
// stops, no song file is left half written (nor its ".temp" file), and a
// second signal during the quit still leaves the files written.

#include "appconst.h"
#include "fixturesite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "testshare.h"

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

// Every file under the folder, relative to it.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What the program is doing when the signal comes.
enum Busy {
    Downloading, // a song's transfer runs (it stalls after half the file)
    Listing,     // a catalog's page is being read (it never answers)
    PageDialog   // the start page's announcement (alert) waits to be closed
};

} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endedBySignal_data();
    void endedBySignal();
    void endedBySignalWhileBusy_data();
    void endedBySignalWhileBusy();

private:
    QString programFile(const char *relative) const
    {
        return m_dir.filePath(QStringLiteral("app/") + QLatin1String(relative));
    }
    // A fresh copy of the program in m_dir/app with the user's settings
    // (save folder under home) and the task cache given.
    void prepareProgram(const QTemporaryDir &home, const QJsonArray &tasks);
    void startProgram(QProcess &program, const FixtureSite &site, const QTemporaryDir &home);
    QString windowStore(const QTemporaryDir &home) const
    {
        return home.filePath(QStringLiteral("config/%1/%2.conf")
                                 .arg(QLatin1String(AppConst::OrganizationName),
                                      QLatin1String(AppConst::ApplicationName)));
    }
    // The user's own settings came back, written by the program's end.
    void checkSettings(const QTemporaryDir &home);

    FixtureSite m_site;
    // The site of the page dialog cases: its start page announces something.
    FixtureSite m_noticeSite;
    QTemporaryDir m_dir;
};

void TestQuitSignals::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY2(m_noticeSite.start({QStringLiteral("--notice=今晚 23:00 维护")}), qPrintable(m_noticeSite.errorString()));
    QVERIFY(m_dir.isValid());
}

void TestQuitSignals::prepareProgram(const QTemporaryDir &home, const QJsonArray &tasks)
{
    // A fresh copy of the program each time: its settings, task cache and
    // browser profile are its own.
    QDir(m_dir.filePath(QStringLiteral("app"))).removeRecursively();
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("app/profile")));
    QVERIFY(copyExecutable(QStringLiteral(MELODROP_EXECUTABLE), programFile("melodrop")));
    QVERIFY(copyExecutable(QStringLiteral(RENDER_EXECUTABLE), programFile(AppConst::SubprocessExecutable)));
    QVERIFY(writeJson(programFile(AppConst::SettingsFile),
                      QJsonObject{{"LastPath", "/home/u/下载"},
                                  {"main", QJsonObject{{"SiteHost", "user.example"},
                                                       {"MaxTask", 3},
                                                       {"ShowDownTips", 0},
                                                       {"SavePath", home.filePath(QStringLiteral("music"))},
                                                       {"NotASetting", 1}}}}));
    QVERIFY(writeJson(programFile(AppConst::TaskCacheFile), QJsonObject{{"items", tasks}}));
}

void TestQuitSignals::startProgram(QProcess &program, const FixtureSite &site, const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODROP_SITE_HOST"), site.host());
    // The site's lists are asked over TLS, with the fixture's own certificate.
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--ignore-certificate-errors"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    program.setProcessEnvironment(environment);
    program.setProgram(programFile("melodrop"));
    program.setWorkingDirectory(home.path());
    program.start();
}

void TestQuitSignals::checkSettings(const QTemporaryDir &home)
{
    const QJsonObject settings = readJson(programFile(AppConst::SettingsFile));
    QCOMPARE(settings.value("LastPath").toString(), QStringLiteral("/home/u/下载"));
    const QJsonObject main = settings.value("main").toObject();
    QCOMPARE(main.value("SiteHost").toString(), QStringLiteral("user.example"));
    QCOMPARE(main.value("MaxTask").toInt(), 3);
    QCOMPARE(main.value("ShowDownTips").toInt(-1), 0);
    QCOMPARE(main.value("SavePath").toString(), QDir::toNativeSeparators(home.filePath(QStringLiteral("music"))));
    QVERIFY(!main.contains("NotASetting")); // a save, not a copy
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

    // The user's settings, and one finished task: nothing runs on its own, so
    // nothing but the end writes the files.
    const QString taskUrl = m_site.httpUrl(QStringLiteral("/playlist_detail/45"));
    prepareProgram(home, QJsonArray{QJsonObject{{"TaskType", 2},
                                                {"TaskState", 3},
                                                {"TaskId", taskUrl},
                                                {"Url", taskUrl},
                                                {"pageType", 2},
                                                {"Id", "45"},
                                                {"Title", "歌单 45"},
                                                {"resultCode", 0},
                                                {"child", QJsonArray()}}});
    if (QTest::currentTestFailed())
        return;

    QVERIFY(m_site.reset());
    QProcess program;
    startProgram(program, m_site, home);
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
    const QString windowStore = this->windowStore(home);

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

    checkSettings(home);
    if (QTest::currentTestFailed())
        return;

    const QJsonArray items = readJson(cachePath).value("items").toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value("TaskId").toString(), taskUrl);
    QCOMPARE(items[0].toObject().value("TaskState").toInt(), 3);

    // Both windows went through their close handling.
    QSettings windows(windowStore, QSettings::IniFormat);
    QVERIFY(windows.contains(QStringLiteral("MainWnd/Geometry")));
    QVERIFY(windows.contains(QStringLiteral("TaskDlg/Geometry")));
}

void TestQuitSignals::endedBySignalWhileBusy_data()
{
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("secondSignal"); // 0: none
    const struct
    {
        const char *name;
        Busy busy;
    } states[] = {{"downloading", Downloading}, {"listing", Listing}, {"page dialog", PageDialog}};
    const struct
    {
        const char *name;
        int number;
    } signalsSent[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &state : states) {
        for (const auto &sent : signalsSent)
            QTest::addRow("%s, %s", state.name, sent.name) << int(state.busy) << sent.number << 0;
    }
    // The user presses Ctrl-C again at once: the files are written all the same.
    QTest::newRow("downloading, SIGINT twice") << int(Downloading) << int(SIGINT) << int(SIGINT);
    QTest::newRow("page dialog, SIGTERM, then SIGINT") << int(PageDialog) << int(SIGTERM) << int(SIGINT);
}

void TestQuitSignals::endedBySignalWhileBusy()
{
    QFETCH(int, busy);
    QFETCH(int, signalNumber);
    QFETCH(int, secondSignal);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString music = home.filePath(QStringLiteral("music"));
    const FixtureSite &site = busy == PageDialog ? m_noticeSite : m_site;
    // A catalog task that waited when the program last ended: it goes on by
    // itself at the start. Its songs' transfers stall after half the file;
    // the page of the other catalog never answers.
    const QString taskUrl = busy == Listing ? site.httpUrl(QStringLiteral("/album_detail/3_pagewait600000"))
                                            : site.httpUrl(QStringLiteral("/album_detail/2_mode11"));
    QJsonArray tasks;
    if (busy != PageDialog) {
        tasks.append(QJsonObject{{"TaskType", 2},
                                 {"TaskState", 0},
                                 {"TaskId", taskUrl},
                                 {"Url", taskUrl},
                                 {"pageType", 2},
                                 {"child", QJsonArray()}});
    }
    prepareProgram(home, tasks);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(site.reset());
    QProcess program;
    const auto stopLeftover = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    startProgram(program, site, home);
    QVERIFY(program.waitForStarted());

    // Wait for the state itself.
    QString errors;
    switch (Busy(busy)) {
    case Downloading: {
        const QJsonArray audio = site.waitForRequests(QStringLiteral("/audio/"), 1, StartMs);
        QVERIFY2(!audio.isEmpty(), program.readAllStandardError().constData());
        break;
    }
    case Listing: {
        const QJsonArray pages = site.waitForRequests(QStringLiteral("/album_detail/3_pagewait"), 1, StartMs);
        QVERIFY2(!pages.isEmpty(), program.readAllStandardError().constData());
        break;
    }
    case PageDialog: {
        // The program says so just before the dialog opens; the signal is
        // read by the dialog's own event loop at the earliest.
        QDeadlineTimer deadline(StartMs);
        while (!errors.contains(QStringLiteral("page dialog (alert)")) && !deadline.hasExpired()
               && program.state() == QProcess::Running) {
            program.waitForReadyRead(1000);
            errors += QString::fromLocal8Bit(program.readAllStandardError());
        }
        QVERIFY2(errors.contains(QStringLiteral("page dialog (alert)")), qPrintable(errors));
        break;
    }
    }
    QCOMPARE(program.state(), QProcess::Running);
    // What is there after the end, the end wrote.
    QVERIFY(QFile::remove(programFile(AppConst::SettingsFile)));
    QVERIFY(QFile::remove(programFile(AppConst::TaskCacheFile)));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    if (secondSignal != 0)
        QCOMPARE(::kill(pid_t(program.processId()), secondSignal), 0);
    const bool ended = program.waitForFinished(EndMs);
    errors += QString::fromLocal8Bit(program.readAllStandardError());
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, qPrintable(errors));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("signal %1 received: quitting").arg(signalNumber)), qPrintable(errors));
    if (busy == PageDialog && secondSignal == 0)
        QVERIFY2(errors.contains(QStringLiteral("quitting: closing QMessageBox")), qPrintable(errors));

    checkSettings(home);
    if (QTest::currentTestFailed())
        return;
    // The task cache holds the task, not finished.
    const QJsonArray items = readJson(programFile(AppConst::TaskCacheFile)).value("items").toArray();
    QCOMPARE(items.size(), tasks.size());
    if (!tasks.isEmpty()) {
        QCOMPARE(items[0].toObject().value("TaskId").toString(), taskUrl);
        if (busy == Downloading) {
            const QJsonArray songs = items[0].toObject().value("child").toArray();
            QCOMPARE(songs.size(), 2);
            for (const QJsonValue &song : songs)
                QVERIFY(song.toObject().value("TaskState").toInt() != 3);
        }
    }
    // No song file, whole or half, under any name.
    const QStringList files = QFileInfo::exists(music) ? filesIn(music) : QStringList();
    QVERIFY2(files.filter(QRegularExpression(QStringLiteral("\\.(mp3|m4a)($|\\.)"))).isEmpty(),
             qPrintable(files.join(' ')));
    QVERIFY2(files.filter(QStringLiteral(".temp")).isEmpty(), qPrintable(files.join(' ')));
    if (secondSignal == 0) {
        // The main window went through its close handling.
        QSettings windows(windowStore(home), QSettings::IniFormat);
        QVERIFY(windows.contains(QStringLiteral("MainWnd/Geometry")));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TestQuitSignals test;
    return testshare::exec(&test, argc, argv);
}
#include "tst_quitsignals.moc"
