// "打开存储目录" of the task list window: the save folder goes to the file
// manager (here a recorder in place of xdg-open, with no session bus); a
// folder that does not exist, or no file manager to start, is said in a
// message box and in the program's log.
#include "taskdlg.h"

#include "cfg.h"
#include "loghandler.h"
#include "modalanswer.h"
#include "uitestsetup.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestOpenSavePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensOrSaysWhy_data();
    void opensOrSaysWhy();

private:
    // Arguments the recorder was started with; empty when it did not run.
    QStringList recorded() const;

    QTemporaryDir m_store;
    QTemporaryDir m_tmp;
    QByteArray m_oldPath;
    std::unique_ptr<Cfg> m_cfg;
};

void TestOpenSavePath::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
    QVERIFY(m_tmp.isValid());
    // No session bus: the file manager's bus interface cannot answer.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(QDir(m_tmp.path()).mkpath("runtime"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.filePath("runtime")));

    // A recorder named xdg-open in one folder, nothing in another.
    QVERIFY(QDir(m_tmp.path()).mkpath("opener"));
    QVERIFY(QDir(m_tmp.path()).mkpath("none"));
    QFile script(m_tmp.filePath("opener/xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "out=\"$MELODROP_TEST_OPEN_LOG\"\n"
                 "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("MELODROP_TEST_OPEN_LOG", QFile::encodeName(m_tmp.filePath("open.log")));
    m_oldPath = qgetenv("PATH");

    m_cfg = std::make_unique<Cfg>();
    installLogHandler(); // the program's log
}

void TestOpenSavePath::cleanupTestCase()
{
    removeLogHandler();
    qputenv("PATH", m_oldPath);
}

QStringList TestOpenSavePath::recorded() const
{
    QFile file(m_tmp.filePath("open.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestOpenSavePath::opensOrSaysWhy_data()
{
    QTest::addColumn<QString>("saveFolder"); // under the temporary folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("opener");        // a file manager can be started
    QTest::addColumn<QString>("message");    // "" when none; %1 is the folder

    QTest::newRow("opened") << "songs" << true << true << "";
    QTest::newRow("folder does not exist") << "gone/songs" << false << true << "存储目录不存在：%1";
    QTest::newRow("folder does not exist, its parent does") << "songs-missing" << false << true
                                                            << "存储目录不存在：%1";
    QTest::newRow("no file manager") << "songs" << true << false
                                     << "无法打开存储目录（没有可用的文件管理器）：%1";
}

void TestOpenSavePath::opensOrSaysWhy()
{
    QFETCH(QString, saveFolder);
    QFETCH(bool, exists);
    QFETCH(bool, opener);
    QFETCH(QString, message);

    const QString folder = QDir::toNativeSeparators(m_tmp.filePath(saveFolder));
    if (exists)
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFileInfo(folder).isDir() == exists);
    m_cfg->main = CfgMain();
    m_cfg->main.SavePath = folder;
    QFile::remove(m_tmp.filePath("open.log"));
    // The recorder needs the system's tools; without it, nothing but an
    // empty folder is searched.
    qputenv("PATH", opener ? QFile::encodeName(m_tmp.filePath("opener")) + ':' + m_oldPath
                           : QFile::encodeName(m_tmp.filePath("none")));

    QWidget main;
    auto *dlg = new TaskDlg(&main, m_tmp.filePath("profile/taskcache.cfg"));
    const int logLines = logSnapshot().size();
    QString shown;
    answerModal([&shown](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            shown = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    dlg->onOpenSavePath();
    QCoreApplication::processEvents();
    const QStringList logged = logSnapshot().mid(logLines);

    if (message.isEmpty()) {
        QCOMPARE(shown, QString());
        QVERIFY2(logged.filter(QStringLiteral("存储目录")).isEmpty(), qPrintable(logged.join('\n')));
        QVERIFY(QTest::qWaitFor([this] { return !recorded().isEmpty(); }, 30000));
        QCOMPARE(recorded(), QStringList{QDir::cleanPath(m_tmp.filePath(saveFolder))});
        return;
    }
    const QString text = message.arg(folder);
    QCOMPARE(shown, QStringLiteral("提示|") + text);
    // Once, as a warning (the display server may add lines of its own).
    const QStringList said = logged.filter(QStringLiteral(" w ") + text);
    QVERIFY2(said.size() == 1 && said.first().endsWith(text), qPrintable(logged.join('\n')));
    QCOMPARE(recorded(), QStringList()); // nothing else was opened instead
}

QTEST_MAIN(TestOpenSavePath)
#include "tst_opensavepath.moc"
