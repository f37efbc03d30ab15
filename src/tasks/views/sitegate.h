#pragma once
// How fast the list views may ask one site for list pages. The list views
// of a site share its gate: once the site has asked for a pause (the
// Retry-After of a 429 or 503 answer, or a view's own back-off), no view
// asks before the pause has passed; and once the site has answered 429, the
// views take turns at a slower pace for the rest of the run (one request of
// them all every SlowPaceMs), so several lists at once do not each hammer
// the site.

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class SiteGate
{
public:
    // Milliseconds on a clock that only goes forward.
    using Clock = std::function<qint64()>;

    static constexpr int SlowPaceMs = 2000;

    explicit SiteGate(Clock clock = Clock());

    // The gate of the site with this host (created on first use, kept for
    // the run).
    static SiteGate &of(const QString &host);

    // Milliseconds from now until the caller's next list request may go
    // out: at least ownDelayMs, not before the site's pause has passed and,
    // once the site is slowed, one pace after the request booked last. The
    // time is booked.
    qint64 bookMs(qint64 ownDelayMs);
    // Milliseconds left of the site's pause; 0 when there is none.
    qint64 pauseLeftMs() const;
    // The site refused a list request with this status and asks for a pause
    // of waitMs: no request of any view before it has passed; a 429 also
    // slows the site's pace.
    void refused(int status, qint64 waitMs);

    bool isSlowed() const { return m_paceMs > 0; }
    int paceMs() const { return m_paceMs; }

    // The pause a Retry-After value asks for, in milliseconds from now:
    // delay-seconds or an HTTP date (a date past gives 0); -1 when the value
    // is missing or cannot be read.
    static qint64 retryAfterMs(const QString &value, const QDateTime &nowUtc);

private:
    qint64 now() const;

    Clock m_clock;
    qint64 m_pauseUntil = 0;
    qint64 m_lastBooked = -(qint64(1) << 60); // none booked yet
    int m_paceMs = 0;
};
