// The message handler and its in-memory log, and the task log-line prefix.
#include "loghandler.h"
#include "logprefix.h"
#include "logstore.h"

#include <QRegularExpression>
#include <QtTest>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Sends messages through Qt's logging functions and checks what the log handler stores, drops and
// passes on. init() installs capturingHandler() first and the log handler after it, so a message
// is formatted, put in the in-memory store and then forwarded to capturingHandler(), which records
// it in captured. Tests look at both ends: logSnapshot() shows the store, takeCaptured() the
// forwarded lines. cleanup() takes the handlers out again, so each test starts with an empty log.
struct Captured
{
    QtMsgType type;
    QString text;
    int logSizeSeen; // size of the log as the previous handler saw it
};

// Guards captured, because the handler runs on whichever thread logs, and threadsLogConcurrently()
// logs from several at once.
QMutex capturedLock;
QList<Captured> captured;

// Stands in for the handler that was installed before ours. It reads the
// log itself: that would deadlock if the store's lock were held.
void capturingHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Taken before capturedLock, so this handler does not hold its own lock while it reads the
    // log.
    const int size = logSnapshot().size();
    QMutexLocker locker(&capturedLock);
    captured.append({type, text, size});
}

// Swapping empties the list under the lock, so each call returns just the lines forwarded since
// the call before.
QList<Captured> takeCaptured()
{
    QMutexLocker locker(&capturedLock);
    QList<Captured> out;
    out.swap(captured);
    return out;
}

// Group 1 is the time stamp, group 2 the type letter with its blanks, group 3 the message. The
// option lets the dot match line breaks too, so a message of several lines still fits.
const QRegularExpression linePattern(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)( [wefiu] )(.*)$"),
                                     QRegularExpression::DotMatchesEverythingOption);

} // namespace

class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void formatTable_data();
    void formatTable();

    void init();
    void cleanup();

    void storesAndForwardsFormattedLine_data();
    void storesAndForwardsFormattedLine();
    void debugIsDroppedAndNotForwarded();
    void keepsLast500Lines();
    void installTwiceKeepsPrevious();
    void removeFreesTheLog();
    void threadsLogConcurrently();
    void prefixOfTaskLines();

private:
    // The handler in place before init(), which cleanup() puts back.
    QtMessageHandler m_testHandler = nullptr;
};

void TestAppLog::formatTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("warning") << int(QtWarningMsg) << "x" << "2023-06-11 11:45:45 w x";
    QTest::newRow("critical") << int(QtCriticalMsg) << "boom" << "2023-06-11 11:45:45 e boom";
    QTest::newRow("fatal") << int(QtFatalMsg) << "end" << "2023-06-11 11:45:45 f end";
    QTest::newRow("info") << int(QtInfoMsg) << "开始" << "2023-06-11 11:45:45 i 开始";
    // 77 is no QtMsgType value; such a type still makes a line, with the letter u.
    QTest::newRow("unknown type") << 77 << "?" << "2023-06-11 11:45:45 u ?";
    // The blank after the letter stays even when there is no text, unlike debug below, which gives
    // an entirely empty string.
    QTest::newRow("empty text") << int(QtInfoMsg) << "" << "2023-06-11 11:45:45 i ";
    QTest::newRow("debug makes no line") << int(QtDebugMsg) << "d" << "";
}

void TestAppLog::formatTable()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // With 999 ms the expected second is still 45, so the stamp is cut to whole seconds and not
    // rounded up.
    const QDateTime at(QDate(2023, 6, 11), QTime(11, 45, 45, 999));
    QCOMPARE(formatLogLine(QtMsgType(type), at, message), expected);
}

void TestAppLog::init()
{
    takeCaptured();
    // Has to come before installLogHandler(), which takes the handler it finds as the one to
    // forward to.
    m_testHandler = qInstallMessageHandler(capturingHandler);
    installLogHandler();
}

void TestAppLog::cleanup()
{
    removeLogHandler();
    // Comes last, so the test framework's handler is the one in place whatever removeLogHandler()
    // put back.
    qInstallMessageHandler(m_testHandler);
    takeCaptured();
}

// There is no fatal row, since a fatal message would end the test process; formatTable() covers
// its letter.
void TestAppLog::storesAndForwardsFormattedLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("marker");

    QTest::newRow("warning") << int(QtWarningMsg) << " w ";
    QTest::newRow("critical") << int(QtCriticalMsg) << " e ";
    QTest::newRow("info") << int(QtInfoMsg) << " i ";
}

void TestAppLog::storesAndForwardsFormattedLine()
{
    QFETCH(int, type);
    QFETCH(QString, marker);

    const QString text = QStringLiteral("第一 \"line\" %1").arg(type);
    // The stamp has no milliseconds and can lie up to 999 ms before the real time. A line logged
    // at 10:00:05.700 is stamped 10:00:05, which passes only because the lower bound has moved to
    // about 10:00:04.700.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    switch (type) {
    case QtWarningMsg:
        // Without noquote() the stream would put the string in quotes and escape those inside it,
        // and group 3 would differ from text.
        qWarning().noquote() << text;
        break;
    case QtCriticalMsg:
        qCritical().noquote() << text;
        break;
    default:
        qInfo().noquote() << text;
        break;
    }
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList lines = logSnapshot();
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch match = linePattern.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(2), marker);
    QCOMPARE(match.captured(3), text);
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(match.captured(1)));

    const QList<Captured> forwarded = takeCaptured();
    QCOMPARE(forwarded.size(), 1);
    QCOMPARE(int(forwarded.first().type), type);
    // The previous handler gets the finished line with stamp and letter, not the bare message.
    QCOMPARE(forwarded.first().text, lines.first());
    QCOMPARE(forwarded.first().logSizeSeen, 1); // stored before it is passed on
}

void TestAppLog::debugIsDroppedAndNotForwarded()
{
    qDebug() << "hidden";
    qDebug("hidden %d", 2);
    QVERIFY(logSnapshot().isEmpty());
    QVERIFY(takeCaptured().isEmpty());
    // Shows that the handler was working, so the empty results above come from dropping debug
    // messages.
    qInfo() << "shown";
    QCOMPARE(logSnapshot().size(), 1);
    QCOMPARE(takeCaptured().size(), 1);
}

void TestAppLog::keepsLast500Lines()
{
    // The bound is inclusive: 501 messages, w0 to w500, one more than the store holds, so w0 is
    // pushed out.
    for (int i = 0; i <= LogStore::MaxLines; ++i)
        qWarning("w%d", i);
    QStringList lines = logSnapshot();
    QCOMPARE(lines.size(), 500);
    QVERIFY2(lines.first().endsWith(QLatin1String(" w w1")), qPrintable(lines.first()));
    QVERIFY2(lines.last().endsWith(QLatin1String(" w w500")), qPrintable(lines.last()));

    // Brings the total to 1300 messages, w0 to w1299; the last 500 of them start at 1300 - 500 =
    // 800.
    for (int i = 501; i < 1300; ++i)
        qWarning("w%d", i);
    lines = logSnapshot();
    QCOMPARE(lines.size(), 500);
    QVERIFY(lines.first().endsWith(QLatin1String(" w w800")));
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY(lines.at(i).endsWith(QStringLiteral(" w w%1").arg(800 + i)));
    // The limit applies to the store alone: each of the 1300 lines was forwarded.
    QCOMPARE(takeCaptured().size(), 1300);
}

// A second install must not take the log handler itself as the previous one, or a line would be
// forwarded back to it without end.
void TestAppLog::installTwiceKeepsPrevious()
{
    qWarning("one");
    installLogHandler(); // the store and its lines stay
    qWarning("two");
    QCOMPARE(logSnapshot().size(), 2);
    // Forwarded once each, to the handler in place before the first install.
    QCOMPARE(takeCaptured().size(), 2);
}

void TestAppLog::removeFreesTheLog()
{
    qWarning("before");
    QVERIFY(LogStore::instance());
    removeLogHandler();
    QVERIFY(!LogStore::instance());
    QVERIFY(logSnapshot().isEmpty());
    // Also empties the list, so the check after the late message sees that message alone.
    QCOMPARE(takeCaptured().size(), 1);

    // With no store, the handler drops the line instead of crashing.
    logMessageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("late"));
    QVERIFY(takeCaptured().isEmpty());

    // A new install starts with an empty log.
    qInstallMessageHandler(capturingHandler);
    // Leaves a handler installed for cleanup() to remove, as after the other tests.
    installLogHandler();
    QVERIFY(logSnapshot().isEmpty());
}

void TestAppLog::threadsLogConcurrently()
{
    constexpr int threads = 4;
    constexpr int perThread = 300;
    // Holds the workers back until all have been started, so that their messages overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &go] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i)
                qWarning("t%d-%d", t, i);
        });
    }
    go = true;
    int maxSeen = 0;
    // Reads the log while the workers write, to catch a moment when it holds more than the limit.
    for (int i = 0; i < 200; ++i)
        maxSeen = qMax(maxSeen, logSnapshot().size());
    for (std::thread &worker : workers)
        worker.join();

    QVERIFY(maxSeen <= LogStore::MaxLines);
    const QStringList lines = logSnapshot();
    // 4 * 300 = 1200 messages fill the store. The order between threads is not fixed, so only the
    // number and shape of the lines are checked.
    QCOMPARE(lines.size(), LogStore::MaxLines);
    for (const QString &line : lines)
        QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(takeCaptured().size(), threads * perThread);
}

void TestAppLog::prefixOfTaskLines()
{
    // The quote inside shows the escaping: a streamed QString comes out in quotes with \" inside,
    // while the plain literal before it stays bare.
    const QString url = QStringLiteral("http://127.0.0.1/a\"b");
    int object = 0;
    // The prefix prints the object's address as a decimal number, so the expected text needs it as
    // an integer.
    const qint64 address = qint64(reinterpret_cast<std::intptr_t>(&object));

    logPrefix(qInfo(), &object) << "开始, url=" << url;
    logPrefix(qDebug(), &object) << "hidden";
    const qint64 mainTid = ::syscall(SYS_gettid);
    QCOMPARE(mainTid, qint64(::getpid())); // the main thread's id is the process id
    QCOMPARE(currentOsThreadId(), mainTid);

    // Written by the worker and read here only after join(), so it needs no lock.
    qint64 workerTid = 0;
    std::thread worker([&] {
        workerTid = ::syscall(SYS_gettid);
        logPrefix(qWarning(), &object) << "worker";
    });
    worker.join();
    QVERIFY(workerTid != mainTid);

    const QStringList lines = logSnapshot();
    // Three messages were streamed; the debug one left no line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith(QStringLiteral(" i tid= %1 this= %2 开始, url= \"http://127.0.0.1/a\\\"b\"")
                                      .arg(mainTid)
                                      .arg(address)),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral(" w tid= %1 this= %2 worker").arg(workerTid).arg(address)),
             qPrintable(lines.at(1)));

    // A null object still gives a well-formed prefix.
    logPrefix(qInfo(), nullptr) << "x";
    QVERIFY(logSnapshot().last().endsWith(QStringLiteral(" tid= %1 this= 0 x").arg(mainTid)));
}

// Needs no window system: a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_applog.moc"
