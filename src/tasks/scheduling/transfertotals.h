#pragma once
// The byte side of the task list's totals: bytes received in this run, the
// current speed (a moving average over the last few seconds) and the bytes
// still to come where the sizes tell. Fed with the progress reports of the
// running downloads, each under a key of its own (its row); times are
// milliseconds on any steady clock the caller chooses.

#include <QHash>
#include <QVector>

class TransferTotals
{
public:
    // How far back the speed looks.
    static constexpr qint64 SpeedWindowMs = 5000;

    // A download (re)starts under the key: its bytes count from zero.
    void started(const void *key);
    // A progress report: bytes received so far and the expected total (0 or
    // less when unknown).
    void progress(const void *key, qint64 received, qint64 total, qint64 nowMs);
    // The download under the key ends; its size counts for the estimate of
    // the songs still waiting when it completed.
    void ended(const void *key, bool completed);
    // Every running download is forgotten (nothing runs any more).
    void clearRunning();
    // Everything is forgotten, bytes received included (the list was
    // emptied): the totals start again.
    void reset();

    qint64 receivedBytes() const { return m_received; }
    // Bytes per second over the last SpeedWindowMs; -1 while less than a
    // second has been seen.
    qint64 bytesPerSecond(qint64 nowMs) const;
    // The bytes still to come for the running downloads and `waiting` songs
    // not started yet (at the average size of the songs seen so far); -1
    // when no size is known at all.
    qint64 bytesLeft(int waiting) const;
    // Seconds until bytesLeft(waiting) have come at the current speed; -1
    // when either is unknown.
    qint64 secondsLeft(int waiting, qint64 nowMs) const;

private:
    struct Running
    {
        qint64 received = 0;
        qint64 total = 0;
    };
    struct Sample
    {
        qint64 atMs;
        qint64 received;
    };

    void sample(qint64 nowMs);

    QHash<const void *, Running> m_running;
    QVector<Sample> m_samples; // oldest first, within the speed window (and one before it)
    qint64 m_received = 0;
    qint64 m_completedBytes = 0;
    int m_completed = 0;
};
