// The frameless main window under a real window manager: moved by its tab
// bar, resized from its edges and corners, maximised and restored by a double
// click on the tab bar, all with real pointer input that the window manager
// sees.
//
// The test runs an X server and openbox of its own (the shared test display
// has no window manager) and drives the X pointer through XTEST. Every
// outcome is a window geometry the X server reports, waited for.

#include "lessmainwindow.h"
#include "wmdisplay.h"
#include "xtestpointer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Every outcome is waited for; the deadline only ends a test that failed.
const int timeoutMs = 30000;
const QSize screenSize(1280, 800);
// Where each test window starts, on the screen.
const QRect startGeometry(200, 150, 560, 400);
// How far the pointer must travel before a press on the title area becomes
// a move (set for the test, whatever the desktop's settings).
const int dragDistance = 10;
// The step that turns a press on the title into a move.
const QPoint moveStep(12, 9);
// Two clicks this close in time make a double click. Generous, since the
// second click waits until the window has the first and a busy machine may
// be slow to deliver it; clicks that do not belong together never pair up,
// as the pointer moves in between.
const int doubleClickMs = 5000;

// The presses, releases and double clicks that reach a widget or window.
class MouseLog : public QObject
{
public:
    int presses = 0;
    int releases = 0;
    int doubleClicks = 0;

    explicit MouseLog(QObject *watched) { watched->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        else if (event->type() == QEvent::MouseButtonDblClick)
            ++doubleClicks;
        return false;
    }
};

// A page: takes the mouse presses it gets, as the program's web views do.
class Page : public QWidget
{
public:
    Page()
    {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
        setPalette(pal);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
};

// A frameless main window built as the program's is: tabs of pages, and
// beside the tabs a bar of buttons with a title label between them; the
// title label is the window's title area.
class TestWindow : public LessMainWindow
{
public:
    TestWindow()
    {
        tabs = new QTabWidget;
        page = new Page;
        tabs->addTab(page, QStringLiteral("First page"));
        tabs->addTab(new Page, QStringLiteral("Second page"));

        bar = new QWidget;
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(2);
        auto *newTab = new QToolButton;
        newTab->setText(QStringLiteral("+"));
        label = new QLabel;
        label->setMinimumWidth(100);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button = new QToolButton;
        button->setText(QStringLiteral("Menu"));
        row->addWidget(newTab);
        row->addWidget(label);
        row->addWidget(button);
        tabs->setCornerWidget(bar, Qt::TopRightCorner);

        setCentralWidget(tabs);
        setWindowTitle(QStringLiteral("Melodrop"));
    }

    QTabWidget *tabs = nullptr;
    Page *page = nullptr;
    QWidget *bar = nullptr;
    QLabel *label = nullptr;
    QToolButton *button = nullptr;

protected:
    // As the program's main window has it: the title label, and nothing
    // that lies on the bar above it.
    bool isTitleBarArea(const QPoint &pos) const override
    {
        const QPoint inBar = bar->mapFrom(this, pos);
        return bar->rect().contains(inBar) && bar->childAt(inBar) == label;
    }
};

// Where a drag or a click starts.
enum class Grip {
    Title, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Page, BarButton
};

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// The screen position of a grip; a band grip lies two pixels into the
// window's six-pixel resize band.
QPoint gripPoint(const TestWindow &window, Grip grip)
{
    const QRect r = window.geometry();
    switch (grip) {
    case Grip::Title:
        return centreOf(window.label);
    case Grip::Left:
        return QPoint(r.left() + 2, r.center().y());
    case Grip::Right:
        return QPoint(r.right() - 2, r.center().y());
    case Grip::Top:
        return QPoint(r.center().x(), r.top() + 2);
    case Grip::Bottom:
        return QPoint(r.center().x(), r.bottom() - 2);
    case Grip::TopLeft:
        return r.topLeft() + QPoint(2, 2);
    case Grip::TopRight:
        return r.topRight() + QPoint(-2, 2);
    case Grip::BottomLeft:
        return r.bottomLeft() + QPoint(2, -2);
    case Grip::BottomRight:
        return r.bottomRight() + QPoint(-2, -2);
    case Grip::Page:
        return centreOf(window.page);
    case Grip::BarButton:
        return centreOf(window.button);
    }
    return QPoint();
}

} // namespace

Q_DECLARE_METATYPE(Grip)

class TestFramelessWm : public QObject
{
    Q_OBJECT

public:
    explicit TestFramelessWm(const WmDisplay *display)
        : m_display(display)
    {
    }

private slots:
    void initTestCase();
    void cleanup();
    void dragHandedToWindowManager_data();
    void dragHandedToWindowManager();
    void dragKeptByWidgets_data();
    void dragKeptByWidgets();
    void doubleClickOnTitle_data();
    void doubleClickOnTitle();
    void doubleClickOnPage();

private:
    // Shows a frameless window (m_window) at startGeometry and waits until
    // the window manager has it there and Qt knows it.
    void showWindow();
    // Where the server has the window now.
    QRect serverGeometry() const { return m_display->windowGeometry(m_window->winId()); }
    void doubleClick(const QPoint &global);
    // Drags the window by grip, by delta in all, with the window manager
    // taking the drag over; waits until the window has the expected
    // geometry, then releases.
    void wmDrag(Grip grip, const QPoint &delta, const QRect &expected);

    const WmDisplay *m_display;
    std::unique_ptr<XTestPointer> m_pointer;
    std::unique_ptr<TestWindow> m_window;
};

void TestFramelessWm::initTestCase()
{
    m_pointer = std::make_unique<XTestPointer>(m_display->name());
    QString error;
    QVERIFY2(m_pointer->isValid(&error), qPrintable(error));
    QCOMPARE(m_display->workArea(), QRect(QPoint(0, 0), screenSize));
}

void TestFramelessWm::cleanup()
{
    // A failed check may leave the button down, and the window manager
    // in the middle of a drag.
    if (m_pointer && m_pointer->isPressed())
        m_pointer->release();
    m_window.reset();
}

void TestFramelessWm::showWindow()
{
    m_window = std::make_unique<TestWindow>();
    TestWindow *window = m_window.get();
    // In the program's order: the geometry first, then the frameless
    // native window, then show.
    window->setGeometry(startGeometry);
    window->enableFrameless();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window, timeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(), startGeometry, timeoutMs);
    // Qt learns where the window manager put the window from events that
    // may come after the window is active.
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), startGeometry, timeoutMs);
    // No frame of the window manager's around it.
    QCOMPARE(m_display->frameGeometry(window->winId()), startGeometry);
    m_pointer->watchGrabs(window->winId());
}

void TestFramelessWm::doubleClick(const QPoint &global)
{
    // Seen first, before the window's own handling of its mouse events.
    MouseLog log(m_window->windowHandle());
    m_pointer->moveTo(global);
    // The second click waits until the window has the first, as a user's
    // would come: openbox holds each press on a window until it has
    // looked at it (its click-to-focus binding), and a press that came
    // straight after the last one was seen to get lost.
    m_pointer->press();
    m_pointer->release();
    QTRY_COMPARE_WITH_TIMEOUT(log.releases, 1, timeoutMs);
    m_pointer->press();
    m_pointer->release();
    QTRY_COMPARE_WITH_TIMEOUT(log.releases, 2, timeoutMs);
    QCOMPARE(log.presses, 2);
    QCOMPARE(log.doubleClicks, 1);
}

void TestFramelessWm::wmDrag(Grip grip, const QPoint &delta, const QRect &expected)
{
    const QPoint start = gripPoint(*m_window, grip);
    m_pointer->moveTo(start);
    m_pointer->press();
    // A press on an edge hands the drag over at once; one on the title
    // once the pointer has moved on by the drag distance.
    if (grip == Grip::Title)
        m_pointer->moveTo(start + moveStep);
    // The window manager holds the pointer from now on; only motion it
    // sees counts, so the rest of the drag waits for it. Until then the
    // pointer stays on the window, which sees the grab take the pointer.
    QTRY_COMPARE_WITH_TIMEOUT(m_pointer->grabsTaken(), 1, timeoutMs);
    m_pointer->moveTo(start + delta);
    QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(), expected, timeoutMs);
    m_pointer->release();
    // The window followed the pointer, which is on it still.
    QTRY_COMPARE_WITH_TIMEOUT(m_pointer->grabsReleased(), 1, timeoutMs);
    QCOMPARE(serverGeometry(), expected);
}

void TestFramelessWm::dragHandedToWindowManager_data()
{
    QTest::addColumn<Grip>("grip");
    // How far the pointer travels in all.
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");

    const QRect s = startGeometry;
    // A move starts once the pointer has left the press behind by the drag
    // distance, that is at the first step; from there the window follows
    // the pointer.
    QTest::newRow("title: moves") << Grip::Title << QPoint(92, 69)
                                  << s.translated(QPoint(92, 69) - moveStep);
    QTest::newRow("title: moves up and left") << Grip::Title << QPoint(-88, -111)
                                              << s.translated(QPoint(-88, -111) - moveStep);
    // A resize starts at the press: the edge follows the whole way.
    QTest::newRow("left edge") << Grip::Left << QPoint(-40, 30) << s.adjusted(-40, 0, 0, 0);
    QTest::newRow("right edge") << Grip::Right << QPoint(60, 25) << s.adjusted(0, 0, 60, 0);
    QTest::newRow("top edge") << Grip::Top << QPoint(20, 35) << s.adjusted(0, 35, 0, 0);
    QTest::newRow("bottom edge") << Grip::Bottom << QPoint(-20, 40) << s.adjusted(0, 0, 0, 40);
    QTest::newRow("top-left corner") << Grip::TopLeft << QPoint(-30, -20)
                                     << s.adjusted(-30, -20, 0, 0);
    QTest::newRow("top-right corner") << Grip::TopRight << QPoint(45, 30)
                                      << s.adjusted(0, 30, 45, 0);
    QTest::newRow("bottom-left corner") << Grip::BottomLeft << QPoint(50, -60)
                                        << s.adjusted(50, 0, 0, -60);
    QTest::newRow("bottom-right corner") << Grip::BottomRight << QPoint(50, 35)
                                         << s.adjusted(0, 0, 50, 35);
}

void TestFramelessWm::dragHandedToWindowManager()
{
    QFETCH(Grip, grip);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);

    showWindow();
    if (QTest::currentTestFailed())
        return;
    TestWindow *window = m_window.get();
    MouseLog pageLog(window->page);

    wmDrag(grip, delta, expected);
    if (QTest::currentTestFailed())
        return;
    // Qt follows the window manager, and the content fills the new size
    // inside the border.
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), expected, timeoutMs);
    const int border = window->borderWidth();
    QTRY_COMPARE_WITH_TIMEOUT(window->centralWidget()->geometry(),
                              QRect(QPoint(0, 0), expected.size()).marginsRemoved(
                                  QMargins(border, border, border, border)),
                              timeoutMs);
    QCOMPARE(pageLog.presses, 0);

    // The window goes on handing clicks on its page to the page.
    m_pointer->moveTo(centreOf(window->page));
    m_pointer->press();
    m_pointer->release();
    QTRY_COMPARE_WITH_TIMEOUT(pageLog.releases, 1, timeoutMs);
    QCOMPARE(pageLog.presses, 1);
    QCOMPARE(serverGeometry(), expected);
}

void TestFramelessWm::dragKeptByWidgets_data()
{
    QTest::addColumn<Grip>("grip");
    QTest::addColumn<QPoint>("delta");

    QTest::newRow("page") << Grip::Page << QPoint(60, 40);
    QTest::newRow("button on the tab bar") << Grip::BarButton << QPoint(-80, 30);
}

void TestFramelessWm::dragKeptByWidgets()
{
    QFETCH(Grip, grip);
    QFETCH(QPoint, delta);

    showWindow();
    if (QTest::currentTestFailed())
        return;
    TestWindow *window = m_window.get();
    QWidget *target = grip == Grip::Page ? static_cast<QWidget *>(window->page) : window->button;
    MouseLog log(target);

    const QPoint start = gripPoint(*window, grip);
    m_pointer->moveTo(start);
    m_pointer->press();
    m_pointer->moveTo(start + moveStep);
    m_pointer->moveTo(start + delta);
    m_pointer->release();
    // The widget had the press and the release: no move was started in
    // between.
    QTRY_COMPARE_WITH_TIMEOUT(log.releases, 1, timeoutMs);
    QCOMPARE(log.presses, 1);
    QCOMPARE(m_pointer->grabsTaken(), 0);
    QCOMPARE(serverGeometry(), startGeometry);
    QCOMPARE(window->geometry(), startGeometry);
}

void TestFramelessWm::doubleClickOnTitle_data()
{
    // Whether the window was moved by its title before: the drag's press
    // went to the window manager, not the window.
    QTest::addColumn<bool>("movedFirst");

    QTest::newRow("fresh window") << false;
    QTest::newRow("after a move") << true;
}

void TestFramelessWm::doubleClickOnTitle()
{
    QFETCH(bool, movedFirst);

    showWindow();
    if (QTest::currentTestFailed())
        return;
    TestWindow *window = m_window.get();
    MouseLog pageLog(window->page);
    QRect normal = startGeometry;
    if (movedFirst) {
        const QPoint delta(150, 100);
        normal.translate(delta - moveStep);
        wmDrag(Grip::Title, delta, normal);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), normal, timeoutMs);
    }

    doubleClick(gripPoint(*window, Grip::Title));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(), m_display->workArea(), timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), m_display->workArea(), timeoutMs);
    // Maximised, the content reaches the screen's edges.
    QTRY_COMPARE_WITH_TIMEOUT(window->centralWidget()->geometry(),
                              QRect(QPoint(0, 0), m_display->workArea().size()), timeoutMs);

    // The title has moved with the window.
    doubleClick(gripPoint(*window, Grip::Title));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(), normal, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isMaximized(), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), normal, timeoutMs);
    // Restored, the border is back round the content.
    const int border = window->borderWidth();
    QTRY_COMPARE_WITH_TIMEOUT(window->centralWidget()->geometry(),
                              QRect(QPoint(0, 0), normal.size()).marginsRemoved(
                                  QMargins(border, border, border, border)),
                              timeoutMs);
    QCOMPARE(pageLog.presses, 0);
}

void TestFramelessWm::doubleClickOnPage()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    TestWindow *window = m_window.get();
    MouseLog pageLog(window->page);

    doubleClick(gripPoint(*window, Grip::Page));
    if (QTest::currentTestFailed())
        return;
    // The page had the clicks as a widget gets a double click: press,
    // release, double click, release.
    QCOMPARE(pageLog.presses, 1);
    QCOMPARE(pageLog.releases, 2);
    QCOMPARE(pageLog.doubleClicks, 1);
    QVERIFY(!window->isMaximized());
    QCOMPARE(serverGeometry(), startGeometry);
}

// Runs on a display of its own with a window manager; Qt is pointed at it
// before the application object exists.
int main(int argc, char **argv)
{
    WmDisplay display;
    QString error;
    if (!display.start(screenSize, &error)) {
        std::fprintf(stderr, "FAIL!  : the window manager test cannot run: %s\n",
                     qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setStartDragDistance(dragDistance);
    QApplication::setDoubleClickInterval(doubleClickMs);
    TestFramelessWm test(&display);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_framelesswm.moc"
