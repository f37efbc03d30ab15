// The gate the list views of a site share, on a clock of the test's own:
// pauses the site asked for hold for every view, a 429 slows the site's
// pace for good, and Retry-After is read in both its forms.

#include "sitegate.h"

#include <QtTest>

class TestSiteGate : public QObject
{
    Q_OBJECT

private slots:
    void openGateOnlyKeepsTheOwnDelay();
    void pauseHoldsForEveryone();
    void slowedAfter429TakesTurns();
    void unavailableDoesNotSlow();
    void gatesPerHost();
    void retryAfter_data();
    void retryAfter();
};

void TestSiteGate::openGateOnlyKeepsTheOwnDelay()
{
    qint64 now = 1000;
    SiteGate gate([&now] { return now; });
    QCOMPARE(gate.bookMs(1000), 1000);
    QCOMPARE(gate.bookMs(1000), 1000); // no turns while the site is not slowed
    QCOMPARE(gate.bookMs(-5), 0);
    QCOMPARE(gate.pauseLeftMs(), 0);
    QVERIFY(!gate.isSlowed());
}

void TestSiteGate::pauseHoldsForEveryone()
{
    qint64 now = 0;
    SiteGate gate([&now] { return now; });
    gate.refused(503, 5000);
    QCOMPARE(gate.pauseLeftMs(), 5000);
    QCOMPARE(gate.bookMs(1000), 5000);
    now = 3000;
    QCOMPARE(gate.pauseLeftMs(), 2000);
    // A shorter pause asked later does not shorten it.
    gate.refused(503, 1000);
    QCOMPARE(gate.pauseLeftMs(), 2000);
    QCOMPARE(gate.bookMs(4000), 4000);
    now = 6000;
    QCOMPARE(gate.pauseLeftMs(), 0);
}

void TestSiteGate::slowedAfter429TakesTurns()
{
    qint64 now = 0;
    SiteGate gate([&now] { return now; });
    gate.refused(429, 1000);
    QVERIFY(gate.isSlowed());
    QCOMPARE(gate.paceMs(), SiteGate::SlowPaceMs);
    // Three views book at once: one after another, a pace apart, the first
    // after the pause.
    QCOMPARE(gate.bookMs(1000), 1000);
    QCOMPARE(gate.bookMs(1000), 1000 + SiteGate::SlowPaceMs);
    QCOMPARE(gate.bookMs(1000), 1000 + 2 * SiteGate::SlowPaceMs);
    // Long after, the pace still holds but nobody waits for old turns.
    now = 60000;
    QCOMPARE(gate.bookMs(1000), 1000);
    QCOMPARE(gate.bookMs(0), SiteGate::SlowPaceMs + 1000);
    // For the rest of the run.
    now = 3600000;
    QVERIFY(gate.isSlowed());
}

void TestSiteGate::unavailableDoesNotSlow()
{
    qint64 now = 0;
    SiteGate gate([&now] { return now; });
    gate.refused(503, 2000);
    QVERIFY(!gate.isSlowed());
    gate.refused(500, 0);
    QVERIFY(!gate.isSlowed());
}

void TestSiteGate::gatesPerHost()
{
    SiteGate &a = SiteGate::of(QStringLiteral("127.0.0.1:1"));
    SiteGate &b = SiteGate::of(QStringLiteral("127.0.0.1:2"));
    QVERIFY(&a != &b);
    QCOMPARE(&SiteGate::of(QStringLiteral("127.0.0.1:1")), &a);
    a.refused(429, 10000);
    QVERIFY(a.isSlowed());
    QVERIFY(!b.isSlowed());
    QCOMPARE(b.pauseLeftMs(), 0);
}

void TestSiteGate::retryAfter_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("seconds") << "2" << qint64(2000);
    QTest::newRow("seconds, spaces") << " 120 " << qint64(120000);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("date") << "Wed, 21 Oct 2015 07:28:30 GMT" << qint64(30000);
    QTest::newRow("date without day") << "21 Oct 2015 07:29:00 GMT" << qint64(60000);
    QTest::newRow("date past") << "Wed, 21 Oct 2015 07:00:00 GMT" << qint64(0);
    QTest::newRow("huge") << "999999999" << qint64(24LL * 3600 * 1000);
    QTest::newRow("missing") << "" << qint64(-1);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("fraction") << "1.5" << qint64(-1);
    QTest::newRow("words") << "soon" << qint64(-1);
    QTest::newRow("date, other zone") << "Wed, 21 Oct 2015 07:28:30 +0800" << qint64(-1);
    QTest::newRow("date, bad month") << "Wed, 21 Foo 2015 07:28:30 GMT" << qint64(-1);
}

void TestSiteGate::retryAfter()
{
    QFETCH(QString, value);
    QFETCH(qint64, ms);
    const QDateTime now(QDate(2015, 10, 21), QTime(7, 28, 0), Qt::UTC);
    QCOMPARE(SiteGate::retryAfterMs(value, now), ms);
}

QTEST_GUILESS_MAIN(TestSiteGate)
#include "tst_sitegate.moc"
