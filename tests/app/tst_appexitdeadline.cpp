// The bound on the rest of a process's life: a process whose main thread is
// stuck ends when the deadline is up, with the exit code set last and a line
// on its standard error; a deadline disarmed in time (or destroyed) ends
// nothing. Child runs of this test are those processes.
#include "exitdeadline.h"

#include <QProcess>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr char kChild[] = "--deadline-child";

// Children: "stuck <code>" arms 300 ms with exit code 1, sets code, then
// sleeps far beyond; "disarmed" arms 300 ms with code 7, disarms and returns
// 0 after the deadline would have passed; "destroyed" does the same by the
// object's end.
int runChild(const char *kind, const char *code)
{
    if (std::strcmp(kind, "stuck") == 0) {
        static ExitDeadline deadline;
        deadline.arm(300, 1, QStringLiteral("stuck child"));
        deadline.setExitCode(std::atoi(code));
        std::this_thread::sleep_for(std::chrono::seconds(600));
        return 90;
    }
    if (std::strcmp(kind, "disarmed") == 0) {
        ExitDeadline deadline;
        deadline.arm(300, 7, QStringLiteral("disarmed child"));
        if (!deadline.isArmed())
            return 91;
        deadline.disarm();
        if (deadline.isArmed())
            return 92;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return 0;
    }
    {
        ExitDeadline deadline;
        deadline.arm(300, 7, QStringLiteral("destroyed child"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return 0;
}

} // namespace

class TestAppExitDeadline : public QObject
{
    Q_OBJECT

private slots:
    void stuckProcessEnds_data();
    void stuckProcessEnds();
    void deadlineGoneInTimeEndsNothing_data();
    void deadlineGoneInTimeEndsNothing();
};

void TestAppExitDeadline::stuckProcessEnds_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("0: all was written") << 0;
    QTest::newRow("1: nothing was") << 1;
}

void TestAppExitDeadline::stuckProcessEnds()
{
    QFETCH(int, exitCode);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChild), QStringLiteral("stuck"), QString::number(exitCode)});
    // Far below the child's sleep: only the deadline can have ended it.
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("stuck child: not done after 0.3 s, ending the process now")),
             qPrintable(errors));
}

void TestAppExitDeadline::deadlineGoneInTimeEndsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("disarmed") << QStringLiteral("disarmed");
    QTest::newRow("destroyed") << QStringLiteral("destroyed");
}

void TestAppExitDeadline::deadlineGoneInTimeEndsNothing()
{
    QFETCH(QString, kind);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChild), kind, QStringLiteral("0")});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.readAllStandardError().isEmpty());
}

int main(int argc, char **argv)
{
    if (argc > 3 && std::strcmp(argv[1], kChild) == 0)
        return runChild(argv[2], argv[3]);
    QCoreApplication application(argc, argv);
    TestAppExitDeadline test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appexitdeadline.moc"
