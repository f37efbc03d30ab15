/*
 * Keeps one pause deadline and one pace per host, which the list views of that host share. A
 * refusal moves the deadline through refused, and bookMs turns deadline, pace and the caller's own
 * delay into a wait. Times come from a replaceable clock that counts from its first use.
 */
#include "sitegate.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// Longer pauses than this are not worth a number: a day.
constexpr qint64 kLongestPauseMs = 24LL * 3600 * 1000;

} // namespace

SiteGate::SiteGate(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(monotonicMs))
{
}

SiteGate &SiteGate::of(const QString &host)
{
    // The map holds pointers, so a returned reference stays valid when a new host makes the hash
    // grow.
    static QHash<QString, std::shared_ptr<SiteGate>> gates;
    std::shared_ptr<SiteGate> &gate = gates[host.toLower()];
    if (!gate)
        gate = std::make_shared<SiteGate>();
    return *gate;
}

qint64 SiteGate::now() const
{
    return m_clock();
}

qint64 SiteGate::bookMs(qint64 ownDelayMs)
{
    const qint64 at = now();
    qint64 slot = qMax(at + qMax<qint64>(0, ownDelayMs), m_pauseUntil);
    if (isSlowed()) {
        // Booking moves the slot on for the next caller: with the last one at 10000 and now 10000,
        // two calls return 2000 and 4000.
        slot = qMax(slot, m_lastBooked + m_paceMs);
        m_lastBooked = slot;
    }
    return slot - at;
}

qint64 SiteGate::pauseLeftMs() const
{
    return qMax<qint64>(0, m_pauseUntil - now());
}

void SiteGate::refused(int status, qint64 waitMs)
{
    // A later, shorter pause never cuts a longer one already running.
    m_pauseUntil = qMax(m_pauseUntil, now() + qBound<qint64>(0, waitMs, kLongestPauseMs));
    if (status == 429)
        m_paceMs = SlowPaceMs;
}

qint64 SiteGate::retryAfterMs(const QString &value, const QDateTime &nowUtc)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return -1;
    // Nine digits at most keep the product with 1000 far inside 64 bits.
    static const QRegularExpression seconds(QStringLiteral("^\\d{1,9}$"));
    if (seconds.match(text).hasMatch())
        return qMin(kLongestPauseMs, text.toLongLong() * 1000);
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT" (also without the day name).
    QString date = text;
    const int comma = date.indexOf(QLatin1Char(','));
    if (comma >= 0)
        date = date.mid(comma + 1).trimmed();
    if (!date.endsWith(QLatin1String(" GMT")))
        return -1;
    date.chop(4);
    QDateTime when = QLocale::c().toDateTime(date, QStringLiteral("dd MMM yyyy HH:mm:ss"));
    if (!when.isValid())
        return -1;
    // Keeps the clock reading and only relabels it as UTC; converting would shift it by the local
    // offset.
    when.setTimeSpec(Qt::UTC);
    return qBound<qint64>(0, nowUtc.msecsTo(when), kLongestPauseMs);
}
