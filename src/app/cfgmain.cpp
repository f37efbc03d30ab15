/*
 * Keeps one group of settings usable whenever it passes to or from JSON. load() reads the keys
 * through intOf() and stringOf(), which replace missing or mistyped values, and then brings the
 * numbers into range. save() corrects the object itself before writing it, and it may empty
 * SavePath; code that needs the folder therefore asks effectiveSavePath(), which works before and
 * after a save.
 */
#include "cfgmain.h"

#include "appconst.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

constexpr qint32 DefaultActionInterval = 180;
constexpr qint32 DefaultSimulateClickInterval = 3;
constexpr qint32 SimulateClickIntervalFloor = 1;
constexpr qint32 DefaultSimulateClickMax = 10;

// A whole number in the 32-bit range, or the fallback.
qint32 intOf(const QJsonObject &object, const char *key, qint32 fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key, a quoted "5" and true all end here, since JSON numbers are the only values Qt
    // reports as double.
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // 2.5 gives the fallback rather than being cut to 2.
    if (!std::isfinite(d) || d != std::floor(d))
        return fallback;
    // Has to come before the cast, because converting a double outside the target's range is
    // undefined in C++. 3000000000 gives the fallback.
    if (d < double(std::numeric_limits<qint32>::min()) || d > double(std::numeric_limits<qint32>::max()))
        return fallback;
    return qint32(d);
}

QString stringOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

Qt::CaseSensitivity pathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

} // namespace

CfgMain::CfgMain()
    : ActionInterval(DefaultActionInterval)
    , SimulateClickInterval(DefaultSimulateClickInterval)
    , SimulateClickMax(DefaultSimulateClickMax)
    , ShowDownTask(1)
    , ShowDownTips(1)
    , AddDuplicateTask(0)
    , FinishedPowerOff(0)
    , DownExistFile(0)
    , MaxTask(1)
    , MaxRetry(3)
    , RetryDelay(10)
    , Notify(1)
    , WriteTags(1)
    , WritePlaylist(1)
    , Frameless(0)
    , AudioRate(2)
    , DisableWebSecurity(0)
    , SiteHost(QLatin1String(DefaultSiteHost))
{
}

CfgMain::~CfgMain() = default;

void CfgMain::correctLimits()
{
    if (ActionInterval <= 0)
        ActionInterval = DefaultActionInterval;
    // Zero or less becomes the floor of 1 here, not the default of 3; the other two values return
    // to their defaults, so an ActionInterval of 0 becomes 180.
    if (SimulateClickInterval <= 0)
        SimulateClickInterval = SimulateClickIntervalFloor;
    if (SimulateClickMax <= 0)
        SimulateClickMax = DefaultSimulateClickMax;
}

void CfgMain::load(const QJsonObject &object)
{
    // The fallbacks come from a fresh object, so a second load does not keep older values for keys
    // that the file lacks.
    const CfgMain defaults;
    SavePath = stringOf(object, "SavePath").simplified();
    if (SavePath.isEmpty())
        SavePath = defaultSavePath();
    ActionInterval = intOf(object, "ActionInterval", defaults.ActionInterval);
    SimulateClickInterval = intOf(object, "SimulateClickInterval", defaults.SimulateClickInterval);
    SimulateClickMax = intOf(object, "SimulateClickMax", defaults.SimulateClickMax);
    ShowDownTask = intOf(object, "ShowDownTask", defaults.ShowDownTask);
    ShowDownTips = intOf(object, "ShowDownTips", defaults.ShowDownTips);
    AddDuplicateTask = intOf(object, "AddDuplicateTask", defaults.AddDuplicateTask);
    FinishedPowerOff = 0; // lasts for one run only
    DownExistFile = intOf(object, "DownExistFile", defaults.DownExistFile);
    MaxTask = intOf(object, "MaxTask", defaults.MaxTask);
    MaxRetry = intOf(object, "MaxRetry", defaults.MaxRetry);
    RetryDelay = intOf(object, "RetryDelay", defaults.RetryDelay);
    Notify = intOf(object, "Notify", defaults.Notify);
    WriteTags = intOf(object, "WriteTags", defaults.WriteTags);
    WritePlaylist = intOf(object, "WritePlaylist", defaults.WritePlaylist);
    Frameless = intOf(object, "Frameless", defaults.Frameless);
    DisableWebSecurity = intOf(object, "DisableWebSecurity", defaults.DisableWebSecurity);
    AudioRate = intOf(object, "AudioRate", defaults.AudioRate);
    // Below the floor no song would ever start, and the dialog cannot show a
    // value beyond the ceiling: brought into the range, the value in force is
    // the one the dialog shows.
    MaxTask = qBound(MaxTaskFloor, MaxTask, MaxTaskCeiling);
    // A number out of range moves to the nearer end, while an unreadable one has already become
    // the default: 50 gives 10, but "fifty" gives 3.
    MaxRetry = qBound(MaxRetryFloor, MaxRetry, MaxRetryCeiling);
    RetryDelay = qBound(RetryDelayFloor, RetryDelay, RetryDelayCeiling);
    SiteHost = stringOf(object, "SiteHost").simplified();
    if (!isValidSiteHost(SiteHost))
        SiteHost = QLatin1String(DefaultSiteHost);
    correctLimits();
}

QJsonObject CfgMain::save()
{
    // The fields are public and may have changed since the load, so the limits are applied again.
    correctLimits();
    // defaultSavePath() also uses native separators; without this step the same folder could
    // compare as different below.
    SavePath = QDir::toNativeSeparators(SavePath.simplified());
    // The default folder is stored as an empty text, so the next load works it out afresh. A
    // portable copy moved elsewhere then follows its new place instead of pointing at the old one.
    if (SavePath.compare(defaultSavePath(), pathCase()) == 0)
        SavePath.clear();
    SiteHost = SiteHost.simplified();
    if (!isValidSiteHost(SiteHost))
        SiteHost = QLatin1String(DefaultSiteHost);

    QJsonObject object;
    object.insert(QStringLiteral("SavePath"), SavePath);
    object.insert(QStringLiteral("ActionInterval"), ActionInterval);
    object.insert(QStringLiteral("SimulateClickInterval"), SimulateClickInterval);
    object.insert(QStringLiteral("SimulateClickMax"), SimulateClickMax);
    object.insert(QStringLiteral("ShowDownTask"), ShowDownTask);
    object.insert(QStringLiteral("ShowDownTips"), ShowDownTips);
    object.insert(QStringLiteral("AddDuplicateTask"), AddDuplicateTask);
    object.insert(QStringLiteral("FinishedPowerOff"), FinishedPowerOff);
    object.insert(QStringLiteral("DownExistFile"), DownExistFile);
    object.insert(QStringLiteral("MaxTask"), MaxTask);
    object.insert(QStringLiteral("MaxRetry"), MaxRetry);
    object.insert(QStringLiteral("RetryDelay"), RetryDelay);
    object.insert(QStringLiteral("Notify"), Notify);
    object.insert(QStringLiteral("WriteTags"), WriteTags);
    object.insert(QStringLiteral("WritePlaylist"), WritePlaylist);
    object.insert(QStringLiteral("Frameless"), Frameless);
    object.insert(QStringLiteral("DisableWebSecurity"), DisableWebSecurity);
    object.insert(QStringLiteral("AudioRate"), AudioRate);
    object.insert(QStringLiteral("SiteHost"), SiteHost);
    return object;
}

QString CfgMain::effectiveSavePath() const
{
    return SavePath.isEmpty() ? defaultSavePath() : SavePath;
}

QString CfgMain::defaultSavePath()
{
    return QDir::toNativeSeparators(appFilePath(QLatin1String(AppConst::DataFolder)));
}

bool CfgMain::isValidSiteHost(const QString &host)
{
    // Each dot-separated label starts and ends with a letter or digit: "my-site.example:8080"
    // matches, "-a.example" and "a..b" do not. A scheme or path is refused too, as no slash is
    // allowed. The only capture is the port's digits.
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*"
        "|\\[[0-9A-Fa-f:.]+\\])"
        "(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = pattern.match(host);
    if (!match.hasMatch())
        return false;
    const QString port = match.captured(1);
    if (!port.isEmpty()) {
        // Five digits cannot overflow an int but can exceed the highest port: "localhost:70000"
        // passes the pattern and is refused here, as is port 0.
        const int number = port.toInt();
        if (number < 1 || number > 65535)
            return false;
    }
    return true;
}
