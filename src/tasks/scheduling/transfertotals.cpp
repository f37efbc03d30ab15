#include "transfertotals.h"

#include <QtGlobal>

void TransferTotals::started(const void *key)
{
    m_running.insert(key, Running());
}

void TransferTotals::progress(const void *key, qint64 received, qint64 total, qint64 nowMs)
{
    Running &run = m_running[key];
    // A report below the last one is a download that began again (a restart
    // the start was not reported of): count it from zero.
    const qint64 fresh = received >= run.received ? received - run.received : qMax<qint64>(0, received);
    m_received += fresh;
    run.received = qMax<qint64>(0, received);
    run.total = total;
    sample(nowMs);
}

void TransferTotals::ended(const void *key, bool completed)
{
    const auto found = m_running.constFind(key);
    if (found == m_running.cend())
        return;
    if (completed) {
        const qint64 size = found->total > 0 ? found->total : found->received;
        if (size > 0) {
            m_completedBytes += size;
            ++m_completed;
        }
    }
    m_running.erase(found);
}

void TransferTotals::clearRunning()
{
    m_running.clear();
}

void TransferTotals::reset()
{
    *this = TransferTotals();
}

void TransferTotals::sample(qint64 nowMs)
{
    if (!m_samples.isEmpty() && m_samples.constLast().atMs == nowMs)
        m_samples.last().received = m_received;
    else
        m_samples.append({nowMs, m_received});
    // Keep one sample at or before the window's start, so that the window is
    // always measured whole.
    int drop = 0;
    while (drop + 1 < m_samples.size() && m_samples.at(drop + 1).atMs <= nowMs - SpeedWindowMs)
        ++drop;
    m_samples.remove(0, drop);
}

qint64 TransferTotals::bytesPerSecond(qint64 nowMs) const
{
    if (m_samples.isEmpty())
        return -1;
    // The window starts SpeedWindowMs ago, or at the first report if that
    // came later.
    const qint64 from = qMax(m_samples.constFirst().atMs, nowMs - SpeedWindowMs);
    const qint64 span = nowMs - from;
    if (span < 1000)
        return -1;
    // The bytes received by the window's start: between two reports they are
    // taken as having come evenly.
    int before = 0;
    while (before + 1 < m_samples.size() && m_samples.at(before + 1).atMs <= from)
        ++before;
    const Sample &a = m_samples.at(before);
    qint64 base = a.received;
    if (a.atMs < from && before + 1 < m_samples.size()) {
        const Sample &b = m_samples.at(before + 1);
        base += (b.received - a.received) * (from - a.atMs) / (b.atMs - a.atMs);
    }
    return (m_received - base) * 1000 / span;
}

qint64 TransferTotals::bytesLeft(int waiting) const
{
    if (m_running.isEmpty() && waiting <= 0)
        return 0; // nothing runs, nothing waits
    qint64 sizes = m_completedBytes;
    int count = m_completed;
    for (const Running &run : m_running) {
        if (run.total > 0) {
            sizes += run.total;
            ++count;
        }
    }
    if (count == 0)
        return -1;
    // A song whose size is not known (not started yet, or its server did not
    // say) is taken to be as large as the average of those that are known.
    const qint64 average = sizes / count;
    qint64 left = average * qMax(0, waiting);
    for (const Running &run : m_running)
        left += qMax<qint64>(0, (run.total > 0 ? run.total : average) - run.received);
    return left;
}

qint64 TransferTotals::secondsLeft(int waiting, qint64 nowMs) const
{
    const qint64 left = bytesLeft(waiting);
    const qint64 speed = bytesPerSecond(nowMs);
    if (left < 0 || speed <= 0)
        return left == 0 ? 0 : -1;
    return (left + speed - 1) / speed;
}
