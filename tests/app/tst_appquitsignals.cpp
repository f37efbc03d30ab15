// The signals that ask the process to end become one Qt signal in the event
// loop; a second one asks to end at once, later ones are taken in without
// another request, the process lives on, and the handlers before are back
// when the object ends. Once the program has nothing left to write, a signal
// ends the process in the handler itself (a child run of this test shows it).
#include "quitsignals.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstring>

namespace {

constexpr char kEndAtOnceChild[] = "--end-at-once-child";

// The child: from its event loop's start it would live on for long; the
// signal it sends itself must end it with the exit code given.
int runEndAtOnceChild(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QuitSignals quitSignals;
    if (!quitSignals.isActive())
        return 90;
    quitSignals.endAtOnceOnSignal(std::atoi(argv[2]));
    // No event loop runs: only the handler can end the process now.
    raise(std::atoi(argv[3]));
    return 91;
}

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The handler in place for the signal now.
void (*handlerOf(int number))(int)
{
    struct sigaction current = {};
    sigaction(number, nullptr, &current);
    return current.sa_handler;
}

} // namespace

class TestAppQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstSignalRequestsTheQuit_data();
    void firstSignalRequestsTheQuit();
    void signalEndsAtOnceWhenAllIsWritten_data();
    void signalEndsAtOnceWhenAllIsWritten();
    void handlersComeBackAtTheEnd();
    void oneObjectAtATime();
};

void TestAppQuitSignals::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(keepMessage);
}

void TestAppQuitSignals::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestAppQuitSignals::init()
{
    g_messages.clear();
}

void TestAppQuitSignals::firstSignalRequestsTheQuit_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM, then SIGINT") << int(SIGTERM) << int(SIGINT);
    QTest::newRow("SIGINT, then SIGINT") << int(SIGINT) << int(SIGINT);
    QTest::newRow("SIGHUP, then SIGTERM") << int(SIGHUP) << int(SIGTERM);
}

void TestAppQuitSignals::firstSignalRequestsTheQuit()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QCOMPARE(QuitSignals::handledSignals(), (QVector<int>{SIGTERM, SIGINT, SIGHUP}));

    QuitSignals quitSignals;
    QVERIFY(quitSignals.isActive());
    QSignalSpy requests(&quitSignals, &QuitSignals::quitRequested);
    // Delivered before raise() returns; the request comes from the event loop.
    QCOMPARE(raise(first), 0);
    QCOMPARE(requests.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 30000);
    QCOMPARE(requests.first().first().toInt(), first);

    // Quitting already: the next one asks to end at once, once.
    QSignalSpy forced(&quitSignals, &QuitSignals::quitForced);
    QCOMPARE(raise(second), 0);
    QTRY_COMPARE_WITH_TIMEOUT(forced.count(), 1, 30000);
    QCOMPARE(forced.first().first().toInt(), second);
    QVERIFY(g_messages.contains(QStringLiteral("signal %1 while quitting: ending at once").arg(second)));
    QCOMPARE(requests.count(), 1);

    // Any further one is read, logged and passed on no more.
    QCOMPARE(raise(first), 0);
    const QString ignored = QStringLiteral("signal %1 while ending: ignored").arg(first);
    QTRY_VERIFY_WITH_TIMEOUT(g_messages.contains(ignored), 30000);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(forced.count(), 1);
}

void TestAppQuitSignals::signalEndsAtOnceWhenAllIsWritten_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGTERM, 0") << int(SIGTERM) << 0;
    QTest::newRow("SIGINT, 3") << int(SIGINT) << 3;
    QTest::newRow("SIGHUP, 1") << int(SIGHUP) << 1;
}

void TestAppQuitSignals::signalEndsAtOnceWhenAllIsWritten()
{
    QFETCH(int, number);
    QFETCH(int, exitCode);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kEndAtOnceChild), QString::number(exitCode), QString::number(number)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
}

void TestAppQuitSignals::handlersComeBackAtTheEnd()
{
    const QVector<int> numbers = QuitSignals::handledSignals();
    QVector<void (*)(int)> before;
    for (int number : numbers)
        before << handlerOf(number);
    {
        QuitSignals quitSignals;
        QVERIFY(quitSignals.isActive());
        for (int i = 0; i < numbers.size(); ++i)
            QVERIFY(handlerOf(numbers[i]) != before[i]);
    }
    for (int i = 0; i < numbers.size(); ++i)
        QVERIFY(handlerOf(numbers[i]) == before[i]);
}

void TestAppQuitSignals::oneObjectAtATime()
{
    auto first = std::make_unique<QuitSignals>();
    QVERIFY(first->isActive());
    {
        QuitSignals second;
        QVERIFY(!second.isActive());
    }
    // The second one's end took nothing from the first.
    QSignalSpy requests(first.get(), &QuitSignals::quitRequested);
    QCOMPARE(raise(SIGTERM), 0);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 30000);
    first.reset();

    // Once the first has gone, a new one takes the signals again.
    QuitSignals again;
    QVERIFY(again.isActive());
}

int main(int argc, char **argv)
{
    if (argc > 3 && std::strcmp(argv[1], kEndAtOnceChild) == 0)
        return runEndAtOnceChild(argc, argv);
    QCoreApplication application(argc, argv);
    TestAppQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_appquitsignals.moc"
