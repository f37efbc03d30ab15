// Frameless mode of LessMainWindow: hit test, margins, border, mouse handling.

#include "lessmainwindow.h"

#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// The window constructor and the data tables share this size, so rows can place points relative to
// the edges: at 400 wide, w - 5 is x=395 and w - 6 is x=394.
const QSize windowSize(400, 300);
// The title area of the test windows, in window coordinates.
const QRect titleArea(100, 10, 200, 30);

// Counts the mouse presses and releases that reach it.
class PressRecorder : public QWidget
{
public:
    int presses = 0;
    int releases = 0;

protected:
    // An accepted mouse event is not passed on to the parent widget, so a press counted here ends
    // here.
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++releases;
        event->accept();
    }
};

// A LessMainWindow whose overridable parts are under the test's control: a fixed title rectangle,
// a native handler with a preset answer, and content that counts clicks. The white window and
// green content differ from each other and from the grey border, so paintedBorder() can tell the
// three apart by colour.
class TestWindow : public LessMainWindow
{
public:
    TestWindow()
    {
        recorder = new PressRecorder;
        // Without this a child widget leaves its background unpainted, and the green would not
        // show in the grabbed image.
        recorder->setAutoFillBackground(true);
        QPalette contentPalette = recorder->palette();
        contentPalette.setColor(QPalette::Window, Qt::green);
        recorder->setPalette(contentPalette);
        // The window takes ownership here, so the raw pointer in recorder needs no delete.
        setCentralWidget(recorder);

        QPalette windowPalette = palette();
        windowPalette.setColor(QPalette::Window, Qt::white);
        setPalette(windowPalette);
        resize(windowSize);
    }

    using LessMainWindow::nativeEvent;

    PressRecorder *recorder = nullptr;
    // What nativeFramelessEvent() returns; a test sets it before calling nativeEvent().
    bool nativeResult = false;
    int nativeCalls = 0;

protected:
    // The rectangle covers x=100 to 299 and y=10 to 39, so (150, 20) is on the title and the
    // window's middle, (200, 150), is not.
    bool isTitleBarArea(const QPoint &pos) const override { return titleArea.contains(pos); }
    // Writes 42 whatever it returns, so the result shows that the handler ran even when it reports
    // the message as not handled.
    bool nativeFramelessEvent(void *, long *result) override
    {
        ++nativeCalls;
        *result = 42;
        return nativeResult;
    }
};

// Keeps the default native handler.
class DefaultHandlerWindow : public LessMainWindow
{
public:
    using LessMainWindow::nativeEvent;
};

// The window comes back hidden, which lets a test change it, the frame pen for instance, before it
// is first shown.
std::unique_ptr<TestWindow> makeWindow(bool frameless)
{
    auto window = std::make_unique<TestWindow>();
    if (frameless)
        window->enableFrameless();
    return window;
}

// Grabbing and mouse tests need the window on screen first. The minute is only an upper limit. A
// timeout comes back as false for the caller's QVERIFY, because a QVERIFY in here would leave only
// this function and not the test.
bool showWindow(TestWindow *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window, 60000);
}

QMargins uniform(int m)
{
    return QMargins(m, m, m, m);
}

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. Each test builds its own
// windows, so nothing carries over from one row or slot to the next.
class TestLessMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void hitTest_data();
    void hitTest();
    void startsFramed();
    void enableFrameless();
    void enableFramelessTwiceChangesNothing();
    void margins_data();
    void margins();
    void paintedBorder_data();
    void paintedBorder();
    void mousePressInBands_data();
    void mousePressInBands();
    void maximisedWindowHasNoBands();
    void resizeCursor_data();
    void resizeCursor();
    void doubleClickOnTitle_data();
    void doubleClickOnTitle();
    void nativeEvent_data();
    void nativeEvent();
};

void TestLessMainWindow::hitTest_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("band");
    QTest::addColumn<bool>("onTitleBar");
    QTest::addColumn<int>("expected");

    const QSize s(800, 600);
    // Expected values are the native hit-test codes.
    QTest::newRow("5,5 top-left") << QPoint(5, 5) << s << 6 << false << 13;
    // In a corner both coordinates lie in a band and the diagonal code wins over the plain left or
    // top one.
    QTest::newRow("origin top-left") << QPoint(0, 0) << s << 6 << false << 13;
    QTest::newRow("6,6 no band") << QPoint(6, 6) << s << 6 << false << 0;
    QTest::newRow("left") << QPoint(5, 300) << s << 6 << false << 10;
    // The bands are not symmetric: with a band of 6 the left one takes six columns, x=0 to 5,
    // while the right one takes five, x=795 to 799. The next row pins x=794 as the first column
    // outside it.
    QTest::newRow("x=W-5 right") << QPoint(795, 300) << s << 6 << false << 11;
    QTest::newRow("x=W-6 no band") << QPoint(794, 300) << s << 6 << false << 0;
    QTest::newRow("top") << QPoint(400, 5) << s << 6 << false << 12;
    QTest::newRow("y=H-5 bottom") << QPoint(400, 595) << s << 6 << false << 15;
    QTest::newRow("y=H-6 no band") << QPoint(400, 594) << s << 6 << false << 0;
    QTest::newRow("top-right") << QPoint(795, 5) << s << 6 << false << 14;
    QTest::newRow("bottom-left") << QPoint(5, 595) << s << 6 << false << 16;
    QTest::newRow("bottom-right") << QPoint(795, 595) << s << 6 << false << 17;
    QTest::newRow("last pixel bottom-right") << QPoint(799, 599) << s << 6 << false << 17;
    QTest::newRow("title area caption") << QPoint(400, 20) << s << 6 << true << 2;
    // The bands are tested before the title, so a window can still be resized at its top edge
    // where the title area reaches that far.
    QTest::newRow("band wins over title") << QPoint(400, 3) << s << 6 << true << 12;
    QTest::newRow("corner wins over title") << QPoint(2, 2) << s << 6 << true << 13;
    QTest::newRow("elsewhere not handled") << QPoint(400, 300) << s << 6 << false << 0;
    QTest::newRow("wider band") << QPoint(9, 300) << s << 10 << false << 10;
    // With a band of 0 not even the outermost pixel counts as an edge. The title check does not
    // depend on the band, as the next row shows.
    QTest::newRow("no band") << QPoint(0, 0) << s << 0 << false << 0;
    QTest::newRow("no band, title") << QPoint(0, 0) << s << 0 << true << 2;
    // In a window of 8 pixels the bands overlap: left takes x=0 to 5 and right starts at 8 - 5 =
    // 3, and likewise for top and bottom. The point (3, 3) is in all four, so the result shows
    // which side is tested first.
    QTest::newRow("tiny window: left and top first") << QPoint(3, 3) << QSize(8, 8) << 6 << false << 13;
    // Here y=7 is beyond the top band and only in the bottom one, while x=3 is in both left and
    // right; left wins, which gives 16 and not 17.
    QTest::newRow("tiny window: left and bottom before right") << QPoint(3, 7) << QSize(8, 8) << 6 << false << 16;
}

void TestLessMainWindow::hitTest()
{
    QFETCH(QPoint, pos);
    QFETCH(QSize, size);
    QFETCH(int, band);
    QFETCH(bool, onTitleBar);
    QFETCH(int, expected);
    // hitTest() is static and works on plain numbers, so no window is needed. The cast matches the
    // int column, as QCOMPARE wants both sides of one type.
    QCOMPARE(int(LessMainWindow::hitTest(pos, size, band, onTitleBar)), expected);
}

void TestLessMainWindow::startsFramed()
{
    LessMainWindow window;
    QCOMPARE(window.frameless(), 0);
    QCOMPARE(window.hitBand(), 6);
    QCOMPARE(window.borderWidth(), 1);
    QCOMPARE(window.framePen().color(), QColor(0x80, 0x80, 0x80));
    QCOMPARE(window.framePen().width(), 1);
    QCOMPARE(window.contentsMargins(), uniform(1));
    QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
}

void TestLessMainWindow::enableFrameless()
{
    LessMainWindow window;
    // Wider than the default, so that the width of 1 expected below proves that enabling resets
    // it.
    window.setFramePen(QPen(Qt::darkGray, 3));
    window.enableFrameless();

    QCOMPARE(window.frameless(), 1);
    QCOMPARE(window.borderWidth(), 2);
    QCOMPARE(window.framePen().width(), 1);
    QCOMPARE(window.contentsMargins(), uniform(2));
    const Qt::WindowFlags wanted = Qt::Window | Qt::FramelessWindowHint
                                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    // Masked with the wanted flags, so other flags that Qt adds do not matter.
    QCOMPARE(window.windowFlags() & wanted, wanted);
    QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
    // The native window must exist after enabling, although the widget has not been shown.
    QVERIFY(window.windowHandle());
    QVERIFY(!window.isVisible());
}

void TestLessMainWindow::enableFramelessTwiceChangesNothing()
{
    LessMainWindow window;
    window.enableFrameless();
    // Compared again at the end: an unchanged id means that the same native window is still in
    // use.
    const WId id = window.winId();

    // Changes made after the first call must survive the second.
    window.setContentsMargins(uniform(7));
    window.setFramePen(QPen(Qt::red, 3));
    window.setWindowFlags(window.windowFlags() | Qt::WindowStaysOnTopHint);
    // Taken after the change, so the comparison below fails if the second call drops the added
    // flag.
    const Qt::WindowFlags flags = window.windowFlags();
    window.enableFrameless();

    QCOMPARE(window.frameless(), 1);
    // Stays at the value from the first call; neither the margins of 7 nor the pen width of 3
    // feeds into it.
    QCOMPARE(window.borderWidth(), 2);
    QCOMPARE(window.contentsMargins(), uniform(7));
    QCOMPARE(window.framePen().width(), 3);
    QCOMPARE(window.framePen().color(), QColor(Qt::red));
    QCOMPARE(window.windowFlags(), flags);
    QCOMPARE(window.winId(), id);
}

void TestLessMainWindow::margins_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<int>("normalMargin");
    QTest::addColumn<int>("maximisedMargin");

    QTest::newRow("framed") << false << 1 << 1;
    // Only the frameless window gives up its margin when maximised, letting the content reach the
    // screen edges; going back to normal must restore the 2.
    QTest::newRow("frameless") << true << 2 << 0;
}

void TestLessMainWindow::margins()
{
    QFETCH(bool, frameless);
    QFETCH(int, normalMargin);
    QFETCH(int, maximisedMargin);

    auto window = makeWindow(frameless);
    QVERIFY(showWindow(window.get()));
    QCOMPARE(window->contentsMargins(), uniform(normalMargin));
    // The layout may place the content a little after the window is exposed, so this comparison is
    // retried.
    QTRY_COMPARE(window->centralWidget()->geometry().topLeft(),
                 QPoint(normalMargin, normalMargin));

    window->showMaximized();
    QVERIFY(window->isMaximized());
    // Not retried: the margins must already be switched when showMaximized() returns.
    QCOMPARE(window->contentsMargins(), uniform(maximisedMargin));

    window->showNormal();
    QVERIFY(!window->isMaximized());
    QCOMPARE(window->contentsMargins(), uniform(normalMargin));
    QTRY_COMPARE(window->centralWidget()->geometry().topLeft(),
                 QPoint(normalMargin, normalMargin));
}

void TestLessMainWindow::paintedBorder_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<int>("penWidth");
    // Pixels on the outermost rows and columns, each either on the border
    // or not: top middle, left middle, right middle, bottom middle and the
    // four corners.
    QTest::addColumn<QVector<bool>>("onBorder");

    QTest::newRow("frameless: all round")
        << true << 1 << QVector<bool>{true, true, true, true, true, true, true, true};
    // The two top corners are true because they belong to the top line.
    QTest::newRow("framed: top line only")
        << false << 1 << QVector<bool>{true, false, false, false, true, true, false, false};
    // QPainter draws a pen of width 0 as a line one pixel wide, so the window has to skip the
    // drawing itself for this row to pass.
    QTest::newRow("frameless, no pen width: nothing")
        << true << 0 << QVector<bool>{false, false, false, false, false, false, false, false};
}

void TestLessMainWindow::paintedBorder()
{
    QFETCH(bool, frameless);
    QFETCH(int, penWidth);
    QFETCH(QVector<bool>, onBorder);

    auto window = makeWindow(frameless);
    // Only the width is changed, which keeps the grey that the pixels are compared with. This has
    // to follow enableFrameless(), which sets the width back to 1.
    QPen pen = window->framePen();
    pen.setWidth(penWidth);
    window->setFramePen(pen);
    QVERIFY(showWindow(window.get()));

    const QImage image = window->grab().toImage();
    const int w = window->width();
    const int h = window->height();
    // Equal sizes mean one image pixel per window pixel; on a scaled display the window
    // coordinates below would hit the wrong pixels.
    QCOMPARE(image.size(), QSize(w, h));

    // The order must match the onBorder column. Rows and columns count from 0, so the last ones
    // are h - 1 and w - 1.
    const QPoint points[8] = {{w / 2, 0},     {0, h / 2},     {w - 1, h / 2}, {w / 2, h - 1},
                              {0, 0},         {w - 1, 0},     {0, h - 1},     {w - 1, h - 1}};
    const QColor border(0x80, 0x80, 0x80);
    for (int i = 0; i < 8; ++i) {
        const QColor c = image.pixelColor(points[i]);
        QVERIFY2((c == border) == onBorder.at(i),
                 qPrintable(QStringLiteral("pixel %1,%2 is %3")
                                .arg(points[i].x()).arg(points[i].y()).arg(c.name())));
    }
    // Inside the border lies the margin, then the content.
    QCOMPARE(image.pixelColor(window->borderWidth() - 1, h / 2), QColor(Qt::white));
    // Frameless, with a border width of 2, x=1 is still margin and x=2 is the first content
    // column; framed, with a width of 1, these are x=0 and x=1.
    QCOMPARE(image.pixelColor(window->borderWidth(), h / 2), QColor(Qt::green));
    QCOMPARE(image.pixelColor(w / 2, h / 2), QColor(Qt::green));
}

void TestLessMainWindow::mousePressInBands_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("reachesContent");

    const int w = windowSize.width();
    const int h = windowSize.height();
    // The frameless margin is only 2 pixels while the band is 6, so x=3 lies over the recorder.
    // The row shows that the window keeps such a press from its content.
    QTest::newRow("frameless, left band") << true << QPoint(3, h / 2) << false;
    QTest::newRow("frameless, top-left corner") << true << QPoint(3, 3) << false;
    QTest::newRow("frameless, x=W-5") << true << QPoint(w - 5, h / 2) << false;
    QTest::newRow("frameless, x=W-6") << true << QPoint(w - 6, h / 2) << true;
    QTest::newRow("frameless, bottom band") << true << QPoint(w / 2, h - 4) << false;
    QTest::newRow("frameless, title area") << true << QPoint(150, 20) << false;
    QTest::newRow("frameless, middle") << true << QPoint(w / 2, h / 2) << true;
    // The framed rows repeat positions from above and expect the opposite: a framed window leaves
    // bands and title area to the content.
    QTest::newRow("framed, left band") << false << QPoint(3, h / 2) << true;
    QTest::newRow("framed, x=W-5") << false << QPoint(w - 5, h / 2) << true;
    QTest::newRow("framed, bottom band") << false << QPoint(w / 2, h - 4) << true;
    QTest::newRow("framed, title area") << false << QPoint(150, 20) << true;
}

void TestLessMainWindow::mousePressInBands()
{
    QFETCH(bool, frameless);
    QFETCH(QPoint, pos);
    QFETCH(bool, reachesContent);

    auto window = makeWindow(frameless);
    QVERIFY(showWindow(window.get()));
    // The positions in the table are worked out for this size and would miss the bands if the
    // window manager had changed it.
    QCOMPARE(window->size(), windowSize);

    // Sent to the QWindow and not to a widget, so that Qt's normal dispatch chooses the receiver,
    // as with real input.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
    QCOMPARE(window->recorder->presses, reachesContent ? 1 : 0);
    QCOMPARE(window->recorder->releases, reachesContent ? 1 : 0);

    // Whatever happened, the window goes on handing clicks in the middle
    // to its content.
    const QPoint middle(windowSize.width() / 2, windowSize.height() / 2);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, middle);
    // The counts add up over both clicks: 2 if the first one reached the content, otherwise 1.
    QCOMPARE(window->recorder->presses, reachesContent ? 2 : 1);
    QCOMPARE(window->recorder->releases, reachesContent ? 2 : 1);
}

void TestLessMainWindow::maximisedWindowHasNoBands()
{
    auto window = makeWindow(true);
    window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 60000));
    QVERIFY(window->isMaximized());

    // In a normal window this point is the top-left corner. Maximised, the bands are gone but the
    // title area still counts, as the next check shows.
    QCOMPARE(window->hitAreaAt(QPoint(3, 3)), LessMainWindow::HitNone);
    QCOMPARE(window->hitAreaAt(QPoint(150, 20)), LessMainWindow::HitCaption);
    // Within 6 pixels of the left edge and outside the title area, so the press must now reach the
    // content.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 100));
    QCOMPARE(window->recorder->presses, 1);
}

void TestLessMainWindow::resizeCursor_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("shape");

    const int w = windowSize.width();
    const int h = windowSize.height();
    QTest::newRow("left") << true << QPoint(3, h / 2) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << true << QPoint(w - 3, h / 2) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << true << QPoint(w / 2, 3) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << true << QPoint(w / 2, h - 3) << int(Qt::SizeVerCursor);
    QTest::newRow("top-left") << true << QPoint(3, 3) << int(Qt::SizeFDiagCursor);
    // Opposite corners share a shape, since resizing from either moves along the same diagonal.
    QTest::newRow("bottom-right") << true << QPoint(w - 3, h - 3) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << true << QPoint(w - 3, 3) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << true << QPoint(3, h - 3) << int(Qt::SizeBDiagCursor);
    QTest::newRow("title area") << true << QPoint(150, 20) << int(Qt::ArrowCursor);
    QTest::newRow("middle") << true << QPoint(w / 2, h / 2) << int(Qt::ArrowCursor);
    QTest::newRow("framed, left") << false << QPoint(3, h / 2) << int(Qt::ArrowCursor);
}

void TestLessMainWindow::resizeCursor()
{
    QFETCH(bool, frameless);
    QFETCH(QPoint, pos);
    QFETCH(int, shape);

    auto window = makeWindow(frameless);
    QVERIFY(showWindow(window.get()));
    const QPoint middle(windowSize.width() / 2, windowSize.height() / 2);

    // Starting in the middle makes the next move a real change of area, wherever the pointer was
    // before.
    QTest::mouseMove(window->windowHandle(), middle);
    QTest::mouseMove(window->windowHandle(), pos);
    QCOMPARE(int(window->cursor().shape()), shape);

    // Leaving the band gives the cursor back.
    QTest::mouseMove(window->windowHandle(), middle);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
}

void TestLessMainWindow::doubleClickOnTitle_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("toggles");

    QTest::newRow("frameless, title area") << true << QPoint(150, 20) << true;
    QTest::newRow("frameless, middle") << true << QPoint(200, 150) << false;
    QTest::newRow("framed, title area") << false << QPoint(150, 20) << false;
}

void TestLessMainWindow::doubleClickOnTitle()
{
    QFETCH(bool, frameless);
    QFETCH(QPoint, pos);
    QFETCH(bool, toggles);

    auto window = makeWindow(frameless);
    QVERIFY(showWindow(window.get()));

    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
    QCOMPARE(window->isMaximized(), toggles);
    // The other rows end here: their clicks belong to the content, so the press count of 0 below
    // would not hold for them.
    if (!toggles)
        return;
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
    QVERIFY(!window->isMaximized());
    // QWidget's default double-click handler calls mousePressEvent(), so a double click that
    // leaked through would be counted too.
    QCOMPARE(window->recorder->presses, 0);
}

void TestLessMainWindow::nativeEvent_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<bool>("handlerResult");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("handlerCalls");

    // The handler would answer true, but a framed window must not ask it at all.
    QTest::newRow("framed") << false << true << false << 0;
    QTest::newRow("frameless, handled") << true << true << true << 1;
    QTest::newRow("frameless, not handled") << true << false << false << 1;
}

void TestLessMainWindow::nativeEvent()
{
    QFETCH(bool, frameless);
    QFETCH(bool, handlerResult);
    QFETCH(bool, expected);
    QFETCH(int, handlerCalls);

    // The window stays hidden and the test runs no event loop, so the one direct call below
    // accounts for the handler count.
    auto window = makeWindow(frameless);
    window->nativeResult = handlerResult;
    long result = 0;
    int message = 0;
    QCOMPARE(window->nativeEvent("xcb_generic_event_t", &message, &result), expected);
    QCOMPARE(window->nativeCalls, handlerCalls);
    // The handler's result is passed on even when it returns false, so this depends on whether it
    // was called and not on its answer.
    QCOMPARE(result, handlerCalls ? 42L : 0L);

    // The default handler leaves every message alone.
    DefaultHandlerWindow plain;
    plain.enableFrameless();
    result = 0;
    QVERIFY(!plain.nativeEvent("xcb_generic_event_t", &message, &result));
}

// Provides main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_MAIN(TestLessMainWindow)
#include "tst_lessmainwindow.moc"
