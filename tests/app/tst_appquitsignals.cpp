// The signals that ask the process to end become one Qt signal in the event
// loop; later ones are taken in without a second request, the process lives
// on, and the handlers before are back when the object ends.
#include "quitsignals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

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

    // Quitting already: the next one is read, logged and passed on no more.
    QCOMPARE(raise(second), 0);
    const QString ignored = QStringLiteral("signal %1 while quitting: ignored").arg(second);
    QTRY_VERIFY_WITH_TIMEOUT(g_messages.contains(ignored), 30000);
    QCOMPARE(requests.count(), 1);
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

QTEST_GUILESS_MAIN(TestAppQuitSignals)
#include "tst_appquitsignals.moc"
