// The program's pictures under ":/pic/" and the fonts that stand in for the
// Windows fonts the forms name.
#include "uiresources.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QtTest>

class TestUiResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void svgIcons_data();
    void svgIcons();
    void renderedPictures_data();
    void renderedPictures();
    void loadingFramesDiffer();
    void fontSubstitutes_data();
    void fontSubstitutes();
};

void TestUiResources::initTestCase()
{
    initUiResources();
    initUiResources(); // a second call changes nothing
}

void TestUiResources::svgIcons_data()
{
    QTest::addColumn<QString>("name");
    // Every icon the windows and dialogs show, plus the spare ones.
    const char *const names[] = {"add", "back", "browser", "catalog", "close", "forward", "home", "logo",
                                 "max", "menu", "min", "reload", "stop", "task", "about", "delete",
                                 "exit", "folder", "log", "restore", "setting", "start"};
    for (const char *name : names)
        QTest::newRow(name) << QStringLiteral(":/pic/%1.svg").arg(QLatin1String(name));
}

void TestUiResources::svgIcons()
{
    QFETCH(QString, name);
    QVERIFY2(QFile::exists(name), qPrintable(name));
    const QIcon icon(name);
    // A fixed format with an alpha channel lets the loop below read every picture the same way,
    // whatever format the pixmap had.
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // An icon whose file can't be drawn gives a null image of size 0x0, so it fails here, before
    // any pixel is counted.
    QCOMPARE(image.size(), QSize(24, 24));
    // Something is drawn: not every pixel is transparent.
    int opaque = 0;
    // Faintly drawn pixels count too, as any alpha above 0 is enough. Of the 576 pixels at least
    // 11 must be drawn, so a few stray dots don't pass for an icon.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    QVERIFY2(opaque > 10, qPrintable(QStringLiteral("%1: %2 drawn pixels").arg(name).arg(opaque)));
}

void TestUiResources::renderedPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("logo") << ":/pic/logo.png" << 256;
    for (int frame = 1; frame <= 4; ++frame)
        QTest::addRow("loading%d", frame) << QStringLiteral(":/pic/loading%1.png").arg(frame) << 32;
}

void TestUiResources::renderedPictures()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QImage image;
    QVERIFY2(image.load(name, "PNG"), qPrintable(name));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // Transparent corner, drawn centre line.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    bool drawn = false;
    // Looks along the middle row, which is row 16 for a frame of 32 pixels and row 128 for the
    // logo, and stops at the first drawn pixel.
    for (int x = 0; x < size && !drawn; ++x)
        drawn = qAlpha(image.pixel(x, size / 2)) > 0;
    QVERIFY(drawn);
}

void TestUiResources::loadingFramesDiffer()
{
    QImage frames[4];
    for (int i = 0; i < 4; ++i)
        QVERIFY(frames[i].load(QStringLiteral(":/pic/loading%1.png").arg(i + 1)));
    // Compares the six pairs of the four frames by their pixels. Two equal frames would make the
    // animation seem to stand still for a step. The message adds 1 so that its numbers match the
    // file names.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            QVERIFY2(frames[i] != frames[j], qPrintable(QStringLiteral("frames %1 and %2").arg(i + 1).arg(j + 1)));
}

void TestUiResources::fontSubstitutes_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    // fonts-noto-cjk (scripts/deps) provides both.
    QTest::newRow("form font") << QStringLiteral("微软雅黑") << "Noto Sans CJK SC";
    QTest::newRow("form font, English name") << "Microsoft YaHei" << "Noto Sans CJK SC";
    QTest::newRow("log font") << QStringLiteral("宋体") << "Noto Sans Mono CJK SC";
    QTest::newRow("log font, English name") << "SimSun" << "Noto Sans Mono CJK SC";
}

void TestUiResources::fontSubstitutes()
{
    QFETCH(QString, family);
    QFETCH(QString, expected);
    // Substitutes only come into play for a family that is missing, so with the real font
    // installed the last check below would see that font instead.
    if (QFontDatabase().hasFamily(family))
        QSKIP("the font itself is installed here");
    QVERIFY2(QFontDatabase().hasFamily(expected), "scripts/deps installs fonts-noto-cjk");
    // Both sides are lower-cased, so the comparison is about the family and not about how its name
    // is capitalised.
    QCOMPARE(QFont::substitute(family).toLower(), expected.toLower());
    QFont font(family, 10);
    // QFont::family() would only repeat the name asked for; QFontInfo tells which family is really
    // used.
    QCOMPARE(QFontInfo(font).family(), expected);
}

QTEST_MAIN(TestUiResources)
#include "tst_uiresources.moc"
