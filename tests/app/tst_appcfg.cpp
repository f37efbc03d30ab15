// The settings file: defaults, load corrections, malformed files, save
// corrections, atomic writes, the instance pointer and the site host.
#include "appconst.h"
#include "cfg.h"
#include "siteurl.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Stands for the default save folder in test rows, since the real path depends on where the test
// program lies and is known only at run time. resolved() and saveCorrections() put the real path
// in its place.
const char DefaultSaveMarker[] = "<default save folder>";

// Turns the settings into a map that a single QCOMPARE can check as a whole. The names are those
// of the keys in the file: saveWritesEveryKey() compares both key lists, so a setting that is
// saved but left out here makes that test fail. loadedDefaults() must hold the same keys.
QVariantMap valuesOf(const CfgMain &m)
{
    return {
        {"SavePath", m.SavePath},
        {"ActionInterval", m.ActionInterval},
        {"SimulateClickInterval", m.SimulateClickInterval},
        {"SimulateClickMax", m.SimulateClickMax},
        {"ShowDownTask", m.ShowDownTask},
        {"ShowDownTips", m.ShowDownTips},
        {"AddDuplicateTask", m.AddDuplicateTask},
        {"FinishedPowerOff", m.FinishedPowerOff},
        {"DownExistFile", m.DownExistFile},
        {"MaxTask", m.MaxTask},
        {"MaxRetry", m.MaxRetry},
        {"RetryDelay", m.RetryDelay},
        {"Notify", m.Notify},
        {"WriteTags", m.WriteTags},
        {"WritePlaylist", m.WritePlaylist},
        {"Frameless", m.Frameless},
        {"AudioRate", m.AudioRate},
        {"DisableWebSecurity", m.DisableWebSecurity},
        {"SiteHost", m.SiteHost},
    };
}

// The settings table's defaults as they are after a load.
QVariantMap loadedDefaults()
{
    // The values are written out rather than read from a fresh CfgMain, so a default changed by
    // mistake in the program shows up as a failed test.
    return {
        {"SavePath", DefaultSaveMarker},
        {"ActionInterval", 180},
        {"SimulateClickInterval", 3},
        {"SimulateClickMax", 10},
        {"ShowDownTask", 1},
        {"ShowDownTips", 1},
        {"AddDuplicateTask", 0},
        {"FinishedPowerOff", 0},
        {"DownExistFile", 0},
        {"MaxTask", 1},
        {"MaxRetry", 3},
        {"RetryDelay", 10},
        {"Notify", 1},
        {"WriteTags", 1},
        {"WritePlaylist", 1},
        {"Frameless", 0},
        {"AudioRate", 2},
        {"DisableWebSecurity", 0},
        {"SiteHost", "music.example"},
    };
}

// Works on its own copy and replaces the marker only; a row that names a real folder keeps it.
QVariantMap resolved(QVariantMap values)
{
    if (values.value("SavePath").toString() == QLatin1String(DefaultSaveMarker))
        values["SavePath"] = CfgMain::defaultSavePath();
    return values;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and cleanup() after every test
// function and every data row. The tests work on the real settings path beside the test program,
// so two runs from the same folder at once would disturb each other.
class TestAppCfg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void filePathIsBesideExecutable();
    void constructorDefaults();
    void instancePointer();
    void load_data();
    void load();
    void saveWritesEveryKey();
    void saveCorrections_data();
    void saveCorrections();
    void saveDropsUnknownKeys();
    void blankSavePathRoundTrip();
    void saveFailsWithoutTouchingOldData_data();
    void saveFailsWithoutTouchingOldData();
    void siteAddresses_data();
    void siteAddresses();
    void runSiteHostIsNeverSaved();

private:
    void writeFile(const QByteArray &content);
    QJsonObject readFile();

    // Set by initTestCase() before its call of cleanup(), which already needs it.
    QString m_profileDir;
    // Whether the folder was there before the tests; decides in cleanupTestCase() if it stays.
    bool m_profileExisted = false;
};

// Besides noting the state of the folder, this clears away what an interrupted earlier run may
// have left, so that the first test starts without a settings file.
void TestAppCfg::initTestCase()
{
    m_profileDir = appFilePath(QLatin1String(AppConst::ProfileFolder));
    m_profileExisted = QFileInfo(m_profileDir).isDir();
    cleanup();
}

// Brings back the state without a settings file, whatever a test left.
// saveFailsWithoutTouchingOldData() puts a folder in place of the settings file or a file in place
// of the profile folder, and QFile::remove() does not delete folders, so both kinds are told
// apart. A real profile folder stays.
void TestAppCfg::cleanup()
{
    const QString path = Cfg::filePath();
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    if (QFileInfo(m_profileDir).isFile())
        QFile::remove(m_profileDir);
}

// rmdir() removes an empty folder only, so a profile folder that holds anything else survives.
// mkpath() makes the folder again if a test had removed it, and does nothing when it is there.
void TestAppCfg::cleanupTestCase()
{
    cleanup();
    if (m_profileExisted)
        QDir().mkpath(m_profileDir);
    else
        QDir().rmdir(m_profileDir);
}

// Writes the bytes unchanged, so a row can hold malformed JSON or zero bytes. The file is closed
// on return, before the caller loads it. A failed QVERIFY leaves just this helper: the test is
// marked as failed, but its caller goes on.
void TestAppCfg::writeFile(const QByteArray &content)
{
    QVERIFY(QDir().mkpath(m_profileDir));
    QFile file(Cfg::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A missing, unreadable or malformed file gives an empty object, not a failure. A test that checks
// for the absence of a key must therefore also check a key that is present, or it would pass
// without any file.
QJsonObject TestAppCfg::readFile()
{
    QFile file(Cfg::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

void TestAppCfg::filePathIsBesideExecutable()
{
    const QFileInfo info(Cfg::filePath());
    QCOMPARE(info.fileName(), QStringLiteral("Melodrop.cfg"));
    QCOMPARE(QFileInfo(info.absolutePath()).fileName(), QStringLiteral("profile"));
    QCOMPARE(QFileInfo(info.absolutePath()).absolutePath(), QCoreApplication::applicationDirPath());

    const QFileInfo data(CfgMain::defaultSavePath());
    QCOMPARE(data.fileName(), QStringLiteral("data"));
    // The default folder may be given with the separators of the platform, while
    // applicationDirPath() uses "/", so it is converted before the comparison.
    QCOMPARE(QDir::fromNativeSeparators(data.absolutePath()), QCoreApplication::applicationDirPath());
}

void TestAppCfg::constructorDefaults()
{
    Cfg cfg;
    QVariantMap expected = resolved(loadedDefaults());
    expected["SavePath"] = QString(); // only a load fills in the default folder
    QCOMPARE(valuesOf(cfg.main), expected);
    QCOMPARE(cfg.LastPath, QString());
    // The empty path of a Cfg that was never loaded still leads to a usable folder through
    // effectiveSavePath().
    QCOMPARE(cfg.main.effectiveSavePath(), CfgMain::defaultSavePath());
}

void TestAppCfg::instancePointer()
{
    // Holds only while no Cfg of another test is alive, which is why the tests keep theirs in
    // local variables. The steps below show the rule: the first object becomes the instance, a
    // second one neither replaces it nor clears it when it dies, and after the first has gone the
    // next one made takes its place.
    QVERIFY(!Cfg::instance());
    auto first = std::make_unique<Cfg>();
    QCOMPARE(Cfg::instance(), first.get());
    {
        Cfg second;
        QCOMPARE(Cfg::instance(), first.get());
    }
    QCOMPARE(Cfg::instance(), first.get());
    first.reset();
    QVERIFY(!Cfg::instance());
    Cfg third;
    QCOMPARE(Cfg::instance(), &third);
}

void TestAppCfg::load_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    // A row whose map is empty expects plain defaults, however broken its file is.
    QTest::addColumn<QVariantMap>("changes"); // expected values differing from the defaults
    QTest::addColumn<QString>("lastPath");

    const QVariantMap none;
    QTest::newRow("missing file") << false << QByteArray() << none << QString();
    QTest::newRow("empty file") << true << QByteArray() << none << QString();
    QTest::newRow("not json") << true << QByteArray("garbage{\"main\":") << none << QString();
    // The length is given because the text begins with a zero byte; without it the array would end
    // there and the row would test an empty file again.
    QTest::newRow("binary") << true << QByteArray("\x00\xff\xfe{\x01", 5) << none << QString();
    QTest::newRow("top-level array") << true << QByteArray(R"([{"main":{"MaxTask":4}}])") << none << QString();
    QTest::newRow("top-level number") << true << QByteArray("42") << none << QString();
    QTest::newRow("main is an array") << true << QByteArray(R"({"main":[1,2]})") << none << QString();
    // The two parts fall back separately: a useless "main" gives default settings while LastPath
    // is still read. In the truncated row below the document as a whole cannot be parsed, so
    // LastPath is lost as well.
    QTest::newRow("main is a string") << true << QByteArray(R"({"LastPath":"/l","main":"x"})") << none << "/l";
    QTest::newRow("truncated")
        << true << QByteArray(R"({"LastPath":"/l","main":{"MaxTask":4)") << none << QString();
    // Values are not converted between types: the text "30" does not become the number 30, nor
    // does true become 1.
    QTest::newRow("wrong types")
        << true
        << QByteArray(R"({"LastPath":[],"main":{"SavePath":5,"ActionInterval":"30","MaxTask":true,)"
                      R"("ShowDownTask":null,"Frameless":{},"AudioRate":[3],"SiteHost":7}})")
        << none << QString();
    // Numbers outside the 32-bit range count as unusable and give the default; they are neither
    // cut nor brought to a limit. Cutting 4294967296 to 32 bits would give 0 for AudioRate instead
    // of 2, and MaxTask 1e300 is expected as 1, whereas 2147483647, which fits an int, is lowered
    // to 8 further down.
    QTest::newRow("huge and out-of-range numbers")
        << true
        << QByteArray(R"({"main":{"MaxTask":1e300,"AudioRate":4294967296,"ShowDownTask":-2147483649,)"
                      R"("ActionInterval":2147483648,"ShowDownTips":1e400,"DownExistFile":-1e999}})")
        << none << QString();
    // The lowest int is written as a subtraction because the literal 2147483648 does not fit an
    // int, and the expected value has to be one.
    QTest::newRow("32-bit limits kept")
        << true << QByteArray(R"({"main":{"DownExistFile":2147483647,"Frameless":-2147483648}})")
        << QVariantMap{{"DownExistFile", 2147483647}, {"Frameless", -2147483647 - 1}} << QString();
    // A fraction is not rounded: MaxTask 3.5 gives the default 1, not 3 or 4.
    QTest::newRow("fractional numbers")
        << true << QByteArray(R"({"main":{"MaxTask":3.5,"ActionInterval":0.5,"AudioRate":2.0000001}})")
        << none << QString();
    QTest::newRow("whole number written as a fraction")
        << true << QByteArray(R"({"main":{"MaxTask":3.0,"AudioRate":-0.0}})")
        << QVariantMap{{"MaxTask", 3}, {"AudioRate", 0}} << QString();
    // The corrections differ: ActionInterval and SimulateClickMax go back to their defaults 180
    // and 10, but SimulateClickInterval is raised to its lowest value 1, not to its default 3.
    QTest::newRow("limits corrected")
        << true << QByteArray(R"({"main":{"ActionInterval":0,"SimulateClickInterval":-5,"SimulateClickMax":0}})")
        << QVariantMap{{"ActionInterval", 180}, {"SimulateClickInterval", 1}, {"SimulateClickMax", 10}}
        << QString();
    // ActionInterval and SimulateClickMax are corrected here too, but to values equal to the
    // defaults, so they need no entry in the map.
    QTest::newRow("negative limits corrected")
        << true << QByteArray(R"({"main":{"ActionInterval":-1,"SimulateClickInterval":0,"SimulateClickMax":-9}})")
        << QVariantMap{{"SimulateClickInterval", 1}} << QString();
    // MaxTask and MaxRetry are brought into the ranges the settings dialog
    // offers (MaxRetry 0: failed songs are not restarted).
    const struct {
        const char *key;
        const char *name;
        // The value as JSON text; it is pasted into the file unquoted and so is read as a number.
        const char *value;
        int loaded;
    } ranges[] = {
        {"MaxTask", "MaxTask 0 raised to 1", "0", 1},
        {"MaxTask", "MaxTask negative raised to 1", "-3", 1},
        {"MaxTask", "MaxTask lowest kept", "1", 1},
        {"MaxTask", "MaxTask highest kept", "8", 8},
        {"MaxTask", "MaxTask above the range lowered", "9", 8},
        {"MaxTask", "MaxTask far above the range lowered", "2147483647", 8},
        {"MaxRetry", "MaxRetry negative raised to 0", "-1", 0},
        {"MaxRetry", "MaxRetry 0 kept", "0", 0},
        {"MaxRetry", "MaxRetry highest kept", "10", 10},
        {"MaxRetry", "MaxRetry above the range lowered", "11", 10},
        {"RetryDelay", "RetryDelay negative raised to 0", "-5", 0},
        {"RetryDelay", "RetryDelay 0 kept: restarts at once", "0", 0},
        {"RetryDelay", "RetryDelay an hour kept", "3600", 3600},
        {"RetryDelay", "RetryDelay above an hour lowered", "86400", 3600},
    };
    for (const auto &row : ranges) {
        // Builds a file with one setting, for example {"main":{"MaxTask":9}}, for which 8 is
        // expected.
        QTest::newRow(row.name) << true
                                << (QByteArray(R"({"main":{")") + row.key + "\":" + row.value + "}}")
                                << QVariantMap{{QLatin1String(row.key), row.loaded}} << QString();
    }
    // A load sets the flag to 0 even if the file says 1, while a save keeps it, as
    // saveCorrections_data() shows.
    QTest::newRow("power off lasts one run")
        << true << QByteArray(R"({"main":{"FinishedPowerOff":1}})") << none << QString();
    QTest::newRow("blank save path")
        << true << QByteArray(R"({"main":{"SavePath":"   \t  "}})") << none << QString();
    // Blanks inside the path are merged as well as those at its ends, so a folder name with
    // several blanks in a row does not survive a load.
    QTest::newRow("save path simplified")
        << true << QByteArray(R"({"main":{"SavePath":"  /music/my   songs\t"}})")
        << QVariantMap{{"SavePath", "/music/my songs"}} << QString();
    // Each setting in the file differs from its default, so one that is not read shows up.
    // FinishedPowerOff is 1 in the file but absent from the expected map on purpose, because a
    // load resets it to 0.
    QTest::newRow("every value read")
        << true
        << QByteArray(R"({"LastPath":"/home/u/下载","main":{"SavePath":"/srv/歌","ActionInterval":60,)"
                      R"("SimulateClickInterval":2,"SimulateClickMax":4,"ShowDownTask":0,"ShowDownTips":0,)"
                      R"("AddDuplicateTask":1,"FinishedPowerOff":1,"DownExistFile":1,"MaxTask":3,"MaxRetry":0,)"
                      R"("RetryDelay":2,"Notify":0,"WriteTags":0,"WritePlaylist":0,"Frameless":1,"AudioRate":5,)"
                      R"("SiteHost":"127.0.0.1:8080","DisableWebSecurity":1}})")
        << QVariantMap{{"SavePath", "/srv/歌"}, {"ActionInterval", 60}, {"SimulateClickInterval", 2},
                       {"SimulateClickMax", 4}, {"ShowDownTask", 0}, {"ShowDownTips", 0},
                       {"AddDuplicateTask", 1}, {"DownExistFile", 1}, {"MaxTask", 3}, {"MaxRetry", 0},
                       {"RetryDelay", 2}, {"Notify", 0}, {"WriteTags", 0}, {"WritePlaylist", 0}, {"Frameless", 1}, {"AudioRate", 5}, {"SiteHost", "127.0.0.1:8080"},
                       {"DisableWebSecurity", 1}}
        << "/home/u/下载";
    // A file written before desktop notices, tags and playlists existed:
    // they are on.
    QTest::newRow("file without Notify")
        << true
        << QByteArray(R"({"LastPath":"/l","main":{"SavePath":"","ActionInterval":60,"SimulateClickInterval":3,)"
                      R"("SimulateClickMax":10,"ShowDownTask":0,"ShowDownTips":1,"AddDuplicateTask":0,)"
                      R"("FinishedPowerOff":0,"DownExistFile":0,"MaxTask":2,"MaxRetry":3,"Frameless":0,)"
                      R"("DisableWebSecurity":0,"AudioRate":2,"SiteHost":"music.example"}})")
        << QVariantMap{{"ActionInterval", 60}, {"ShowDownTask", 0}, {"MaxTask", 2}} << "/l";
    // Notify is not limited to 0 and 1: any whole number that fits an int is kept, in contrast to
    // the ranges above.
    QTest::newRow("Notify above one kept")
        << true << QByteArray(R"({"main":{"Notify":2}})") << QVariantMap{{"Notify", 2}} << QString();
    QTest::newRow("Notify negative kept")
        << true << QByteArray(R"({"main":{"Notify":-1}})") << QVariantMap{{"Notify", -1}} << QString();
    QTest::newRow("Notify of the wrong type")
        << true << QByteArray(R"({"main":{"Notify":"0"}})") << none << QString();
    QTest::newRow("Notify null")
        << true << QByteArray(R"({"main":{"Notify":null}})") << none << QString();
    // The blanks are removed before the host is checked; a blank inside the name, as in a row
    // below, still makes it invalid.
    QTest::newRow("site host simplified")
        << true << QByteArray(R"({"main":{"SiteHost":"  localhost:81 "}})")
        << QVariantMap{{"SiteHost", "localhost:81"}} << QString();
    // An invalid host is replaced by the default as a whole; the part before the slash is not
    // saved from it.
    QTest::newRow("site host with a path")
        << true << QByteArray(R"({"main":{"SiteHost":"evil.example/x"}})") << none << QString();
    QTest::newRow("site host with inner blank")
        << true << QByteArray(R"({"main":{"SiteHost":"a b.example"}})") << none << QString();
    QTest::newRow("site host with scheme")
        << true << QByteArray(R"({"main":{"SiteHost":"http://a.example"}})") << none << QString();
    QTest::newRow("site host with user")
        << true << QByteArray(R"({"main":{"SiteHost":"u@a.example"}})") << none << QString();
    // 99999 lies above 65535, the highest port number.
    QTest::newRow("site host with bad port")
        << true << QByteArray(R"({"main":{"SiteHost":"a.example:99999"}})") << none << QString();
    QTest::newRow("site host with empty port")
        << true << QByteArray(R"({"main":{"SiteHost":"a.example:"}})") << none << QString();
    QTest::newRow("site host empty")
        << true << QByteArray(R"({"main":{"SiteHost":""}})") << none << QString();
}

void TestAppCfg::load()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, changes);
    QFETCH(QString, lastPath);

    if (exists)
        writeFile(content);

    Cfg cfg;
    // The old values show that a load starts from the defaults: a key that the file lacks must not
    // keep what was in memory before.
    cfg.LastPath = QStringLiteral("stale");
    cfg.main.MaxTask = 99;
    cfg.main.SiteHost = QStringLiteral("stale.example");
    // A load reports 0 for missing and malformed files too; falling back to defaults is not a
    // failure.
    QCOMPARE(cfg.load(), 0);

    QVariantMap expected = loadedDefaults();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        expected[it.key()] = it.value();
    QCOMPARE(valuesOf(cfg.main), resolved(expected));
    QCOMPARE(cfg.LastPath, lastPath);
    // Also checked for the row that writes no file: the folder must be there after a load.
    QVERIFY(QFileInfo(m_profileDir).isDir());

    // Written back and read again, every value stays as loaded.
    QCOMPARE(cfg.save(), 0);
    Cfg again;
    QCOMPARE(again.load(), 0);
    // Compared with the expected values and not with cfg.main, because the save may have changed
    // that: a SavePath equal to the default folder becomes empty on saving and is filled in again
    // by the second load.
    QCOMPARE(valuesOf(again.main), resolved(expected));
    QCOMPARE(again.LastPath, lastPath);
}

void TestAppCfg::saveWritesEveryKey()
{
    Cfg cfg;
    QCOMPARE(cfg.load(), 0);
    cfg.LastPath = QStringLiteral("/home/u/音乐");
    cfg.main.SavePath = QStringLiteral("/srv/songs");
    cfg.main.ActionInterval = 61;
    cfg.main.SimulateClickInterval = 4;
    cfg.main.SimulateClickMax = 7;
    cfg.main.ShowDownTask = 0;
    cfg.main.ShowDownTips = 0;
    cfg.main.AddDuplicateTask = 1;
    cfg.main.FinishedPowerOff = 1;
    cfg.main.DownExistFile = 1;
    cfg.main.MaxTask = 3;
    cfg.main.MaxRetry = 5;
    cfg.main.Notify = 0;
    cfg.main.WriteTags = 0;
    cfg.main.WritePlaylist = 0;
    cfg.main.Frameless = 1;
    cfg.main.AudioRate = 9;
    cfg.main.SiteHost = QStringLiteral("127.0.0.1:9000");
    QCOMPARE(cfg.save(), 0);

    const QJsonObject root = readFile();
    // QJsonObject returns its keys sorted, capitals first, so the expected list has to be in that
    // order too.
    QCOMPARE(root.keys(), (QStringList{"LastPath", "main"}));
    QCOMPARE(root.value("LastPath").toString(), cfg.LastPath);
    const QJsonObject main = root.value("main").toObject();
    const QVariantMap saved = valuesOf(cfg.main);
    // Both lists are sorted by key, so they can be compared directly; a key too many or too few on
    // either side fails.
    QCOMPARE(main.keys(), QStringList(saved.keys()));
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const QJsonValue value = main.value(it.key());
        if (it.value().type() == QVariant::String) {
            QVERIFY2(value.isString(), qPrintable(it.key()));
            QCOMPARE(value.toString(), it.value().toString());
        } else {
            QVERIFY2(value.isDouble(), qPrintable(it.key()));
            // JSON has a single number type, read as a double; a double holds every 32-bit int
            // exactly, so the comparison loses nothing.
            QCOMPARE(value.toDouble(), it.value().toDouble());
        }
    }

    // Indented, and read back to the same values (power off excepted).
    QFile file(Cfg::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\n    \"main\": {"));
    Cfg again;
    QCOMPARE(again.load(), 0);
    QVariantMap expected = saved;
    // The file holds 1, which the loop above has confirmed, but reading it back gives 0.
    expected["FinishedPowerOff"] = 0;
    QCOMPARE(valuesOf(again.main), expected);
    QCOMPARE(again.LastPath, cfg.LastPath);
}

void TestAppCfg::saveCorrections_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after"); // in memory and in the file

    QTest::newRow("action interval 0") << "ActionInterval" << QVariant(0) << QVariant(180);
    QTest::newRow("action interval negative") << "ActionInterval" << QVariant(-3) << QVariant(180);
    QTest::newRow("click interval 0") << "SimulateClickInterval" << QVariant(0) << QVariant(1);
    QTest::newRow("click max negative") << "SimulateClickMax" << QVariant(-1) << QVariant(10);
    QTest::newRow("power off kept on save") << "FinishedPowerOff" << QVariant(1) << QVariant(1);
    QTest::newRow("save path simplified") << "SavePath" << QVariant("  /a   b/c ") << QVariant("/a b/c");
    // The default folder is stored as an empty path, which the next load fills in with the default
    // folder of that time.
    QTest::newRow("save path equal to default") << "SavePath" << QVariant(DefaultSaveMarker) << QVariant("");
#ifdef Q_OS_WIN
    QTest::newRow("save path default in other case")
        << "SavePath" << QVariant(CfgMain::defaultSavePath().toUpper()) << QVariant("");
#else
    // Linux file names are case-sensitive: another case is another folder.
    const QString upper = CfgMain::defaultSavePath().toUpper();
    // The two paths surely differ, since the default folder is named "data", which contains small
    // letters.
    QTest::newRow("save path default in other case") << "SavePath" << QVariant(upper) << QVariant(upper);
#endif
    QTest::newRow("site host invalid") << "SiteHost" << QVariant("a/b") << QVariant("music.example");
    QTest::newRow("site host simplified") << "SiteHost" << QVariant(" h.example ") << QVariant("h.example");
}

void TestAppCfg::saveCorrections()
{
    QFETCH(QString, field);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);

    Cfg cfg;
    QCOMPARE(cfg.load(), 0);
    QVariantMap values = valuesOf(cfg.main);
    if (before.toString() == QLatin1String(DefaultSaveMarker))
        before = CfgMain::defaultSavePath();
    // Catches a misspelt field name in a row, which would otherwise just add a new key to the map.
    QVERIFY(values.contains(field));
    values[field] = before;
    // Only the fields used by the rows are copied back. A row for another setting needs its own
    // line here, or its value would never reach the Cfg.
    cfg.main.SavePath = values["SavePath"].toString();
    cfg.main.ActionInterval = values["ActionInterval"].toInt();
    cfg.main.SimulateClickInterval = values["SimulateClickInterval"].toInt();
    cfg.main.SimulateClickMax = values["SimulateClickMax"].toInt();
    cfg.main.FinishedPowerOff = values["FinishedPowerOff"].toInt();
    cfg.main.SiteHost = values["SiteHost"].toString();
    QCOMPARE(cfg.save(), 0);

    // A save corrects the object in memory as well as the file.
    QCOMPARE(valuesOf(cfg.main).value(field), after);
    const QJsonValue stored = readFile().value("main").toObject().value(field);
    // The stored number need not come back as an int, so both sides are compared as text: 180
    // reads "180" either way.
    QCOMPARE(stored.toVariant().toString(), after.toString());
}

// A save writes the file anew from the known settings instead of changing the old one, so foreign
// keys vanish on both levels. LastPath and MaxTask show that the file was really read and written.
void TestAppCfg::saveDropsUnknownKeys()
{
    writeFile(R"({"Extra":1,"LastPath":"/l","main":{"Unknown":"x","MaxTask":2}})");
    Cfg cfg;
    QCOMPARE(cfg.load(), 0);
    QCOMPARE(cfg.save(), 0);
    const QJsonObject root = readFile();
    QVERIFY(!root.contains("Extra"));
    QCOMPARE(root.value("LastPath").toString(), QStringLiteral("/l"));
    const QJsonObject main = root.value("main").toObject();
    QVERIFY(!main.contains("Unknown"));
    QCOMPARE(main.value("MaxTask").toInt(), 2);
}

void TestAppCfg::blankSavePathRoundTrip()
{
    writeFile(R"({"main":{"SavePath":"    "}})");
    Cfg cfg;
    QCOMPARE(cfg.load(), 0);
    QCOMPARE(cfg.main.SavePath, CfgMain::defaultSavePath());
    QCOMPARE(cfg.save(), 0);
    // A missing key would give an undefined value, which differs from an empty string, so this
    // also proves that the key was written.
    QCOMPARE(readFile().value("main").toObject().value("SavePath"), QJsonValue(QString()));
    // The save empties the path in memory that the load had filled in. Code that needs the folder
    // must therefore ask effectiveSavePath(), which gives the same answer before and after a save.
    QCOMPARE(cfg.main.SavePath, QString());
    QCOMPARE(cfg.main.effectiveSavePath(), CfgMain::defaultSavePath());

    Cfg again;
    QCOMPARE(again.load(), 0);
    QCOMPARE(again.main.effectiveSavePath(), CfgMain::defaultSavePath());
}

void TestAppCfg::saveFailsWithoutTouchingOldData_data()
{
    QTest::addColumn<bool>("profileIsFile");
    QTest::newRow("settings file is a folder") << false;
    QTest::newRow("profile folder is a file") << true;
}

// Each row blocks the save in a different place: a folder under the name of the settings file, or
// a file under the name of the profile folder. In both cases a load gives defaults and 0, but a
// save must return -1.
void TestAppCfg::saveFailsWithoutTouchingOldData()
{
    QFETCH(bool, profileIsFile);

    // Something that is not a writable settings file stands in the way; it
    // must survive a failed save untouched.
    QString blocker;
    const QByteArray keep = "precious";
    if (profileIsFile) {
        blocker = m_profileDir;
        // Fails if something else lies in the folder; the check that follows then stops the test
        // before it writes over anything.
        QDir().rmdir(m_profileDir); // empty after cleanup()
        QVERIFY(!QFileInfo::exists(blocker));
    } else {
        QVERIFY(QDir().mkpath(Cfg::filePath()));
        blocker = joinPath(Cfg::filePath(), QStringLiteral("inside"));
    }
    {
        // The inner block closes the file, so its content is on disk before the load and the save
        // are tried.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(keep), qint64(keep.size()));
    }

    Cfg cfg;
    QCOMPARE(cfg.load(), 0); // unreadable: defaults
    QCOMPARE(valuesOf(cfg.main), resolved(loadedDefaults()));
    cfg.main.MaxTask = 5;
    QCOMPARE(cfg.save(), -1);

    QFile file(blocker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), keep);
    if (!profileIsFile) {
        // No temporary file left behind beside the settings file.
        QCOMPARE(QDir(m_profileDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(Cfg::filePath()).fileName()});
        QVERIFY(QFileInfo(Cfg::filePath()).isDir());
    }
}

void TestAppCfg::siteAddresses_data()
{
    QTest::addColumn<bool>("withCfg");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("runHost"); // the host of this run, if any
    QTest::addColumn<QString>("expectedHost");

    // Without a Cfg object the site functions must still answer, with the default host.
    QTest::newRow("no settings") << false << QString() << QString() << "music.example";
    QTest::newRow("default") << true << "music.example" << QString() << "music.example";
    QTest::newRow("loopback with port") << true << "127.0.0.1:8080" << QString() << "127.0.0.1:8080";
    // The brackets set the colons of the address apart from the one before the port.
    QTest::newRow("ipv6 loopback") << true << "[::1]:8080" << QString() << "[::1]:8080";
    // No load or save has corrected this value, so siteHost() has to check the setting itself each
    // time it is used.
    QTest::newRow("changed to garbage in memory") << true << "a/b?c" << QString() << "music.example";
    QTest::newRow("emptied in memory") << true << "" << QString() << "music.example";
    QTest::newRow("run host over the setting") << true << "user.example" << "127.0.0.1:9000" << "127.0.0.1:9000";
    QTest::newRow("run host over garbage") << true << "a/b?c" << "[::1]:9000" << "[::1]:9000";
    // An invalid host for the run falls through to the setting, not straight to the default.
    QTest::newRow("invalid run host ignored") << true << "user.example" << "http://127.0.0.1:9000" << "user.example";
    QTest::newRow("run host with a path ignored") << true << "user.example" << "127.0.0.1/x" << "user.example";
}

void TestAppCfg::siteAddresses()
{
    QFETCH(bool, withCfg);
    QFETCH(QString, host);
    QFETCH(QString, runHost);
    QFETCH(QString, expectedHost);

    // Stays null in the row without settings, so that Cfg::instance() is null there too; otherwise
    // this object is the only one alive and becomes the instance.
    std::unique_ptr<Cfg> cfg;
    if (withCfg) {
        cfg = std::make_unique<Cfg>();
        cfg->main.SiteHost = host;
        cfg->setRunSiteHost(runHost);
    }
    QCOMPARE(siteHost(), expectedHost);
    QCOMPARE(siteHttpUrl("/rankList"), "http://" + expectedHost + "/rankList");
    QCOMPARE(siteHttpsUrl("/a?b=1"), "https://" + expectedHost + "/a?b=1");
    if (cfg) {
        // Clearing the run's host brings the setting back.
        cfg->setRunSiteHost(QString());
        QCOMPARE(cfg->runSiteHost(), QString());
        // With "a/b?c" as the setting the run's host had hidden an invalid value; once it is
        // cleared the default host applies.
        QCOMPARE(siteHost(), CfgMain::isValidSiteHost(host) ? host : QStringLiteral("music.example"));
    }
}

void TestAppCfg::runSiteHostIsNeverSaved()
{
    writeFile(R"({"main":{"SiteHost":"user.example","MaxTask":2}})");
    Cfg cfg;
    QCOMPARE(cfg.load(), 0);
    // Set after the load, so the two hosts differ while saving: the file must get "user.example",
    // and siteHost() must keep answering with the host of the run.
    cfg.setRunSiteHost(QStringLiteral("127.0.0.1:9000"));
    QCOMPARE(siteHost(), QStringLiteral("127.0.0.1:9000"));
    cfg.main.MaxTask = 4;
    QCOMPARE(cfg.save(), 0);

    const QJsonObject main = readFile().value("main").toObject();
    QCOMPARE(main.value("SiteHost").toString(), QStringLiteral("user.example"));
    QCOMPARE(main.value("MaxTask").toInt(), 4); // the save did happen
    QCOMPARE(cfg.main.SiteHost, QStringLiteral("user.example"));
    QCOMPARE(siteHost(), QStringLiteral("127.0.0.1:9000")); // still in force after the save
}

// Makes a QCoreApplication, which applicationDirPath() needs, but no GUI application, so the tests
// run without a display.
QTEST_GUILESS_MAIN(TestAppCfg)
#include "tst_appcfg.moc"
