// Every dialog reopens with the size and place it had when it was last
// closed, however its run ended; nothing is restored before a first close.
#include "aboutmedlg.h"
#include "logdlg.h"
#include "rankwnd.h"
#include "settingdlg.h"

#include "geometry.h"
#include "uitestsetup.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using DialogFactory = std::function<QDialog *()>;
// Lets the factory travel through QTest's data table, which stores its cells by metatype. A
// factory returns a new dialog without a parent, so the caller owns it.
Q_DECLARE_METATYPE(DialogFactory)

class TestDialogGeometry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstOpening_data();
    void firstOpening();
    void reopened_data();
    void reopened();

private:
    QTemporaryDir m_store;
};

void TestDialogGeometry::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
}

// Runs before every data row as well as every test function, so a geometry saved by one row cannot
// reach the next.
void TestDialogGeometry::init()
{
    QSettings settings(QStringLiteral("Corvanta"), QStringLiteral("Melodrop"));
    settings.clear();
    settings.sync();
}

void TestDialogGeometry::firstOpening_data()
{
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QSize>("size");
    // The lambda is wrapped explicitly because the streamed type has to match the column's type; a
    // bare lambda has a type of its own.
    QTest::newRow("SettingDlg") << DialogFactory([] { return new SettingDlg; }) << QSize(550, 347);
    QTest::newRow("RankWnd") << DialogFactory([] { return new RankWnd; }) << QSize(325, 523);
    QTest::newRow("LogDlg") << DialogFactory([] { return new LogDlg; }) << QSize(700, 500);
    QTest::newRow("AboutMeDlg") << DialogFactory([] { return new AboutMeDlg; }) << QSize(648, 448);
}

void TestDialogGeometry::firstOpening()
{
    QFETCH(DialogFactory, make);
    QFETCH(QSize, size);
    std::unique_ptr<QDialog> dlg(make());
    QCOMPARE(dlg->size(), size);
    // Checked while the dialog still exists: merely building one must not store a geometry.
    QVERIFY(!QSettings(QStringLiteral("Corvanta"), QStringLiteral("Melodrop")).contains(geometryKeyOf(dlg.get())));
}

void TestDialogGeometry::reopened_data()
{
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("end"); // close, escape, accept, or the name of a button to click
    const struct
    {
        const char *name;
        DialogFactory make;
    } dialogs[] = {{"SettingDlg", [] { return new SettingDlg; }},
                   {"RankWnd", [] { return new RankWnd; }},
                   {"LogDlg", [] { return new LogDlg; }},
                   {"AboutMeDlg", [] { return new AboutMeDlg; }}};
    // Four dialogs with three endings each give twelve rows; the three button rows below make
    // fifteen.
    for (const auto &dialog : dialogs) {
        const QString key = QLatin1String(dialog.name) + QLatin1String("/Geometry");
        QTest::addRow("%s, close button", dialog.name) << dialog.make << key << "close";
        QTest::addRow("%s, Escape", dialog.name) << dialog.make << key << "escape";
        QTest::addRow("%s, accepted", dialog.name) << dialog.make << key << "accept";
    }
    const DialogFactory settings = [] { return new SettingDlg; };
    QTest::newRow("SettingDlg, OK") << settings << "SettingDlg/Geometry" << "btOk";
    QTest::newRow("SettingDlg, cancel") << settings << "SettingDlg/Geometry" << "btCancel";
    QTest::newRow("RankWnd, confirmed") << DialogFactory([] { return new RankWnd; }) << "RankWnd/Geometry"
                                        << "btAddRankTask";
}

void TestDialogGeometry::reopened()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, key);
    QFETCH(QString, end);
    // Declared outside the block so that it outlives the first dialog, which is destroyed before
    // the settings are checked and the second one is built.
    QRect placed;
    {
        std::unique_ptr<QDialog> dlg(make());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get(), 60000));
        // Moved and enlarged so that default geometry cannot pass for a restored one: a SettingDlg
        // at its first size of 550 x 347 becomes 591 x 376 at (137, 121).
        dlg->setGeometry(QRect(QPoint(137, 121), dlg->size() + QSize(41, 29)));
        // Read back instead of reusing the requested rectangle, since a widget's size limits may
        // adjust it.
        placed = dlg->geometry();
        // The endings take different routes through QDialog: Escape goes to reject(), while
        // accept() bypasses it, so a save tied to just one route would fail some rows. Any other
        // value must be the object name of a QPushButton in that dialog.
        if (end == QLatin1String("close"))
            dlg->close();
        else if (end == QLatin1String("escape"))
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        else if (end == QLatin1String("accept"))
            dlg->accept();
        else
            dlg->findChild<QPushButton *>(end)->click();
        QVERIFY(!dlg->isVisible());
    }
    QVERIFY(QSettings(QStringLiteral("Corvanta"), QStringLiteral("Melodrop")).contains(key));

    // Never shown, so the geometry must already be restored when the factory returns.
    std::unique_ptr<QDialog> again(make());
    QCOMPARE(again->geometry(), placed);
}

QTEST_MAIN(TestDialogGeometry)
#include "tst_dialoggeometry.moc"
