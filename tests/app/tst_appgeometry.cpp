// Window geometry in the per-user settings store.
#include "geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

// Checks the functions that save a window's geometry in QSettings, restore it, and centre a window
// when nothing is stored. The empty widget classes matter for their class names, which the
// expected settings keys contain, so each kind of window has an entry of its own. The store is
// moved to a temporary directory once before the first test and emptied before each one, so a test
// sees just what it wrote itself. Tests save through one window and restore into another of the
// same class, as a later run of the program would.
class MainWnd : public QWidget
{
    Q_OBJECT
};

// Q_OBJECT gives the class its own meta-object; without it className() would answer "QWidget"
// here.
class LogDlg : public QWidget
{
    Q_OBJECT
};

class TestAppGeometry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keyOf_data();
    void keyOf();
    void nothingStored();
    void roundTrip();
    void keysAreSeparate();
    void corruptValueIgnored();
    void centredOnTheScreen_data();
    void centredOnTheScreen();
    void restoreOrCentre();

private:
    // A member, so the directory lasts as long as the test object and is removed with it.
    QTemporaryDir m_store;
};

// Reads through a fresh QSettings with the names init() uses, independent of the restore function.
// An absent key gives an invalid QVariant, whose toByteArray() is empty.
static QVariant storedValue(const QString &key)
{
    return QSettings(QStringLiteral("Corvanta"), QStringLiteral("Melodrop")).value(key);
}

void TestAppGeometry::initTestCase()
{
    // Keep the real per-user store out of the test.
    QVERIFY(m_store.isValid());
    // setPath() has no effect on QSettings objects that already exist, so it has to run before the
    // first one is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_store.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_store.path());
}

void TestAppGeometry::init()
{
    // Runs before each test function and each data row; without it a geometry saved by roundTrip()
    // would still be found by later tests.
    QSettings store(QStringLiteral("Corvanta"), QStringLiteral("Melodrop"));
    store.clear();
    store.sync();
}

void TestAppGeometry::keyOf_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("main window") << "MainWnd" << "MainWnd/Geometry";
    QTest::newRow("log dialog") << "LogDlg" << "LogDlg/Geometry";
    QTest::newRow("plain widget") << "QWidget" << "QWidget/Geometry";
}

void TestAppGeometry::keyOf()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    // Held as a plain QWidget pointer, so the key has to come from the object's real class and not
    // from the pointer's type.
    std::unique_ptr<QWidget> widget;
    if (kind == QLatin1String("MainWnd"))
        widget = std::make_unique<MainWnd>();
    else if (kind == QLatin1String("LogDlg"))
        widget = std::make_unique<LogDlg>();
    else
        widget = std::make_unique<QWidget>();
    QCOMPARE(geometryKeyOf(widget.get()), expected);
}

// Without a stored value restoring returns false and leaves the window where it was; a null window
// gives false too.
void TestAppGeometry::nothingStored()
{
    MainWnd w;
    w.setGeometry(40, 50, 300, 200);
    const QRect before = w.geometry();
    QVERIFY(!restoreWindowGeometry(&w));
    QCOMPARE(w.geometry(), before);
    QVERIFY(!restoreWindowGeometry(nullptr));
}

void TestAppGeometry::roundTrip()
{
    MainWnd first;
    first.setGeometry(120, 130, 420, 310);
    saveWindowGeometry(&first);
    QVERIFY(!storedValue(QStringLiteral("MainWnd/Geometry")).toByteArray().isEmpty());

    MainWnd second;
    // Starts with another place and size, so the equality below can only come from the restore.
    second.setGeometry(10, 10, 100, 100);
    QVERIFY(restoreWindowGeometry(&second));
    QCOMPARE(second.size(), QSize(420, 310));
    QCOMPARE(second.geometry(), first.geometry());
}

void TestAppGeometry::keysAreSeparate()
{
    MainWnd main;
    main.setGeometry(100, 100, 500, 400);
    saveWindowGeometry(&main);

    LogDlg log;
    log.setGeometry(20, 20, 250, 150);
    // Only the main window's entry exists at this point, so a key shared by both classes would
    // make this succeed.
    QVERIFY(!restoreWindowGeometry(&log));
    QCOMPARE(log.size(), QSize(250, 150));
    saveWindowGeometry(&log);

    MainWnd again;
    QVERIFY(restoreWindowGeometry(&again));
    QCOMPARE(again.size(), QSize(500, 400));
}

void TestAppGeometry::corruptValueIgnored()
{
    {
        QSettings store(QStringLiteral("Corvanta"), QStringLiteral("Melodrop"));
        // The key exists and its bytes are not empty, so a check for a missing value does not
        // catch this; the content itself has to be refused.
        store.setValue(QStringLiteral("MainWnd/Geometry"), QByteArray("not a geometry"));
    }
    MainWnd w;
    w.setGeometry(40, 50, 300, 200);
    const QRect before = w.geometry();
    QVERIFY(!restoreWindowGeometry(&w));
    QCOMPARE(w.geometry(), before);
}

// Where a window goes the first time, on a given screen's available area
// (the area less the panels).
void TestAppGeometry::centredOnTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<double>("share");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1600x1000, three quarters") << QRect(0, 0, 1600, 1000) << 0.75 << QRect(200, 125, 1200, 750);
    // The area's own offset is added after centring: 968 * 0.75 = 726, (968 - 726) / 2 = 121, and
    // 121 + 32 = 153.
    QTest::newRow("panel on top") << QRect(0, 32, 1600, 968) << 0.75 << QRect(200, 153, 1200, 726);
    QTest::newRow("second screen on the right") << QRect(1920, 0, 1280, 1024) << 0.75
                                                << QRect(2080, 128, 960, 768);
    QTest::newRow("whole area") << QRect(0, 0, 800, 600) << 1.0 << QRect(0, 0, 800, 600);
    // The share is capped at 1.0, so 3.0 gives the same rectangle as the row above.
    QTest::newRow("share above one is the whole area") << QRect(0, 0, 800, 600) << 3.0 << QRect(0, 0, 800, 600);
}

void TestAppGeometry::centredOnTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(double, share);
    QFETCH(QRect, expected);
    const QRect placed = centredShareOf(available, share);
    QCOMPARE(placed, expected);
    QVERIFY(available.contains(placed));
    // A size larger than the screen is cut to it, never beyond its edges.
    QCOMPARE(centredIn(available, QSize(5000, 300)), QRect(available.left(), placed.center().y() - 149,
                                                           available.width(), 300));
}

// The slot hides the free function of the same name, so the calls need the leading "::".
void TestAppGeometry::restoreOrCentre()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    MainWnd first;
    ::restoreOrCentre(&first, QSize(500, 300));
    QCOMPARE(first.geometry(), centredIn(available, QSize(500, 300)));
    // Moved off the centred place before saving, so that a restored window and a centred one can
    // be told apart.
    first.setGeometry(60, 70, 420, 310);
    saveWindowGeometry(&first);

    // Stored: the stored place wins over the default size.
    MainWnd second;
    ::restoreOrCentre(&second, QSize(500, 300));
    QCOMPARE(second.geometry(), first.geometry());
}

QTEST_MAIN(TestAppGeometry)
#include "tst_appgeometry.moc"
