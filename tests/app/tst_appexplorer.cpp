// Showing a file or folder when no file manager answers on the session bus:
// xdg-open is started on the folder, with the path as one plain argument;
// nothing is started for an empty path or a folder that does not exist.
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestAppExplorer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void opensFolder_data();
    void opensFolder();
    void startsNothing_data();
    void startsNothing();

private:
    // Arguments the fake xdg-open was started with; fails when it did not run.
    QStringList waitForOpen();

    QTemporaryDir m_tmp;
    QString m_log;
    QString m_oldCwd;
};

void TestAppExplorer::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // No session bus: the file-manager interface cannot answer.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(QDir(m_tmp.path()).mkpath("runtime"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.filePath("runtime")));

    // A fake xdg-open first in PATH that records its arguments.
    QVERIFY(QDir(m_tmp.path()).mkpath("bin"));
    const QString script = m_tmp.filePath("bin/xdg-open");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n"
               "out=\"$MELODROP_TEST_OPEN_LOG\"\n"
               "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("PATH", QFile::encodeName(m_tmp.filePath("bin")) + ':' + qgetenv("PATH"));

    m_log = m_tmp.filePath("open.log");
    qputenv("MELODROP_TEST_OPEN_LOG", QFile::encodeName(m_log));
    m_oldCwd = QDir::currentPath();
}

void TestAppExplorer::cleanupTestCase()
{
    QDir::setCurrent(m_oldCwd);
}

void TestAppExplorer::init()
{
    QFile::remove(m_log);
    QDir::setCurrent(m_tmp.path());
}

QStringList TestAppExplorer::waitForOpen()
{
    QFile file(m_log);
    for (int i = 0; i < 500 && !file.exists(); ++i)
        QTest::qWait(10);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<not started>")};
    const QByteArray content = file.readAll();
    const int newline = content.indexOf('\n');
    const int count = content.left(newline).toInt();
    QStringList args;
    const QList<QByteArray> parts = content.mid(newline + 1).split('\0');
    for (int i = 0; i < count && i < parts.size(); ++i)
        args << QFile::decodeName(parts.at(i));
    if (args.size() != count)
        args << QStringLiteral("<argument count %1>").arg(count);
    return args;
}

void TestAppExplorer::opensFolder_data()
{
    QTest::addColumn<QString>("create");   // "file" or "dir" to create first, else nothing
    QTest::addColumn<QString>("path");     // relative to the temporary folder unless absolute
    QTest::addColumn<QString>("expected"); // folder passed to xdg-open, relative likewise

    QTest::newRow("file shows its folder") << "file" << "songs/歌手 - 歌名.mp3" << "songs";
    QTest::newRow("folder shows itself") << "dir" << "songs/歌手" << "songs/歌手";
    QTest::newRow("trailing slash") << "dir" << "songs/b/" << "songs/b";
    QTest::newRow("missing file shows its folder") << "" << "songs/missing.mp3" << "songs";
    QTest::newRow("shell characters stay one argument")
        << "dir" << "x; touch PWNED $(touch PWNED2) `touch PWNED3` 'q\" & |"
        << "x; touch PWNED $(touch PWNED2) `touch PWNED3` 'q\" & |";
    QTest::newRow("leading dash is no option") << "dir" << "-n" << "-n";
}

void TestAppExplorer::opensFolder()
{
    QFETCH(QString, create);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const QString full = m_tmp.filePath(path);
    QVERIFY(QDir().mkpath(m_tmp.filePath("songs")));
    if (create == QLatin1String("dir")) {
        QVERIFY(QDir().mkpath(full));
    } else if (create == QLatin1String("file")) {
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QVERIFY(showInExplorer(path)); // relative to the current folder
    QCOMPARE(waitForOpen(), QStringList{QDir::cleanPath(m_tmp.filePath(expected))});
    for (const char *name : {"PWNED", "PWNED2", "PWNED3"})
        QVERIFY2(!QFile::exists(m_tmp.filePath(name)), name);
}

void TestAppExplorer::startsNothing_data()
{
    QTest::addColumn<QString>("path"); // relative to the temporary folder unless absolute or blank
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "  ";
    QTest::newRow("missing folder") << "gone/";
    QTest::newRow("file in a missing folder") << "gone/歌手 - 歌名.mp3";
    QTest::newRow("missing absolute path") << "/no/such/folder/here";
}

void TestAppExplorer::startsNothing()
{
    QFETCH(QString, path);
    QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral("gone"))));
    QVERIFY(!showInExplorer(path));
    QTest::qWait(300);
    QVERIFY(!QFile::exists(m_log));
}

QTEST_GUILESS_MAIN(TestAppExplorer)
#include "tst_appexplorer.moc"
