// The task list beside the main window under a real window manager: a
// window of the main window's (the window manager keeps it above the main
// window), brought forward and made active when a task is added with
// "点击下载后显示本窗口" on and by "查看任务列表", hidden by "查看任务列表"
// only when it is in front already; maximised, its columns use the width.
//
// The test runs an X server and openbox of its own (tests/frameless/
// wmdisplay.h), clicks with the real X pointer (XTEST), and reads what the
// window manager reports: the active window and the stacking order.

#include "appconst.h"
#include "browserruntime.h"
#include "cfg.h"
#include "fixturesite.h"
#include "mainwnd.h"
#include "screenshot.h"
#include "taskdlg.h"
#include "taskitemdelegate.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "uitestsetup.h"
#include "webtabwidget.h"
#include "webwnd.h"
#include "wmdisplay.h"
#include "xtestpointer.h"

#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Every outcome is waited for; the deadline only ends a test that failed.
const int timeoutMs = 60000;
const QSize screenSize(1600, 1000);

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

class TestTaskListWm : public QObject
{
    Q_OBJECT

public:
    explicit TestTaskListWm(const WmDisplay *display)
        : m_display(display)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void taskListComesForward_data();
    void taskListComesForward();

private:
    // Clicks the widget's centre with the X pointer and waits until the
    // widget has had the click.
    void click(QWidget *widget);
    // Whether the window manager stacks upper above lower.
    bool stackedAbove(const QWidget *upper, const QWidget *lower) const;
    bool isActive(const QWidget *window) const { return m_display->activeWindow() == window->winId(); }
    // The address cells of the rows in sight that the delegate shortens.
    QStringList cutAddresses(const TaskTreeWidget *tree) const;

    const WmDisplay *m_display;
    FixtureSite m_site;
    QTemporaryDir m_store;
    QTemporaryDir m_saveDir;
    std::unique_ptr<XTestPointer> m_pointer;
    std::unique_ptr<MainWnd> m_window;
};

void TestTaskListWm::initTestCase()
{
    m_pointer = std::make_unique<XTestPointer>(m_display->name());
    QString error;
    QVERIFY2(m_pointer->isValid(&error), qPrintable(error));
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(prepareUiTest(m_store));
    QVERIFY(m_saveDir.isValid());
    CfgMain &settings = Cfg::instance()->main;
    settings.SiteHost = m_site.host();
    settings.SavePath = m_saveDir.path();
    settings.ShowDownTask = 1;
    settings.ShowDownTips = 0;
    settings.AddDuplicateTask = 1;
}

void TestTaskListWm::init()
{
    // Each case opens its windows where the program does the first time.
    QSettings(QLatin1String(AppConst::OrganizationName), QLatin1String(AppConst::ApplicationName)).clear();
}

void TestTaskListWm::cleanup()
{
    if (m_pointer && m_pointer->isPressed())
        m_pointer->release();
    if (m_window)
        m_window->close(); // ends the task list too
    m_window.reset();
    QFile::remove(TaskDlg::defaultCachePath());
}

void TestTaskListWm::click(QWidget *widget)
{
    struct ReleaseLog : QObject {
        int releases = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                ++releases;
            return false;
        }
    } log;
    widget->installEventFilter(&log);
    m_pointer->moveTo(centreOf(widget));
    m_pointer->press();
    m_pointer->release();
    QTRY_COMPARE_WITH_TIMEOUT(log.releases, 1, timeoutMs);
}

bool TestTaskListWm::stackedAbove(const QWidget *upper, const QWidget *lower) const
{
    const QList<unsigned long> order = m_display->stackingOrder();
    const int up = order.indexOf(upper->winId());
    const int low = order.indexOf(lower->winId());
    return up >= 0 && low >= 0 && up > low;
}

QStringList TestTaskListWm::cutAddresses(const TaskTreeWidget *tree) const
{
    QStringList cut;
    auto *delegate = qobject_cast<TaskItemDelegate *>(tree->itemDelegate());
    if (!delegate)
        return {QStringLiteral("(no delegate)")};
    const QAbstractItemModel *model = tree->model();
    QList<QModelIndex> parents{QModelIndex()};
    while (!parents.isEmpty()) {
        const QModelIndex parent = parents.takeFirst();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            parents.append(model->index(row, 0, parent));
            const QModelIndex index = model->index(row, TaskTreeWidgetItem::UrlColumn, parent);
            const QRect cell = tree->visualRect(index);
            if (!cell.isValid() || !tree->viewport()->rect().intersects(cell))
                continue;
            QStyleOptionViewItem option;
            option.initFrom(tree->viewport());
            option.rect = cell;
            option.font = tree->font();
            option.fontMetrics = QFontMetrics(tree->font());
            option.widget = tree;
            if (delegate->isTextCut(option, index))
                cut << index.data().toString();
        }
    }
    return cut;
}

void TestTaskListWm::taskListComesForward_data()
{
    QTest::addColumn<bool>("frameless");
    QTest::newRow("framed main window") << false;
    QTest::newRow("frameless main window") << true;
}

void TestTaskListWm::taskListComesForward()
{
    QFETCH(bool, frameless);
    Cfg::instance()->main.Frameless = frameless ? 1 : 0;
    QFile::remove(TaskDlg::defaultCachePath());
    const QString address = m_site.httpUrl(QStringLiteral("/playlist_detail/3"));
    m_window.reset(createMainWindow(address));
    MainWnd *window = m_window.get();
    QVERIFY(QTest::qWaitForWindowActive(window, timeoutMs));
    WebTabWidget *tabs = window->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->count() == 1 && qobject_cast<WebWnd *>(tabs->widget(0))
                                 && qobject_cast<WebWnd *>(tabs->widget(0))->currentUrl() == address,
                             timeoutMs);
    auto *page = qobject_cast<WebWnd *>(tabs->widget(0));
    auto *addCatalog = page->findChild<QToolButton *>(QStringLiteral("btAddCatalogTask"));
    auto *showList = page->findChild<QToolButton *>(QStringLiteral("btTaskList"));
    // A place in the main window where a click does nothing but activate it.
    auto *mainSpot = page->findChild<QLabel *>(QStringLiteral("lbInfo"));
    QVERIFY(addCatalog && showList && mainSpot);
    TaskDlg *tasks = TaskDlg::instance();
    QVERIFY(tasks);
    QVERIFY(!tasks->isVisible());
    TaskTreeWidget *tree = tasks->taskTree();
    QTRY_VERIFY_WITH_TIMEOUT(isActive(window), timeoutMs);

    // A task added: the list comes up in front, as a window of the main
    // window's.
    click(addCatalog);
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 1, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(tasks), timeoutMs);
    QVERIFY(stackedAbove(tasks, window));
    QCOMPARE(m_display->transientFor(tasks->winId()), window->winId());
    // The list and the main-window spot do not overlap, whatever the sizes.
    QVERIFY(!tasks->frameGeometry().contains(centreOf(mainSpot)));
    QVERIFY(!tasks->frameGeometry().contains(centreOf(addCatalog)));
    QVERIFY(!tasks->frameGeometry().contains(centreOf(showList)));

    // A click into the main window makes it the active one; the list stays
    // above it.
    click(mainSpot);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(window), timeoutMs);
    QVERIFY(tasks->isVisible());
    QVERIFY(stackedAbove(tasks, window));

    // Another task: the list, visible behind the active main window, comes
    // forward.
    click(addCatalog);
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 2, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(tasks), timeoutMs);
    QVERIFY(stackedAbove(tasks, window));

    // "查看任务列表" on a list that is visible but not active brings it
    // forward instead of hiding it.
    click(mainSpot);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(window), timeoutMs);
    click(showList);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(tasks), timeoutMs);
    QVERIFY(tasks->isVisible());
    QVERIFY(stackedAbove(tasks, window));

    // On the list in front it hides the list, and brings it back.
    QTRY_VERIFY_WITH_TIMEOUT(tasks->isActiveWindow(), timeoutMs);
    page->onShowTaskList();
    QVERIFY(!tasks->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_display->stackingOrder().contains(tasks->winId()), timeoutMs);
    click(showList);
    QTRY_VERIFY_WITH_TIMEOUT(isActive(tasks), timeoutMs);
    QVERIFY(stackedAbove(tasks, window));

    // Maximised, the columns take the whole width and show the addresses
    // whole, of the catalogs and of their songs.
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItem(0)->childCount() > 0, timeoutMs);
    tasks->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(tasks->isMaximized(), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(tasks->frameGeometry().size(), m_display->workArea().size(), timeoutMs);
    QHeaderView *header = tree->header();
    const int last = TaskTreeWidgetItem::RemarkColumn;
    QTRY_COMPARE_WITH_TIMEOUT(header->sectionViewportPosition(last) + header->sectionSize(last),
                              tree->viewport()->width(), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(cutAddresses(tree), QStringList(), timeoutMs);
    tree->expandAll();
    QTRY_COMPARE_WITH_TIMEOUT(cutAddresses(tree), QStringList(), timeoutMs);
    if (!frameless)
        QVERIFY(saveScreenshot(tasks, QStringLiteral("tasklist-maximised")));
}

// Runs on a display of its own with a window manager; Qt is pointed at it
// before the application object exists.
int main(int argc, char **argv)
{
    WmDisplay display;
    QString error;
    if (!display.start(screenSize, &error)) {
        std::fprintf(stderr, "FAIL!  : the window manager test cannot run: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return runWithBrowser(argc, argv, [argc, argv, &display] {
        Cfg cfg;
        TestTaskListWm test(&display);
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_tasklistwm.moc"
