// The about dialog: logo, title and version, notes and version history.
#include "aboutmedlg.h"

#include "screenshot.h"
#include "uitestsetup.h"

#include <QLabel>
#include <QLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

// Builds a fresh AboutMeDlg in each test and inspects it through child widgets found by object
// name. The properties are read before the dialog is shown, so they are what its constructor set
// up; screenshot() alone shows the window. initTestCase() has to succeed first, as it prepares the
// UI environment around the one shared temporary directory. notes() runs once per row of
// notes_data() and walks the dialog's text looking for that row's pieces in order.
class TestAboutMeDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form();
    void logo();
    void title();
    void notes_data();
    void notes();
    void screenshot();

private:
    // Kept as a member because QTemporaryDir deletes its directory when destroyed: it has to
    // outlive every test.
    QTemporaryDir m_store;
};

void TestAboutMeDlg::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
}

void TestAboutMeDlg::form()
{
    AboutMeDlg dlg;
    QCOMPARE(dlg.objectName(), QStringLiteral("AboutMeDlg"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("关于本软件"));
    QCOMPARE(dlg.size(), QSize(648, 448));
    QCOMPARE(dlg.font().pointSize(), 10);
    QVERIFY(!dlg.windowIcon().isNull());
    QVERIFY(isCloseOnlyDialog(dlg));
    QCOMPARE(dlg.layout()->objectName(), QStringLiteral("layMain"));
    QCOMPARE(dlg.layout()->contentsMargins(), QMargins(6, 6, 6, 6));
}

void TestAboutMeDlg::logo()
{
    AboutMeDlg dlg;
    const QLabel *label = dlg.findChild<QLabel *>(QStringLiteral("lb1"));
    QVERIFY(label);
    // Null when the label has no pixmap. The comparison at the end converts both images to ARGB32,
    // since QImages of different formats never compare equal.
    const QPixmap picture = label->pixmap(Qt::ReturnByValue);
    QVERIFY(!picture.isNull());
    // Equal minimum and maximum pin the label to 64 x 64; scaled contents then fit the picture to
    // it, whatever its own size.
    QCOMPARE(label->minimumSize(), QSize(64, 64));
    QCOMPARE(label->maximumSize(), QSize(64, 64));
    QVERIFY(label->hasScaledContents());
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    // The picture is the window icon's logo.
    QCOMPARE(picture.toImage().convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/pic/logo.png")).convertToFormat(QImage::Format_ARGB32));
}

void TestAboutMeDlg::title()
{
    AboutMeDlg dlg;
    const QLabel *label = dlg.findChild<QLabel *>(QStringLiteral("lb2"));
    QVERIFY(label);
    // The project's version in CMake, as the build passes it to this test.
    QCOMPARE(label->text(), QStringLiteral("Melodrop " MELODROP_PROJECT_VERSION));
    // Masked, so that further interaction flags may be set, but both ways of selecting must be
    // there.
    QCOMPARE(label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard),
             Qt::TextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

void TestAboutMeDlg::notes_data()
{
    // Pieces of the text, in the order they must appear.
    QTest::addColumn<QStringList>("pieces");
    // The history's first entry is this release: the project's version and date.
    const QString release = QStringLiteral(MELODROP_PROJECT_VERSION "（" MELODROP_RELEASE_DATE "）");
    QTest::newRow("reminder before contact before history")
        << QStringList{QStringLiteral("音乐网站改版"), QStringLiteral("不能保证"), QStringLiteral("即表示您已了解并接受"),
                       QStringLiteral("联系方式"), QStringLiteral("版本历史"), release};
    QTest::newRow("history heading then first entry") << QStringList{QStringLiteral("版本历史"), release};
}

void TestAboutMeDlg::notes()
{
    QFETCH(QStringList, pieces);
    AboutMeDlg dlg;
    const QTextEdit *text = dlg.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->frameShape(), QFrame::NoFrame);
    QCOMPARE(text->font().pointSize(), 11);
    const QString plain = text->toPlainText();
    // The search resumes behind each match, so pieces must follow one another without overlapping,
    // with any text between them. A four-character piece found at 200 makes the next search start
    // at 204.
    int at = 0;
    for (const QString &piece : pieces) {
        const int found = plain.indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(piece));
        at = found + piece.size();
    }
    // A rich-text document: the reminder is a numbered list of two points.
    QVERIFY(text->toHtml().contains(QStringLiteral("<li")));
}

void TestAboutMeDlg::screenshot()
{
    AboutMeDlg dlg;
    dlg.show();
    // Returns as soon as the window is exposed; the 60 s are only the upper limit.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
    QVERIFY(saveScreenshot(&dlg, QStringLiteral("aboutmedlg")));
}

QTEST_MAIN(TestAboutMeDlg)
#include "tst_aboutmedlg.moc"
