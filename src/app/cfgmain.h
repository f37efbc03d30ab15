#pragma once
// The "main" group of the settings file: save folder, time-outs, retry
// limits and behaviour flags. Integer flags mean "on" when greater than 0.

#include <QJsonObject>
#include <QString>

class CfgMain
{
public:
    static constexpr char DefaultSiteHost[] = "music.example";
    // The range of MaxTask: what the settings dialog offers, and what a load
    // makes of any other value.
    static constexpr qint32 MaxTaskFloor = 1;
    static constexpr qint32 MaxTaskCeiling = 8;
    // The range of MaxRetry, likewise.
    static constexpr qint32 MaxRetryFloor = 0;
    static constexpr qint32 MaxRetryCeiling = 10;
    // The range of RetryDelay (seconds), likewise.
    static constexpr qint32 RetryDelayFloor = 0;
    static constexpr qint32 RetryDelayCeiling = 3600;

    CfgMain();
    virtual ~CfgMain();

    CfgMain(const CfgMain &) = default;
    CfgMain &operator=(const CfgMain &) = default;

    // Reads the group from its JSON object and applies the load corrections;
    // missing keys and values of the wrong type take their defaults.
    void load(const QJsonObject &object);
    // Applies the save corrections to the values in memory and returns the
    // group as a JSON object.
    QJsonObject save();

    // SavePath, or the default save folder when SavePath is empty.
    QString effectiveSavePath() const;
    // Native-separator form of the "data" folder beside the executable.
    static QString defaultSavePath();
    // A host name or IPv4 address with an optional ":port" (or a bracketed
    // IPv6 address), nothing else.
    static bool isValidSiteHost(const QString &host);

    QString SavePath;
    qint32 ActionInterval;
    qint32 SimulateClickInterval;
    qint32 SimulateClickMax;
    qint32 ShowDownTask;
    qint32 ShowDownTips;
    qint32 AddDuplicateTask;
    qint32 FinishedPowerOff;
    qint32 DownExistFile;
    qint32 MaxTask;
    // Restarts the scheduler gives a failed task before it leaves it failed
    // (0: none).
    qint32 MaxRetry;
    // Seconds after a failure before the first restart; every further
    // restart waits twice as long as the one before (0: at once).
    qint32 RetryDelay;
    // Desktop notices when a catalog's songs have all ended and when the
    // whole task list comes to rest.
    qint32 Notify;
    // Title, singer, album and track written into every downloaded song file.
    qint32 WriteTags;
    // A playlist file (.m3u8) beside the singer folders for every catalog.
    qint32 WritePlaylist;
    qint32 Frameless;
    qint32 AudioRate;
    // Turns the browser's same-origin checks off for every page (read at
    // start only). Off by default: with it, any page could read other sites'
    // data with the user's cookies.
    qint32 DisableWebSecurity;
    // Host (and optional port) of the music site.
    QString SiteHost;

private:
    void correctLimits();
};
