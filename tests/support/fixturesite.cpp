/*
 * Runs a local web site as a child process, asks it over HTTP which requests it has seen, and
 * computes the song ids and audio bytes that tests expect. start() reads the port from the child's
 * first output line into m_port, from which URLs and control requests are built, so it must
 * succeed before they are used. Control requests block on a socket of their own; waitForRequests()
 * repeats them and handles events in between. The song functions are static and need no running
 * site.
 */
#include "fixturesite.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#ifndef MELODROP_SITE_SOURCE_DIR
#error "MELODROP_SITE_SOURCE_DIR must name the folder of site.py"
#endif

namespace {

const int StartLimitMs = 15000;
const int ControlLimitMs = 10000;

// Blocking GET of a control path on the site, without an event loop, so
// that no signal of the caller's objects is delivered while it waits.
QByteArray fetchControl(quint16 port, const QByteArray &pathAndQuery, bool *ok)
{
    *ok = false;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(ControlLimitMs))
        return QByteArray();
    // HTTP/1.0 without keep-alive: the end of the connection marks the end of the answer, which
    // the loop below relies on.
    socket.write("GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray raw;
    QDeadlineTimer deadline(ControlLimitMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        raw += socket.readAll();
    }
    // Bytes that arrived together with the disconnect are still buffered once the loop has ended.
    raw += socket.readAll();
    const int end = raw.indexOf("\r\n\r\n");
    // In "HTTP/1.0 200 OK" the status code starts at offset 9. A socket still connected here means
    // the deadline passed, so the body may be cut short and is rejected.
    if (end < 0 || raw.mid(9, 4) != "200 " || socket.state() == QAbstractSocket::ConnectedState)
        return QByteArray();
    *ok = true;
    return raw.mid(end + 4);
}

} // namespace

FixtureSite::~FixtureSite()
{
    stop();
}

QString FixtureSite::siteDir()
{
    const QString fromEnv = qEnvironmentVariable("MELODROP_SITE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(MELODROP_SITE_SOURCE_DIR) : fromEnv;
}

bool FixtureSite::start(const QStringList &options)
{
    stop();
    m_error.clear();
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    const QString script = QDir(siteDir()).filePath(QStringLiteral("site.py"));
    if (!QFile::exists(script)) {
        m_error = QStringLiteral("site script not found: ") + script;
        return false;
    }
    // Errors of the site go to the test's own output; standard input stays
    // open so that the site ends when this process goes away.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port, so sites running side by side do not collide.
    m_process.start(python, QStringList{script, QStringLiteral("--port"), QStringLiteral("0")} + options);
    if (!m_process.waitForStarted(StartLimitMs)) {
        m_error = QStringLiteral("cannot run ") + python + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(StartLimitMs);
    // Output may arrive in pieces, so wait for a whole line; all rounds share one deadline.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            m_error = QStringLiteral("the site did not report its port");
            stop();
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    bool ok = false;
    // "PORT 40123" gives 40123; without the prefix ok stays false and the line is refused.
    const uint port = line.startsWith("PORT ") ? line.mid(5).toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) {
        m_error = QStringLiteral("unexpected first line from the site: ") + QString::fromUtf8(line);
        stop();
        return false;
    }
    m_port = quint16(port);
    return true;
}

void FixtureSite::stop()
{
    // Cleared before the early return, so that a site that ended by itself leaves no stale port
    // behind.
    m_port = 0;
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool FixtureSite::isRunning() const
{
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString FixtureSite::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString FixtureSite::httpUrl(const QString &pathAndQuery) const
{
    return QStringLiteral("http://") + host() + pathAndQuery;
}

QString FixtureSite::httpsUrl(const QString &pathAndQuery) const
{
    return QStringLiteral("https://") + host() + pathAndQuery;
}

QJsonArray FixtureSite::requests(const QString &contains) const
{
    QByteArray path = "/__requests";
    if (!contains.isEmpty())
        path += "?contains=" + QUrl::toPercentEncoding(contains);
    bool ok = false;
    const QByteArray body = fetchControl(m_port, path, &ok);
    return ok ? QJsonDocument::fromJson(body).array() : QJsonArray();
}

QJsonArray FixtureSite::waitForRequests(const QString &contains, int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QJsonArray seen = requests(contains);
        // Time is checked only after a query, so there is at least one, and a slow answer can
        // stretch the wait beyond timeoutMs.
        if (seen.size() >= count || clock.elapsed() >= timeoutMs)
            return seen;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

bool FixtureSite::reset() const
{
    bool ok = false;
    fetchControl(m_port, "/__reset", &ok);
    return ok;
}

qint64 FixtureSite::audioSize(quint32 rid)
{
    // For AudioBig the serial is the size in KiB: 1500002048 gives 2048 * 1024 = 2097152 bytes.
    if (rid / SongModeBase == AudioBig)
        return qint64(rid % SongModeBase) * 1024;
    // Between 20000 and 80939 bytes: rid 100000007 gives 20000 + 7 * 61 = 20427.
    return 20000 + qint64(rid % 1000) * 61;
}

QByteArray FixtureSite::audioBytes(quint32 rid, qint64 offset, qint64 length)
{
    // byte i = (37 * i + 101 * rid + 73 * (i >> 16)) mod 256
    QByteArray out(int(length), Qt::Uninitialized);
    // Each byte depends on its absolute offset, so any range can be computed alone. The i >> 16
    // term keeps the 256-byte pattern from repeating unchanged throughout: for rid 1, byte 0 is
    // 101 and byte 65536 is 174.
    for (qint64 k = 0; k < length; ++k) {
        const quint64 i = quint64(offset + k);
        out[int(k)] = char((37 * i + 101 * quint64(rid) + 73 * (i >> 16)) & 0xFF);
    }
    return out;
}

QString FixtureSite::audioExt(quint32 rid)
{
    return rid / SongModeBase == M4aSong ? QStringLiteral("m4a") : QStringLiteral("mp3");
}

quint32 FixtureSite::songId(SongMode mode, quint32 serial)
{
    // The remainder keeps a large serial from spilling into the mode: M4aSong with serial 7 gives
    // 100000007.
    return quint32(mode) * SongModeBase + serial % SongModeBase;
}

quint32 FixtureSite::catalogSongId(quint32 catalogNumber, int index, SongMode mode)
{
    // Each catalog has 1000 serials: catalog 11, index 0 gives 11001. Index 1000 would give 12001,
    // the first song of catalog 12.
    return songId(mode, (catalogNumber % 100000) * 1000 + quint32(index) + 1);
}
