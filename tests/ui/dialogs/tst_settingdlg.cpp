// The settings dialog: what it shows, what apply, OK and cancel store, the
// corrections the settings file makes, the folder chooser and Enter.
#include "settingdlg.h"

#include "cfg.h"
#include "modalanswer.h"
#include "screenshot.h"
#include "siteurl.h"
#include "uitestsetup.h"

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The integer setting of that name.
qint32 *settingOf(CfgMain &main, const QString &key)
{
    // Pairs a name with a pointer to a CfgMain member, so that data rows can pick a setting by its
    // key in the file.
    struct Entry
    {
        const char *key;
        qint32 CfgMain::*member;
    };
    static const Entry entries[] = {
        {"ActionInterval", &CfgMain::ActionInterval},
        {"SimulateClickInterval", &CfgMain::SimulateClickInterval},
        {"SimulateClickMax", &CfgMain::SimulateClickMax},
        {"ShowDownTask", &CfgMain::ShowDownTask},
        {"ShowDownTips", &CfgMain::ShowDownTips},
        {"AddDuplicateTask", &CfgMain::AddDuplicateTask},
        {"FinishedPowerOff", &CfgMain::FinishedPowerOff},
        {"DownExistFile", &CfgMain::DownExistFile},
        {"MaxTask", &CfgMain::MaxTask},
        {"Notify", &CfgMain::Notify},
        {"WriteTags", &CfgMain::WriteTags},
        {"WritePlaylist", &CfgMain::WritePlaylist},
    };
    for (const Entry &entry : entries)
        if (key == QLatin1String(entry.key))
            return &(main.*entry.member);
    // Callers dereference the result without a check, so a key used in a data row has to be in the
    // table above. MaxRetry is not in it; the tests reach that one directly.
    return nullptr;
}

// The values as the settings file would hold them, without touching `main`.
QJsonObject snapshotOf(const CfgMain &main)
{
    // save() runs on a copy, so whatever it changes in the object it is called on stays out of
    // `main`.
    CfgMain copy = main;
    return copy.save();
}

// Reads the file anew on each call, so it shows what was really written. A file that is missing or
// is not valid JSON gives an empty object, as does one without "main". Callers therefore mostly
// read with toInt(-1): a missing key then gives -1 and cannot pass for a stored 0.
QJsonObject fileMain()
{
    QFile file(Cfg::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("main")).toObject();
}

// Finds a descendant by type and object name, or gives null. The type may be a base class:
// enterPressesOk() asks for a plain QWidget to reach an edit, a check box or a spin box alike.
template<class T>
T *child(const QWidget *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

} // namespace

// Each test gets a new Cfg from init(), which is also Cfg::instance(), and a settings file that
// does not exist yet. A typical test sets values in m_cfg->main, opens a SettingDlg, changes
// controls by object name, clicks a button and then compares both the values in memory and the
// file read through fileMain(). The `_data` functions supply the rows for the test of the same
// name.
class TestSettingDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form_data();
    void form();
    void controlsShowSettings_data();
    void controlsShowSettings();
    void numberCorrections_data();
    void numberCorrections();
    void switches_data();
    void switches();
    void maxTask_data();
    void maxTask();
    void savePathAsTyped_data();
    void savePathAsTyped();
    void cancelStoresNothing();
    void runSiteHostStaysOutOfTheFile_data();
    void runSiteHostStaysOutOfTheFile();
    void folderChooser_data();
    void folderChooser();
    void enterPressesOk_data();
    void enterPressesOk();
    void powerOffLastsOneRun();
    void screenshot();

private:
    QTemporaryDir m_store;
    // The settings in force. They must exist before a SettingDlg is created if the dialog is to
    // show them; form() drops them on purpose.
    std::unique_ptr<Cfg> m_cfg;
};

void TestSettingDlg::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
}

// Runs before each data row. The file is removed first, so no row sees what an earlier one stored,
// and tests can take the existence of the file as proof of a write.
void TestSettingDlg::init()
{
    QFile::remove(Cfg::filePath());
    m_cfg = std::make_unique<Cfg>();
    // Nothing here registers the object: creating a Cfg is expected to make it the global
    // instance.
    QCOMPARE(Cfg::instance(), m_cfg.get());
}

void TestSettingDlg::cleanup()
{
    // form() has already emptied the pointer; a second reset does nothing.
    m_cfg.reset();
    QFile::remove(Cfg::filePath());
}

// One row per text in the window. The edits are listed with the values they hold when there are no
// settings: 180, 3 and 10.
void TestSettingDlg::form_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("text");
    QTest::newRow("save folder") << "lbSavePath" << QStringLiteral("文件保存目录：");
    QTest::newRow("choose folder") << "btSelSavePath" << QStringLiteral("选择目录");
    QTest::newRow("time-out") << "lb01" << QStringLiteral("下载媒体文件的超时检测时间：");
    QTest::newRow("time-out preset") << "leActionInterval" << "180";
    QTest::newRow("time-out unit") << "lb02" << QStringLiteral(" 单位：秒 ");
    QTest::newRow("interval") << "lb04" << QStringLiteral("下载语音文件的时间间隔：");
    QTest::newRow("interval preset") << "leSimulateScrollInterval" << "3";
    QTest::newRow("interval unit") << "lb05" << QStringLiteral(" 单位：秒 ");
    QTest::newRow("attempts") << "lb06" << QStringLiteral("下载语音文件的最大尝试次数：");
    QTest::newRow("attempts preset") << "leSimulateScrollMax" << "10";
    QTest::newRow("parallel downloads") << "lbMaxTask" << QStringLiteral("同时下载的最大任务数：");
    QTest::newRow("show task list") << "cbShowDownTask" << QStringLiteral("点击下载后显示下载任务列表窗口");
    QTest::newRow("show tips") << "cbShowDownTips" << QStringLiteral("点击下载后提示处理的注意信息");
    QTest::newRow("duplicates") << "cbAddDuplicateTask" << QStringLiteral("允许添加重复的任务");
    QTest::newRow("existing files")
        << "cbDownExistFile" << QStringLiteral("在文件保存目录中，要下载的文件已经存在时，重新下载并覆盖存在的文件");
    QTest::newRow("desktop notices") << "cbNotify" << QStringLiteral("任务结束时显示桌面通知");
    QTest::newRow("tags") << "cbWriteTags" << QStringLiteral("在下载的歌曲文件中写入标题、歌手、专辑和音轨号");
    QTest::newRow("playlists") << "cbWritePlaylist" << QStringLiteral("为每个列表生成播放列表文件（.m3u8）");
    QTest::newRow("power off")
        << "cbFinishedPowerOff" << QStringLiteral("所有任务结束后关机（本配置项为运行期配置，不会写入配置文件）");
    QTest::newRow("note") << "label"
                          << QStringLiteral("说明：优先下载你指定码率的文件，没有对应码率的文件时，自动选择码率最大的文件下载。");
    QTest::newRow("ok") << "btOk" << QStringLiteral("确定");
    QTest::newRow("cancel") << "btCancel" << QStringLiteral("取消");
    QTest::newRow("apply") << "btApply" << QStringLiteral("应用");
}

void TestSettingDlg::form()
{
    QFETCH(QString, object);
    QFETCH(QString, text);
    m_cfg.reset(); // without settings the presets of the form stay
    SettingDlg dlg;
    // Looked up as a plain QObject and read through the "text" property, which labels, edits,
    // buttons and check boxes all have, so one test serves every row.
    QObject *widget = dlg.findChild<QObject *>(object);
    QVERIFY2(widget, qPrintable(object));
    QCOMPARE(widget->property("text").toString(), text);

    QCOMPARE(dlg.objectName(), QStringLiteral("SettingDlg"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("选项配置"));
    QCOMPARE(dlg.size(), QSize(550, 347));
    QCOMPARE(dlg.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(dlg.font().pointSize(), 10);
    // The family actually matched, as opposed to the one asked for two lines earlier.
    QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("Noto Sans CJK SC")); // initUiResources()
    QVERIFY(!dlg.windowIcon().isNull());
    QVERIFY(isCloseOnlyDialog(dlg));
    QVERIFY(child<QPushButton>(&dlg, "btOk")->isDefault());
    QLayout *main = dlg.layout();
    QCOMPARE(main->objectName(), QStringLiteral("layMain"));
    QCOMPARE(main->contentsMargins(), QMargins(6, 9, 9, 9));
    const QSpinBox *maxTask = child<QSpinBox>(&dlg, "sbMaxTask");
    QVERIFY(maxTask);
    // The range 1 to 8 is what maxTask() relies on for its limits.
    QCOMPARE(maxTask->minimum(), 1);
    QCOMPARE(maxTask->maximum(), 8);
    const QSpinBox *maxRetry = child<QSpinBox>(&dlg, "sbMaxRetry");
    QVERIFY(maxRetry);
    QCOMPARE(maxRetry->minimum(), 0);
    QCOMPARE(maxRetry->maximum(), 10);
}

void TestSettingDlg::controlsShowSettings_data()
{
    QTest::addColumn<QString>("savePath"); // empty: the default folder
    QTest::addColumn<QVector<int>>("numbers"); // interval, click interval, click max, max task, max retry
    // task list, tips, duplicates, existing, power off, notices, tags, playlists
    QTest::addColumn<QVector<int>>("flags");
    QTest::newRow("defaults") << QString() << QVector<int>{180, 3, 10, 1, 3} << QVector<int>{1, 1, 0, 0, 0, 1, 1, 1};
    QTest::newRow("every value changed") << QStringLiteral("/srv/音乐 下载") << QVector<int>{45, 7, 99, 4, 0}
                                         << QVector<int>{0, 0, 1, 1, 1, 0, 0, 0};
    // Any value above 0 has to show as a checked box, not just 1.
    QTest::newRow("flags above one") << QStringLiteral("/x") << QVector<int>{1, 1, 1, 8, 10}
                                     << QVector<int>{2, 0, 7, 0, 3, 5, 4, 6};
    QTest::newRow("notices alone off") << QStringLiteral("/x") << QVector<int>{180, 3, 10, 1, 3}
                                       << QVector<int>{1, 1, 0, 0, 0, 0, 1, 1};
    QTest::newRow("tags and playlists off") << QStringLiteral("/x") << QVector<int>{180, 3, 10, 1, 3}
                                            << QVector<int>{1, 1, 0, 0, 0, 1, 0, 0};
}

void TestSettingDlg::controlsShowSettings()
{
    QFETCH(QString, savePath);
    QFETCH(QVector<int>, numbers);
    QFETCH(QVector<int>, flags);
    CfgMain &main = m_cfg->main;
    main.SavePath = savePath;
    main.ActionInterval = numbers[0];
    main.SimulateClickInterval = numbers[1];
    main.SimulateClickMax = numbers[2];
    main.MaxTask = numbers[3];
    main.MaxRetry = numbers[4];
    const char *const boxes[] = {"cbShowDownTask", "cbShowDownTips", "cbAddDuplicateTask", "cbDownExistFile",
                                 "cbFinishedPowerOff", "cbNotify", "cbWriteTags", "cbWritePlaylist"};
    const char *const keys[] = {"ShowDownTask", "ShowDownTips", "AddDuplicateTask", "DownExistFile",
                                "FinishedPowerOff", "Notify", "WriteTags", "WritePlaylist"};
    // `boxes`, `keys` and the `flags` column share one index, so their order must stay the same in
    // all three. A new switch needs an entry in each, in settingOf() and in every data row, and a
    // higher loop limit here and below.
    for (int i = 0; i < 8; ++i)
        *settingOf(main, QLatin1String(keys[i])) = flags[i];

    SettingDlg dlg;
    // An empty path means the default folder, and the edit shows that folder rather than staying
    // blank.
    QCOMPARE(child<QLineEdit>(&dlg, "leSavePath")->text(),
             savePath.isEmpty() ? CfgMain::defaultSavePath() : savePath);
    QCOMPARE(child<QLineEdit>(&dlg, "leActionInterval")->text(), QString::number(numbers[0]));
    QCOMPARE(child<QLineEdit>(&dlg, "leSimulateScrollInterval")->text(), QString::number(numbers[1]));
    QCOMPARE(child<QLineEdit>(&dlg, "leSimulateScrollMax")->text(), QString::number(numbers[2]));
    QCOMPARE(child<QSpinBox>(&dlg, "sbMaxTask")->value(), numbers[3]);
    QCOMPARE(child<QSpinBox>(&dlg, "sbMaxRetry")->value(), numbers[4]);
    // Applied unchanged, the value stays; changed, it is written.
    child<QPushButton>(&dlg, "btApply")->click();
    QCOMPARE(m_cfg->main.MaxRetry, numbers[4]);
    // Picks a value that differs from the current one, so the write is visible: 3 becomes 2, while
    // 2 would become 1.
    child<QSpinBox>(&dlg, "sbMaxRetry")->setValue(numbers[4] == 2 ? 1 : 2);
    child<QPushButton>(&dlg, "btApply")->click();
    QCOMPARE(fileMain().value("MaxRetry").toInt(-1), numbers[4] == 2 ? 1 : 2);
    // Read after two applies, so this also shows that applying leaves the boxes as they were.
    for (int i = 0; i < 8; ++i)
        QVERIFY2(child<QCheckBox>(&dlg, QLatin1String(boxes[i]))->isChecked() == (flags[i] > 0), boxes[i]);
}

// Each number has its own fallback for input that is not a whole number of at least 1: 180 for the
// time-out, 1 for the interval and 10 for the attempts. The interval falls back to 1 although the
// form presets 3.
void TestSettingDlg::numberCorrections_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("time-out: letters") << "leActionInterval" << "abc" << "ActionInterval" << 180;
    QTest::newRow("time-out: zero") << "leActionInterval" << "0" << "ActionInterval" << 180;
    QTest::newRow("time-out: negative") << "leActionInterval" << "-5" << "ActionInterval" << 180;
    QTest::newRow("time-out: fraction") << "leActionInterval" << "12.5" << "ActionInterval" << 180;
    // 99999999999 is above 2147483647, the largest 32-bit value. It has to fall back like letters
    // do, not wrap around to some other number.
    QTest::newRow("time-out: beyond 32 bits") << "leActionInterval" << "99999999999" << "ActionInterval" << 180;
    QTest::newRow("time-out: blanks around") << "leActionInterval" << " 240 " << "ActionInterval" << 240;
    QTest::newRow("time-out: plain") << "leActionInterval" << "30" << "ActionInterval" << 30;
    // The object names say Scroll where the setting says Click; the two columns link the edit to
    // its key.
    QTest::newRow("interval: letters") << "leSimulateScrollInterval" << "x" << "SimulateClickInterval" << 1;
    QTest::newRow("interval: zero") << "leSimulateScrollInterval" << "0" << "SimulateClickInterval" << 1;
    QTest::newRow("interval: plain") << "leSimulateScrollInterval" << "7" << "SimulateClickInterval" << 7;
    QTest::newRow("attempts: empty") << "leSimulateScrollMax" << "" << "SimulateClickMax" << 10;
    QTest::newRow("attempts: negative") << "leSimulateScrollMax" << "-1" << "SimulateClickMax" << 10;
    QTest::newRow("attempts: plain") << "leSimulateScrollMax" << "25" << "SimulateClickMax" << 25;
}

void TestSettingDlg::numberCorrections()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(int, expected);
    *settingOf(m_cfg->main, key) = 55; // not the expected value of any row
    SettingDlg dlg;
    QLineEdit *field = child<QLineEdit>(&dlg, edit);
    QVERIFY(field);
    field->setText(typed);
    child<QPushButton>(&dlg, "btApply")->click();

    // The corrected value has to reach both the memory and the file, so the running program and
    // the next start agree.
    QCOMPARE(*settingOf(m_cfg->main, key), expected);
    QCOMPARE(fileMain().value(key).toInt(-1), expected);
}

void TestSettingDlg::switches_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<int>("expected");
    const char *const rows[][2] = {{"cbShowDownTask", "ShowDownTask"},
                                   {"cbShowDownTips", "ShowDownTips"},
                                   {"cbAddDuplicateTask", "AddDuplicateTask"},
                                   {"cbDownExistFile", "DownExistFile"},
                                   {"cbFinishedPowerOff", "FinishedPowerOff"},
                                   {"cbNotify", "Notify"},
                                   {"cbWriteTags", "WriteTags"},
                                   {"cbWritePlaylist", "WritePlaylist"}};
    // Four rows for each of the eight switches. "4 kept on" leaves the box alone and still expects
    // 1: applying stores the state of the box, so any other positive number is reduced to 1.
    for (const auto &row : rows) {
        const QString box = QLatin1String(row[0]);
        const QString key = QLatin1String(row[1]);
        QTest::addRow("%s: on", row[1]) << box << key << 0 << true << 1;
        // The row names come from the key, which keeps them unique and tells which switch failed.
        QTest::addRow("%s: off", row[1]) << box << key << 1 << true << 0;
        QTest::addRow("%s: 4 kept on", row[1]) << box << key << 4 << false << 1;
        QTest::addRow("%s: off kept", row[1]) << box << key << 0 << false << 0;
    }
}

void TestSettingDlg::switches()
{
    QFETCH(QString, box);
    QFETCH(QString, key);
    QFETCH(int, initial);
    QFETCH(bool, toggle);
    QFETCH(int, expected);
    *settingOf(m_cfg->main, key) = initial;
    SettingDlg dlg;
    // click() flips the box from the state the dialog gave it, so `initial` decides whether this
    // turns the switch on or off.
    if (toggle)
        child<QCheckBox>(&dlg, box)->click();
    child<QPushButton>(&dlg, "btApply")->click();
    QCOMPARE(*settingOf(m_cfg->main, key), expected);
    QCOMPARE(fileMain().value(key).toInt(-1), expected);
}

void TestSettingDlg::maxTask_data()
{
    QTest::addColumn<int>("inFile");
    QTest::addColumn<int>("chosen"); // 0: the spin box is left alone
    QTest::addColumn<int>("shown");  // also the value in force before apply
    QTest::addColumn<int>("expected");
    QTest::newRow("one to three") << 1 << 3 << 1 << 3;
    QTest::newRow("three to eight") << 3 << 8 << 3 << 8;
    QTest::newRow("untouched") << 4 << 0 << 4 << 4;
    // 12 is brought down to 8 before apply, and applying without a change stores that 8. In the
    // same way a 0 or a negative number becomes 1.
    QTest::newRow("file value above the range, untouched") << 12 << 0 << 8 << 8;
    QTest::newRow("file value above the range, changed") << 12 << 2 << 8 << 2;
    QTest::newRow("file value 0, untouched") << 0 << 0 << 1 << 1;
    QTest::newRow("file value negative, changed") << -2 << 5 << 1 << 5;
    // The file value 2 is shown as it is; setting 50 then stops at the spin box maximum, so 8 is
    // stored.
    QTest::newRow("beyond the range typed") << 2 << 50 << 2 << 8;
}

void TestSettingDlg::maxTask()
{
    QFETCH(int, inFile);
    QFETCH(int, chosen);
    QFETCH(int, shown);
    QFETCH(int, expected);
    {
        // The inner block closes the file, which writes out its buffer, before load() reads it.
        QFile file(Cfg::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"main", QJsonObject{{"MaxTask", inFile}}}}).toJson());
    }
    QCOMPARE(m_cfg->load(), 0);
    SettingDlg dlg;
    QSpinBox *box = child<QSpinBox>(&dlg, "sbMaxTask");
    QCOMPARE(box->value(), shown);
    QCOMPARE(m_cfg->main.MaxTask, shown); // the dialog shows what is in force
    // 0 can serve as the mark for "leave alone" because it lies outside the range of the box.
    if (chosen)
        box->setValue(chosen);
    child<QPushButton>(&dlg, "btApply")->click();
    QCOMPARE(m_cfg->main.MaxTask, expected);
    QCOMPARE(fileMain().value("MaxTask").toInt(-1), expected);
}

void TestSettingDlg::savePathAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");    // in memory and in the file, after the write
    QTest::addColumn<QString>("effective"); // what the program then uses
    const QString byDefault = CfgMain::defaultSavePath();
    // Blanks at the ends go and a run of blanks inside shrinks to one: " /srv/my   songs " is
    // stored as "/srv/my songs".
    QTest::newRow("folder with blanks") << " /srv/my   songs " << "/srv/my songs" << "/srv/my songs";
    // The default folder is stored as an empty string, so the setting goes on following the
    // default instead of fixing today's path.
    QTest::newRow("the default folder") << byDefault << "" << byDefault;
    QTest::newRow("blanks only") << "   " << "" << byDefault;
    // The folder need not exist; the path is stored and used as typed.
    QTest::newRow("folder that does not exist") << "/no/such/folder" << "/no/such/folder" << "/no/such/folder";
}

void TestSettingDlg::savePathAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, effective);
    SettingDlg dlg;
    child<QLineEdit>(&dlg, "leSavePath")->setText(typed);
    child<QPushButton>(&dlg, "btApply")->click();
    QCOMPARE(m_cfg->main.SavePath, stored);
    QCOMPARE(m_cfg->main.effectiveSavePath(), effective);
    // The fallback "missing" tells an absent key from a stored empty string, which two of the rows
    // expect.
    QCOMPARE(fileMain().value("SavePath").toString(QStringLiteral("missing")), stored);
}

void TestSettingDlg::cancelStoresNothing()
{
    const QJsonObject before = snapshotOf(m_cfg->main);
    SettingDlg dlg;
    dlg.setWindowModality(Qt::ApplicationModal);
    bool unanswered = false;
    // Has to be arranged before exec(), which blocks until the dialog closes; the function given
    // here works on the dialog in the meantime.
    answerModal(
        [&dlg](QWidget *modal) {
            // A failing check in here returns from the lambda only. The test function carries on,
            // so the result and the stored values are checked again after exec().
            QCOMPARE(modal, static_cast<QWidget *>(&dlg));
            child<QLineEdit>(&dlg, "leSavePath")->setText(QStringLiteral("/elsewhere"));
            child<QLineEdit>(&dlg, "leActionInterval")->setText(QStringLiteral("5"));
            child<QLineEdit>(&dlg, "leSimulateScrollInterval")->setText(QStringLiteral("6"));
            child<QLineEdit>(&dlg, "leSimulateScrollMax")->setText(QStringLiteral("7"));
            child<QSpinBox>(&dlg, "sbMaxTask")->setValue(5);
            child<QSpinBox>(&dlg, "sbMaxRetry")->setValue(7);
            // Flips every box, so each switch differs from its setting whatever the setting was.
            for (QCheckBox *box : dlg.findChildren<QCheckBox *>())
                box->click();
            child<QPushButton>(&dlg, "btCancel")->click();
        },
        &unanswered);
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(!unanswered);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(snapshotOf(m_cfg->main), before);
    // init() removed the file, so finding one here would mean that cancel had written it.
    QVERIFY(!QFile::exists(Cfg::filePath()));
}

void TestSettingDlg::runSiteHostStaysOutOfTheFile_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("apply") << "btApply";
    QTest::newRow("OK") << "btOk";
}

// The host set for one run takes precedence over the one in the file while the program runs, and
// saving must not copy it there. The file starts with "user.example" and has to keep it while the
// changed time-out goes from 60 to 75.
void TestSettingDlg::runSiteHostStaysOutOfTheFile()
{
    QFETCH(QString, button);
    {
        QFile file(Cfg::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"main":{"SiteHost":"user.example","ActionInterval":60}})");
    }
    QCOMPARE(m_cfg->load(), 0);
    m_cfg->setRunSiteHost(QStringLiteral("127.0.0.1:9000")); // as a demo run has it
    SettingDlg dlg;
    child<QLineEdit>(&dlg, "leActionInterval")->setText(QStringLiteral("75"));
    // The dialog is never shown; click() works on hidden buttons too.
    child<QPushButton>(&dlg, button)->click();
    const QJsonObject stored = fileMain();
    // Checked first, because an untouched file would also still hold the old host and the next
    // check would then prove nothing.
    QCOMPARE(stored.value("ActionInterval").toInt(), 75); // the file was written
    QCOMPARE(stored.value("SiteHost").toString(), QStringLiteral("user.example"));
    QCOMPARE(siteHost(), QStringLiteral("127.0.0.1:9000")); // the run goes on with its own host
}

void TestSettingDlg::folderChooser_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // empty: unchanged
    QTest::newRow("cancelled") << QString() << QString();
    // Native separators turn the slashes into backslashes on Windows and change nothing elsewhere,
    // so the row holds on both.
    QTest::newRow("chosen") << "/srv/songs/new" << QDir::toNativeSeparators(QStringLiteral("/srv/songs/new"));
    QTest::newRow("chosen, Chinese name") << QStringLiteral("/home/用户/音乐")
                                          << QDir::toNativeSeparators(QStringLiteral("/home/用户/音乐"));
}

void TestSettingDlg::folderChooser()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    // Two different folders, so the test can tell that the chooser starts at LastPath and not at
    // the save folder.
    m_cfg->LastPath = QStringLiteral("/start/here");
    m_cfg->main.SavePath = QStringLiteral("/before");
    SettingDlg dlg;
    QWidget *askedParent = nullptr;
    QString askedCaption;
    QString askedStart;
    int asked = 0;
    // Stands in for the real folder window, which would wait for a user. It records what it was
    // asked and returns the answer of the row; an empty string means cancelled.
    dlg.setFolderChooser([&](QWidget *parent, const QString &caption, const QString &start) {
        ++asked;
        askedParent = parent;
        askedCaption = caption;
        askedStart = start;
        return answer;
    });
    child<QPushButton>(&dlg, "btSelSavePath")->click();

    QCOMPARE(asked, 1);
    QCOMPARE(askedParent, static_cast<QWidget *>(&dlg));
    QCOMPARE(askedCaption, QStringLiteral("请选择保存文件的目录"));
    QCOMPARE(askedStart, QStringLiteral("/start/here"));
    // A cancelled choice leaves the edit at "/before".
    QCOMPARE(child<QLineEdit>(&dlg, "leSavePath")->text(), expected.isEmpty() ? QStringLiteral("/before") : expected);
    // Choosing stores nothing by itself.
    QCOMPARE(m_cfg->main.SavePath, QStringLiteral("/before"));
    QCOMPARE(m_cfg->LastPath, QStringLiteral("/start/here"));
}

// Different kinds of widgets, since edits, check boxes and spin boxes each handle keys in their
// own way and any of them could keep Enter to itself.
void TestSettingDlg::enterPressesOk_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("in the time-out field") << "leActionInterval";
    QTest::newRow("in the save folder field") << "leSavePath";
    QTest::newRow("on a check box") << "cbAddDuplicateTask";
    QTest::newRow("in the parallel downloads box") << "sbMaxTask";
}

void TestSettingDlg::enterPressesOk()
{
    QFETCH(QString, target);
    SettingDlg dlg;
    dlg.setWindowModality(Qt::ApplicationModal);
    bool unanswered = false;
    answerModal(
        [&dlg, target](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(&dlg));
            // A changed value shows that Enter really stores the settings and does not merely
            // close the window. 77 is neither the preset nor the fallback.
            child<QLineEdit>(&dlg, "leActionInterval")->setText(QStringLiteral("77"));
            QWidget *widget = child<QWidget>(&dlg, target);
            QVERIFY(widget);
            // The key goes to the chosen widget, not to the dialog, so it has to travel up from
            // there to the default button, btOk.
            QTest::keyClick(widget, Qt::Key_Return);
        },
        &unanswered);
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(!unanswered);
    QCOMPARE(m_cfg->main.ActionInterval, 77);
    QCOMPARE(fileMain().value("ActionInterval").toInt(), 77);
}

void TestSettingDlg::powerOffLastsOneRun()
{
    {
        SettingDlg dlg;
        child<QCheckBox>(&dlg, "cbFinishedPowerOff")->click();
        // Clicking OK on a dialog that was never shown still stores the settings and sets the
        // result.
        child<QPushButton>(&dlg, "btOk")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
    QCOMPARE(m_cfg->main.FinishedPowerOff, 1);

    // The next run reads the settings file again.
    QCOMPARE(m_cfg->load(), 0);
    // switches() expects this flag in the file as well, so the 0 is the work of load() and does
    // not come from a missing key.
    QCOMPARE(m_cfg->main.FinishedPowerOff, 0);
    // A second dialog, since the first read the settings before they were loaded again.
    SettingDlg dlg;
    QVERIFY(!child<QCheckBox>(&dlg, "cbFinishedPowerOff")->isChecked());
}

void TestSettingDlg::screenshot()
{
    m_cfg->main.SavePath = QStringLiteral("/home/用户/音乐/下载");
    m_cfg->main.MaxTask = 3;
    m_cfg->main.AddDuplicateTask = 1;
    SettingDlg dlg;
    dlg.show();
    // The sizes compared below are final only after the window has been laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
    QVERIFY(saveScreenshot(&dlg, QStringLiteral("settingdlg")));
    // Every text fits its control.
    for (QWidget *widget : dlg.findChildren<QWidget *>()) {
        // Limited to labels and buttons, check boxes included, because they cut off text that does
        // not fit. An edit can scroll its text instead.
        if (!qobject_cast<QLabel *>(widget) && !qobject_cast<QAbstractButton *>(widget))
            continue;
        // The smallest size the widget asks for, which for these types depends on the text and the
        // font. A longer text or another font can therefore fail the check; the message then gives
        // the name, the actual size and the needed size.
        const QSize need = widget->minimumSizeHint();
        QVERIFY2(widget->width() >= need.width() && widget->height() >= need.height(),
                 qPrintable(QStringLiteral("%1: %2x%3 for %4x%5")
                                .arg(widget->objectName())
                                .arg(widget->width())
                                .arg(widget->height())
                                .arg(need.width())
                                .arg(need.height())));
    }
}

QTEST_MAIN(TestSettingDlg)
#include "tst_settingdlg.moc"
