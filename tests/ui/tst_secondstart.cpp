// A second start of the window program on a profile that a window program
// already uses: it brings that window to the front and ends with exit code
// 0, without a browser or a window of its own. A start on another profile
// folder runs beside it, and a profile left behind by a program that was
// killed is taken by the next start. The test runs copies of the program,
// each in a folder of its own (the profile lives beside the executable).

#include "appconst.h"
#include "fixturesite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

// Generous: a program starts a browser and loads a page.
constexpr int StartMs = 180000;
constexpr int EndMs = 120000;

// Written by the program once its browser runtime has started.
const QString kRuntimeStarted = QStringLiteral("browser cache:");
const QString kBroughtToFront = QStringLiteral("another start on this profile: bringing the window to the front");

bool copyExecutable(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(object).toJson()) > 0;
}

// A program run and what it wrote to its standard error so far.
struct Run
{
    QProcess process;
    QString errors;

    // Reads until the text is there or the process has ended.
    bool waitFor(const QString &text, int ms = StartMs)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            errors += QString::fromLocal8Bit(process.readAllStandardError());
            if (errors.contains(text))
                return true;
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            process.waitForReadyRead(500);
        }
    }
    bool waitForEnd(int ms = EndMs)
    {
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(ms);
        errors += QString::fromLocal8Bit(process.readAllStandardError());
        return ended;
    }
    bool endedWithZero() const
    {
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    ~Run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class TestSecondStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartBringsTheWindowToTheFront_data();
    void secondStartBringsTheWindowToTheFront();
    void otherProfileRunsBeside();
    void killedProgramLeavesNoClaim();
    void pagesOpenInTheWindow();
    void unknownOptionEndsWithTwo();

private:
    // A copy of the program in <root>/<name> with settings of its own;
    // the path of its executable.
    QString installCopy(const QString &name);
    void start(Run &run, const QString &executable, const QStringList &arguments = {});
    // Asks the program to end and checks it ended well.
    void quit(Run &run);

    FixtureSite m_site;
    QTemporaryDir m_root;
    QTemporaryDir m_home;
};

void TestSecondStart::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_root.isValid());
    QVERIFY(m_home.isValid());
}

QString TestSecondStart::installCopy(const QString &name)
{
    const QString folder = m_root.filePath(name);
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder + QStringLiteral("/profile")))
        return QString();
    const QString executable = folder + QStringLiteral("/melodrop");
    if (!copyExecutable(QStringLiteral(MELODROP_EXECUTABLE), executable)
        || !copyExecutable(QStringLiteral(RENDER_EXECUTABLE),
                           folder + QLatin1Char('/') + QLatin1String(AppConst::SubprocessExecutable)))
        return QString();
    if (!writeJson(folder + QLatin1Char('/') + QLatin1String(AppConst::SettingsFile),
                   QJsonObject{{"main", QJsonObject{{"ShowDownTips", 0},
                                                    {"SavePath", m_home.filePath(QStringLiteral("music"))}}}}))
        return QString();
    return executable;
}

void TestSecondStart::start(Run &run, const QString &executable, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODROP_SITE_HOST"), m_site.host());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    run.process.setProcessEnvironment(environment);
    run.process.setProgram(executable);
    run.process.setArguments(arguments);
    run.process.setWorkingDirectory(m_home.path());
    run.process.start();
    QVERIFY(run.process.waitForStarted());
}

void TestSecondStart::quit(Run &run)
{
    QCOMPARE(run.process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY2(run.waitForEnd(), qPrintable(run.errors));
    QVERIFY2(run.endedWithZero(), qPrintable(run.errors));
}

void TestSecondStart::secondStartBringsTheWindowToTheFront_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("same folder") << false;
    // The same profile under another name is the same profile.
    QTest::newRow("through a link to the folder") << true;
}

void TestSecondStart::secondStartBringsTheWindowToTheFront()
{
    QFETCH(bool, throughLink);
    const QString executable = installCopy(QStringLiteral("a"));
    QVERIFY(!executable.isEmpty());
    QString secondExecutable = executable;
    if (throughLink) {
        const QString link = m_root.filePath(QStringLiteral("a-link"));
        QFile::remove(link);
        QVERIFY(QFile::link(m_root.filePath(QStringLiteral("a")), link));
        secondExecutable = link + QStringLiteral("/melodrop");
    }

    Run first;
    start(first, executable);
    QVERIFY2(first.waitFor(kRuntimeStarted), qPrintable(first.errors));

    Run second;
    start(second, secondExecutable);
    QVERIFY2(second.waitForEnd(), qPrintable(second.errors));
    QVERIFY2(second.endedWithZero(), qPrintable(second.errors));
    QVERIFY2(second.errors.contains(QStringLiteral("已经在使用这个配置目录")), qPrintable(second.errors));
    // It never started a browser of its own on the profile.
    QVERIFY2(!second.errors.contains(kRuntimeStarted), qPrintable(second.errors));
    // The first one was asked, and is still there.
    QVERIFY2(first.waitFor(kBroughtToFront), qPrintable(first.errors));
    QCOMPARE(first.process.state(), QProcess::Running);

    quit(first);
}

void TestSecondStart::otherProfileRunsBeside()
{
    const QString one = installCopy(QStringLiteral("one"));
    const QString other = installCopy(QStringLiteral("other"));
    QVERIFY(!one.isEmpty() && !other.isEmpty());

    Run first;
    start(first, one);
    QVERIFY2(first.waitFor(kRuntimeStarted), qPrintable(first.errors));
    Run second;
    start(second, other);
    QVERIFY2(second.waitFor(kRuntimeStarted), qPrintable(second.errors));
    QCOMPARE(second.process.state(), QProcess::Running);
    QVERIFY(!first.errors.contains(kBroughtToFront));

    quit(second);
    quit(first);
    QVERIFY(!first.errors.contains(kBroughtToFront));
}

void TestSecondStart::killedProgramLeavesNoClaim()
{
    const QString executable = installCopy(QStringLiteral("killed"));
    QVERIFY(!executable.isEmpty());
    {
        Run killed;
        start(killed, executable);
        QVERIFY2(killed.waitFor(kRuntimeStarted), qPrintable(killed.errors));
        killed.process.kill(); // SIGKILL: its socket stays behind
        QVERIFY(killed.process.waitForFinished(EndMs));
    }

    Run next;
    start(next, executable);
    QVERIFY2(next.waitFor(kRuntimeStarted), qPrintable(next.errors));
    QVERIFY2(next.errors.contains(QStringLiteral("removing the stale socket")), qPrintable(next.errors));

    // And it holds the profile now.
    Run second;
    start(second, executable);
    QVERIFY2(second.waitForEnd(), qPrintable(second.errors));
    QVERIFY2(second.endedWithZero(), qPrintable(second.errors));
    QVERIFY2(!second.errors.contains(kRuntimeStarted), qPrintable(second.errors));
    QVERIFY2(next.waitFor(kBroughtToFront), qPrintable(next.errors));

    quit(next);
}

// Addresses on the command line open as tabs: in the window that starts,
// and in the window that holds the profile when another start brings them.
void TestSecondStart::pagesOpenInTheWindow()
{
    const QString executable = installCopy(QStringLiteral("pages"));
    QVERIFY(!executable.isEmpty());
    const QString album = m_site.httpUrl(QStringLiteral("/album_detail/3"));
    const QString playlist = m_site.httpUrl(QStringLiteral("/playlist_detail/2"));
    Run first;
    start(first, executable, {album});
    QVERIFY2(first.waitFor(kRuntimeStarted), qPrintable(first.errors));
    QVERIFY2(first.waitFor(QStringLiteral("opening page ") + album), qPrintable(first.errors));

    Run second;
    start(second, executable, {playlist});
    QVERIFY2(second.waitForEnd(), qPrintable(second.errors));
    QVERIFY2(second.endedWithZero(), qPrintable(second.errors));
    QVERIFY2(first.waitFor(QStringLiteral("opening page ") + playlist), qPrintable(first.errors));
    QVERIFY2(first.waitFor(kBroughtToFront), qPrintable(first.errors));
    quit(first);
}

// An option nobody knows ends the program before anything starts, window
// or not.
void TestSecondStart::unknownOptionEndsWithTwo()
{
    const QString executable = installCopy(QStringLiteral("unknown"));
    QVERIFY(!executable.isEmpty());
    Run run;
    start(run, executable, {QStringLiteral("--frobnicate")});
    QVERIFY2(run.waitForEnd(), qPrintable(run.errors));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 2);
    QVERIFY2(run.errors.contains(QStringLiteral("未知的选项：--frobnicate")), qPrintable(run.errors));
    QVERIFY2(!run.errors.contains(kRuntimeStarted), qPrintable(run.errors));
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
