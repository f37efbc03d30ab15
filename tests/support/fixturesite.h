#ifndef FIXTURESITE_H
#define FIXTURESITE_H

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the fixture music site (tests/site/site.py) on a free loopback port
// for the life of the object. Plain HTTP and TLS (self-signed) share the port.
class FixtureSite
{
public:
    // Song ids carry a mode: rid = mode * SongModeBase + serial.
    enum SongMode {
        NormalSong = 0,
        M4aSong = 1,
        NoPlayButton = 2,
        DeadPlayButton = 3,
        TwoPlayButtons = 4,
        TwoAudioRequests = 5,
        SongPage404 = 6,
        SongPage500 = 7,
        Audio404 = 8,
        Audio500 = 9,
        AudioSlow = 10,
        AudioStall = 11,
        AudioDrop = 12,
        AudioNoLength = 13,
        AudioChunked = 14,
        AudioBig = 15,
        AudioSmallPieces = 16,
        AudioNoStore = 17,
        SongPageHangs = 18,
        AudioElement = 19
    };
    static constexpr quint32 SongModeBase = 100000000;

    FixtureSite() = default;
    ~FixtureSite();
    FixtureSite(const FixtureSite &) = delete;
    FixtureSite &operator=(const FixtureSite &) = delete;

    // Starts the site and waits (15 s at most) until it listens. options are
    // site.py's behaviour switches: "--nostore", "--token=visit",
    // "--page-cookies".
    bool start(const QStringList &options = QStringList());
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString host() const;
    QString httpUrl(const QString &pathAndQuery) const;
    QString httpsUrl(const QString &pathAndQuery) const;

    // The requests the site saw since the last reset, oldest first: objects
    // with "method", "path" (path and query), "scheme", "headers" (name to
    // value) and "status". Only requests whose path contains `contains`
    // when it is not empty.
    // Asks the site without running an event loop.
    QJsonArray requests(const QString &contains = QString()) const;
    // Polls requests(contains) until it holds at least `count` entries or
    // timeoutMs have passed, processing the caller's events meanwhile
    // (a browser in the same process keeps working). Returns the last list.
    QJsonArray waitForRequests(const QString &contains, int count = 1, int timeoutMs = 10000) const;
    // Forgets the seen requests and the per-catalog answer counters.
    bool reset() const;

    // Folder of site.py: MELODROP_SITE_DIR, else the source tree's folder.
    static QString siteDir();

    // Content of the audio file of a song, as the site serves it.
    static qint64 audioSize(quint32 rid);
    static QByteArray audioBytes(quint32 rid, qint64 offset, qint64 length);
    static QByteArray audioFile(quint32 rid) { return audioBytes(rid, 0, audioSize(rid)); }
    static QString audioExt(quint32 rid);

    // Song ids.
    static quint32 songId(SongMode mode, quint32 serial);
    // Id of song `index` (0-based) of the catalog whose id starts with the
    // number `catalogNumber`, with the catalog option "mode<m>" if given.
    static quint32 catalogSongId(quint32 catalogNumber, int index, SongMode mode = NormalSong);

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

#endif // FIXTURESITE_H
