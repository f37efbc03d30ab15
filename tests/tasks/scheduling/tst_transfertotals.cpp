// The byte totals of the task list: bytes received, the speed over the last
// seconds and the bytes and time still to come, after scripted progress
// reports of several downloads.
#include "transfertotals.h"

#include <QtTest>

namespace {

// One scripted event: at ms, download `key` reports received of total, or
// starts (received -1), or ends (received -2 completed, -3 failed).
struct Step
{
    qint64 atMs;
    int key;
    qint64 received;
    qint64 total;
};

constexpr qint64 Start = -1;
constexpr qint64 Completed = -2;
constexpr qint64 Failed = -3;

const void *keyOf(int key)
{
    static char keys[16];
    return &keys[key];
}

void play(TransferTotals &totals, const QVector<Step> &steps)
{
    for (const Step &step : steps) {
        if (step.received == Start)
            totals.started(keyOf(step.key));
        else if (step.received == Completed || step.received == Failed)
            totals.ended(keyOf(step.key), step.received == Completed);
        else
            totals.progress(keyOf(step.key), step.received, step.total, step.atMs);
    }
}

} // namespace

Q_DECLARE_METATYPE(QVector<Step>)

class TestTransferTotals : public QObject
{
    Q_OBJECT

private slots:
    void totals_data();
    void totals();
};

void TestTransferTotals::totals_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<qint64>("secondsLeft");

    QTest::newRow("nothing yet") << QVector<Step>{} << qint64(0) << 0 << qint64(0) << qint64(-1) << qint64(0)
                                 << qint64(0);
    QTest::newRow("nothing yet, songs wait, no size known")
        << QVector<Step>{} << qint64(0) << 3 << qint64(0) << qint64(-1) << qint64(-1) << qint64(-1);
    // 1000 bytes a second for four seconds, 6000 of 10000 to come.
    QTest::newRow("one download, steady")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 10000}, {1000, 1, 1000, 10000}, {2000, 1, 2000, 10000},
                         {3000, 1, 3000, 10000}, {4000, 1, 4000, 10000}}
        << qint64(4000) << 0 << qint64(4000) << qint64(1000) << qint64(6000) << qint64(6);
    QTest::newRow("less than a second seen: no speed")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 10000}, {500, 1, 800, 10000}} << qint64(500) << 0
        << qint64(800) << qint64(-1) << qint64(9200) << qint64(-1);
    // Two downloads side by side add up; reports of one at a time.
    QTest::newRow("two downloads")
        << QVector<Step>{{0, 1, Start, 0}, {0, 2, Start, 0}, {0, 1, 0, 4000}, {0, 2, 0, 8000},
                         {1000, 1, 1000, 4000}, {1000, 2, 2000, 8000}, {2000, 1, 2000, 4000}, {2000, 2, 4000, 8000}}
        << qint64(2000) << 0 << qint64(6000) << qint64(3000) << qint64(6000) << qint64(2);
    // The window is five seconds: a fast start long ago no longer counts.
    QTest::newRow("old burst leaves the window")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 0}, {1000, 1, 50000, 0}, {6000, 1, 50000, 0},
                         {11000, 1, 55000, 0}}
        << qint64(11000) << 0 << qint64(55000) << qint64(1000) << qint64(-1) << qint64(-1);
    // No report for a while: nothing came in, the speed falls to 0.
    QTest::newRow("stalled download")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 9000}, {1000, 1, 3000, 9000}} << qint64(20000) << 0
        << qint64(3000) << qint64(0) << qint64(6000) << qint64(-1);
    // A download that begins again counts its new bytes, not a loss.
    QTest::newRow("restart reports from zero")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 5000}, {1000, 1, 4000, 5000}, {1000, 1, Failed, 0},
                         {1000, 1, Start, 0}, {1000, 1, 0, 5000}, {2000, 1, 1000, 5000}}
        << qint64(2000) << 0 << qint64(5000) << qint64(2500) << qint64(4000) << qint64(2);
    // Waiting songs are taken at the average size of those known: one done
    // of 3000, one running of 5000: average 4000.
    QTest::newRow("waiting songs at the average size")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 3000}, {1000, 1, 3000, 3000}, {1000, 1, Completed, 0},
                         {1000, 2, Start, 0}, {1000, 2, 0, 5000}, {2000, 2, 1000, 5000}}
        << qint64(2000) << 2 << qint64(4000) << qint64(2000) << qint64(4000 + 2 * 4000) << qint64(6);
    // A failed download's size says nothing about the songs to come.
    QTest::newRow("failed download is no sample")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 0}, {1000, 1, 700, 0}, {1000, 1, Failed, 0}}
        << qint64(1000) << 2 << qint64(700) << qint64(700) << qint64(-1) << qint64(-1);
    // A server that tells no size: the running song is taken at the average.
    QTest::newRow("unknown size of a running song")
        << QVector<Step>{{0, 1, Start, 0}, {0, 1, 0, 6000}, {1000, 1, 6000, 6000}, {1000, 1, Completed, 0},
                         {1000, 2, Start, 0}, {1000, 2, 0, 0}, {2000, 2, 2000, 0}}
        << qint64(2000) << 0 << qint64(8000) << qint64(4000) << qint64(4000) << qint64(1);
}

void TestTransferTotals::totals()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(qint64, nowMs);
    QFETCH(int, waiting);
    TransferTotals totals;
    play(totals, steps);
    QTEST(totals.receivedBytes(), "received");
    QTEST(totals.bytesPerSecond(nowMs), "speed");
    QTEST(totals.bytesLeft(waiting), "bytesLeft");
    QTEST(totals.secondsLeft(waiting, nowMs), "secondsLeft");
}

QTEST_APPLESS_MAIN(TestTransferTotals)
#include "tst_transfertotals.moc"
