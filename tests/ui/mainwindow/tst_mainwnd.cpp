// The main window, its tabs and button bar, and the page window, with real
// browsers against the fixture site: tab rules, menus, popups as tabs, the
// page window's refusals and its loading state.

#include "browserruntime.h"
#include "catalogtask.h"
#include "cfg.h"
#include "fixturesite.h"
#include "geometry.h"
#include "mainwnd.h"
#include "modalanswer.h"
#include "orderlyquit.h"
#include "qcefbrowserapp.h"
#include "screenshot.h"
#include "siteurl.h"
#include "taskdlg.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "uitestsetup.h"
#include "webtabbutton.h"
#include "webtabwidget.h"
#include "webview.h"
#include "webwnd.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

WebWnd *wndAt(WebTabWidget *tabs, int index)
{
    return qobject_cast<WebWnd *>(tabs->widget(index));
}

} // namespace

class TestMainWnd : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;
    QTemporaryDir saveDir;
    QTemporaryDir m_store; // the window geometry of the test's own

    std::unique_ptr<MainWnd> openMain(const QString &path)
    {
        auto window = std::make_unique<MainWnd>(site.httpUrl(path));
        window->show();
        WebTabWidget *tabs = window->tabWidget();
        if (!waitFor([&] { return tabs->count() == 1 && wndAt(tabs, 0)->currentUrl() == site.httpUrl(path); }))
            return nullptr;
        return window;
    }
    bool browsersGone()
    {
        return waitFor([] { return QCefBrowserApp::instance()->liveObjectCount() == 0; }, 15000);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void firstOpenTakesThreeQuartersOfTheScreen();
    void tabRules();
    void contextMenus();
    void closingTheLastTabClosesTheWindow_data();
    void closingTheLastTabClosesTheWindow();
    void popupBecomesNewCurrentTab();
    void buttonBar_data();
    void buttonBar();
    void pageWindowRefusals_data();
    void pageWindowRefusals();
    void loadingProgressTurnsReloadIntoStop_data();
    void loadingProgressTurnsReloadIntoStop();
    void addingTasksFromThePage();
    void singleRankListPage_data();
    void singleRankListPage();
    void quitRequestFromOutside_data();
    void quitRequestFromOutside();
};

void TestMainWnd::initTestCase()
{
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(Cfg::instance());
    Cfg::instance()->main.SiteHost = site.host();
    Cfg::instance()->main.Frameless = 0;
    QVERIFY(prepareUiTest(m_store));
}

void TestMainWnd::cleanupTestCase()
{
    QVERIFY(browsersGone());
}

// Nothing stored yet: the window opens centred on three quarters of the
// screen, and two tabs beside the button bar keep their whole width.
void TestMainWnd::firstOpenTakesThreeQuartersOfTheScreen()
{
    QSettings(QStringLiteral("Corvanta"), QStringLiteral("Melodrop")).remove(QStringLiteral("MainWnd/Geometry"));
    auto window = openMain("/playlist_detail/45");
    QVERIFY(window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(window->geometry(), centredShareOf(available, MainWnd::DefaultScreenShare));
    WebTabWidget *tabs = window->tabWidget();
    tabs->onNewTab();
    QTabBar *bar = tabs->tabBar();
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(bar->tabRect(i).width() >= 240, qPrintable(QString::number(bar->tabRect(i).width())));
        QVERIFY(bar->rect().contains(bar->tabRect(i)));
    }
    window->close();
    QVERIFY(browsersGone());
}

void TestMainWnd::tabRules()
{
    auto window = openMain("/playlist_detail/45");
    QVERIFY(window);
    WebTabWidget *tabs = window->tabWidget();
    QCOMPARE(window->windowTitle(), QStringLiteral("Melodrop"));
    QTRY_COMPARE(tabs->tabText(0), QString::fromUtf8("歌单 45")); // the page's title

    // A double click on a tab does nothing; on the empty bar it opens a tab.
    tabs->onTabDoubleClicked(0);
    QCOMPARE(tabs->count(), 1);
    tabs->onTabDoubleClicked(-1);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->tabText(1), QStringLiteral("新标签页"));

    // Cloning the first tab opens its address again, current, at the end.
    tabs->setCurrentIndex(0);
    tabs->onCloneTab();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 2);
    QVERIFY(waitFor([&] { return wndAt(tabs, 2)->currentUrl() == site.httpUrl("/playlist_detail/45"); }));
    saveScreenshot(window.get(), QStringLiteral("mainwnd-tabs"));

    // Closing the others keeps the target only.
    tabs->setCurrentIndex(2);
    tabs->onCloseOtherTab();
    QCOMPARE(tabs->count(), 1);
    QVERIFY(window->isVisible());
    window->close();
    QVERIFY(browsersGone());
}

void TestMainWnd::contextMenus()
{
    WebTabWidget tabs;
    QCOMPARE(actionTexts(tabs.spaceContextMenu()), (QStringList{"新建标签", "关闭所有标签", "重新加载所有"}));
    QCOMPARE(actionTexts(tabs.tabContextMenu()),
             (QStringList{"新建标签", "复制标签", "-", "关闭标签", "关闭其它标签", "关闭所有标签", "-", "重新加载",
                          "重新加载其他", "重新加载所有"}));
    // The two menus share their actions.
    QCOMPARE(tabs.spaceContextMenu()->actions().first(), tabs.tabContextMenu()->actions().first());
}

void TestMainWnd::closingTheLastTabClosesTheWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "button";
    QTest::newRow("tab menu") << "menu";
    QTest::newRow("close all") << "all";
}

void TestMainWnd::closingTheLastTabClosesTheWindow()
{
    QFETCH(QString, how);
    auto window = openMain("/album_detail/3");
    QVERIFY(window);
    WebTabWidget *tabs = window->tabWidget();
    QSignalSpy allClosed(tabs, &WebTabWidget::allTabClosed);
    if (how == "button")
        tabs->onTabCloseRequested(0);
    else if (how == "menu")
        tabs->onCloseTab();
    else
        tabs->onCloseAllTab();
    QCOMPARE(tabs->count(), 0);
    QCOMPARE(allClosed.count(), 1);
    QVERIFY(!window->isVisible());
    QCOMPARE(tabs->closeTab(0), -1); // nothing left to close
    QVERIFY(browsersGone());
}

void TestMainWnd::popupBecomesNewCurrentTab()
{
    auto window = openMain("/album_detail/4");
    QVERIFY(window);
    WebTabWidget *tabs = window->tabWidget();
    WebView *view = wndAt(tabs, 0)->webView();
    QVERIFY(view);
    // Dispositions other than a new tab, window or popup open nothing.
    view->onPageBeforePopup(site.httpUrl("/album_detail/5"), QString(), 1, true);
    QCOMPARE(tabs->count(), 1);
    // A link that opens a new window, from the page itself.
    QVERIFY(view->executeJavaScript(1, "window.open('/album_detail/6', '_blank'); return 1;"));
    QVERIFY(waitFor([&] { return tabs->count() == 2; }));
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(waitFor([&] { return wndAt(tabs, 1)->currentUrl() == site.httpUrl("/album_detail/6"); }));
    window->close();
    QVERIFY(browsersGone());
}

void TestMainWnd::buttonBar_data()
{
    QTest::addColumn<int>("frameless");
    QTest::newRow("framed") << 0;
    QTest::newRow("frameless") << 1;
}

void TestMainWnd::buttonBar()
{
    QFETCH(int, frameless);
    Cfg::instance()->main.Frameless = frameless;
    WebTabButton detached;
    QCOMPARE(detached.sizeHint(), QSize(222, 32));
    WebTabWidget tabs;
    tabs.resize(300, 200);
    WebTabButton *bar = tabs.tabButton();
    QVERIFY(bar->sizeHint().width() >= 222);
    QCOMPARE(bar->sizeHint().height(), 32);
    tabs.resize(1600, 200);
    QVERIFY(bar->sizeHint().width() > 1000);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs, 60000));
    const QStringList always{"btNew", "btMenu"};
    for (const QString &name : always)
        QVERIFY2(bar->findChild<QToolButton *>(name)->isVisible(), qPrintable(name));
    for (const QString &name : {QStringLiteral("btMin"), QStringLiteral("btMax"), QStringLiteral("btClose")})
        QCOMPARE(bar->findChild<QToolButton *>(name)->isVisible(), frameless > 0);
    QVERIFY(bar->titleLabel()->isVisible());
    Cfg::instance()->main.Frameless = 0;
}

void TestMainWnd::pageWindowRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("rankButton");
    QTest::addColumn<QString>("message");

    QTest::newRow("song page, music list") << "/play_detail/45001" << false << "页面不符合规则，不能添加任务。只有歌单、专辑、歌手和排行榜页面可以添加任务。";
    QTest::newRow("index page, music list") << "/" << false << "页面不符合规则，不能添加任务。只有歌单、专辑、歌手和排行榜页面可以添加任务。";
    QTest::newRow("single rank list, rank lists") << "/rankList/93" << true << "页面不是排行榜，不能添加任务。";
    QTest::newRow("playlist, rank lists") << "/playlist_detail/45" << true << "页面不是排行榜，不能添加任务。";
}

void TestMainWnd::pageWindowRefusals()
{
    QFETCH(QString, path);
    QFETCH(bool, rankButton);
    QFETCH(QString, message);
    auto window = openMain(path);
    QVERIFY(window);
    WebWnd *wnd = wndAt(window->tabWidget(), 0);
    QString shown;
    QString title;
    answerModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            shown = box->text();
            title = box->windowTitle();
            box->accept();
        }
    });
    if (rankButton)
        wnd->onAddRankTask();
    else
        wnd->onAddCatalogTask();
    QCOMPARE(shown, message);
    QCOMPARE(title, QStringLiteral("提示"));
    window->close();
    QVERIFY(browsersGone());
}

void TestMainWnd::loadingProgressTurnsReloadIntoStop_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("idle");
    QTest::newRow("started") << 0.0 << true;
    QTest::newRow("0.5 %") << 0.005 << true;
    QTest::newRow("37 %") << 0.37 << false;
    QTest::newRow("99 %") << 0.99 << false;
    QTest::newRow("done") << 1.0 << true;
}

void TestMainWnd::loadingProgressTurnsReloadIntoStop()
{
    QFETCH(double, progress);
    QFETCH(bool, idle);
    WebWnd wnd{QString()};
    QSignalSpy icons(&wnd, &WebWnd::loadIconChange);
    wnd.onLoadingProgressChanged(progress);
    QCOMPARE(wnd.isIdle(), idle);
    auto *reload = wnd.findChild<QToolButton *>("btReload");
    QCOMPARE(reload->toolTip(), idle ? QStringLiteral("刷新") : QStringLiteral("停止"));
    QCOMPARE(reload->statusTip(), reload->toolTip());
    QCOMPARE(icons.count(), 1);
    const QIcon icon = icons.first().first().value<QIcon>();
    // 37 % shows the second loading frame (37 modulo 4 is 1).
    const int percent = int(progress * 100);
    const QString expected = percent <= 0 || percent >= 100 ? QStringLiteral(":/pic/browser.svg")
        : QStringLiteral(":/pic/loading%1.png").arg(percent % 4 + 1);
    QCOMPARE(icon.pixmap(16, 16).toImage(), QIcon(expected).pixmap(16, 16).toImage());
}

namespace {

// Answers the next message box with the button of that text; returns
// through *seen the box's title and text ("" when none came).
void answerBox(const QString &button, QString *seen)
{
    seen->clear();
    answerModal([button, seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        for (QAbstractButton *each : box->buttons()) {
            if (each->text() == button)
                each->click();
        }
    });
}

} // namespace

void TestMainWnd::addingTasksFromThePage()
{
    CfgMain &settings = Cfg::instance()->main;
    settings.ShowDownTask = 0;
    settings.ShowDownTips = 1;
    settings.AddDuplicateTask = 0;
    settings.SavePath = saveDir.path();
    QFile::remove(TaskDlg::defaultCachePath());
    auto window = openMain("/playlist_detail/3");
    QVERIFY(window);
    WebWnd *wnd = wndAt(window->tabWidget(), 0);
    TaskDlg *tasks = TaskDlg::instance();
    QVERIFY(tasks);
    QCOMPARE(tasks->parentWidget(), window.get());
    TaskTreeWidget *tree = tasks->taskTree();
    QCOMPARE(tree->topLevelItemCount(), 0);

    // The first task: the hint comes, and "关闭提示" turns it off.
    QString seen;
    answerBox(QStringLiteral("关闭提示"), &seen);
    wnd->onAddCatalogTask();
    QVERIFY(seen.startsWith(QStringLiteral("提示和确认|请您稍等")));
    QCOMPARE(settings.ShowDownTips, 0);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), site.httpUrl("/playlist_detail/3"));
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("001"));
    QVERIFY(!tasks->isVisible()); // ShowDownTask 0

    // "查看任务列表" shows the window in front, and hides it once it is.
    wnd->onShowTaskList();
    QVERIFY(tasks->isVisible());
    // Other tests' windows on the same display may take the focus away
    // meanwhile: the list is brought forward again until it is active.
    QVERIFY(QTest::qWaitFor([&] {
        if (!tasks->isActiveWindow())
            wnd->onShowTaskList();
        return tasks->isActiveWindow();
    }, 60000));
    wnd->onShowTaskList();
    QVERIFY(!tasks->isVisible());

    // The same page again: the duplicate question.
    answerBox(QStringLiteral("放弃添加"), &seen);
    wnd->onAddCatalogTask();
    QCOMPARE(seen, QStringLiteral("提示|任务已经存在，确认要继续添加吗？"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    settings.ShowDownTask = 1;
    answerBox(QStringLiteral("继续添加"), &seen);
    wnd->onAddCatalogTask();
    QCOMPARE(seen, QStringLiteral("提示|任务已经存在，确认要继续添加吗？"));
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("002"));
    QVERIFY(tasks->isVisible()); // ShowDownTask 1
    // Duplicates allowed: no question.
    settings.AddDuplicateTask = 1;
    answerBox(QStringLiteral("放弃添加"), &seen);
    wnd->onAddCatalogTask();
    QCOMPARE(seen, QString());
    QCOMPARE(tree->topLevelItemCount(), 3);

    // Closing the main window ends the task list window, which stored the
    // tasks first.
    window->close();
    QVERIFY(!TaskDlg::instance());
    QFile cache(TaskDlg::defaultCachePath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(cache.readAll()).object().value("items").toArray().size(), 3);
    QVERIFY(browsersGone());
    QFile::remove(TaskDlg::defaultCachePath());
}

void TestMainWnd::singleRankListPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("songs");
    QTest::newRow("rank list 17") << "/rankList/17" << "17" << 17;
    QTest::newRow("rank list 16, with a query") << "/rankList/16?from=menu" << "16" << 16;
}

void TestMainWnd::singleRankListPage()
{
    QFETCH(QString, path);
    QFETCH(QString, id);
    QFETCH(int, songs);
    CfgMain &settings = Cfg::instance()->main;
    settings.ShowDownTask = 0;
    settings.ShowDownTips = 0;
    settings.AddDuplicateTask = 1;
    settings.SavePath = saveDir.filePath(QStringLiteral("ranks"));
    QFile::remove(TaskDlg::defaultCachePath());
    QVERIFY(site.reset());
    auto window = openMain(path);
    QVERIFY(window);
    WebWnd *wnd = wndAt(window->tabWidget(), 0);
    // The user presses the button on the page as shown, title and all.
    const QString title = QStringLiteral("榜单 ") + id;
    QVERIFY(waitFor([&] { return window->tabWidget()->tabText(0) == title && wnd->isIdle(); }));

    wnd->onAddCatalogTask();
    TaskTreeWidget *tree = TaskDlg::instance()->taskTree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    TaskTreeWidgetItem *row = TaskTreeWidget::rowOf(tree->topLevelItem(0));
    auto *task = qobject_cast<CatalogTask *>(row->task);
    QVERIFY(task);
    QCOMPARE(task->catalog.Id, id);
    QCOMPARE(task->catalog.Title, title);
    QCOMPARE(task->catalog.Url, site.httpUrl(path));

    // The list is read by that id, to its end.
    QVERIFY(!site.waitForRequests(QStringLiteral("bangId=") + id + QLatin1Char('&'), 1, 120000).isEmpty());
    QVERIFY(waitFor([&] { return row->isFinished(); }, 120000));
    QCOMPARE(task->resultCode, 0);
    QCOMPARE(row->childCount(), songs);
    QCOMPARE(task->catalog.Id, id);

    window->close();
    QVERIFY(browsersGone());
    QFile::remove(TaskDlg::defaultCachePath());
}

void TestMainWnd::quitRequestFromOutside_data()
{
    QTest::addColumn<bool>("boxOpen");
    QTest::newRow("nothing modal") << false;
    QTest::newRow("a message box open") << true;
}

void TestMainWnd::quitRequestFromOutside()
{
    QFETCH(bool, boxOpen);
    auto window = openMain("/play_detail/45001");
    QVERIFY(window);
    QPointer<WebWnd> page = wndAt(window->tabWidget(), 0);
    OrderlyQuit quit(window.get());

    if (!boxOpen) {
        // At once, within the request: the end of a desktop session needs the
        // windows gone before Qt closes the rest one by one.
        quit.request();
        QVERIFY(quit.isRequested());
        QVERIFY(!window->isVisible());
        QVERIFY(!TaskDlg::instance());
        QVERIFY(!page);
        QVERIFY(browsersGone());
        return;
    }

    // "下载音乐列表" on a song page shows its refusal modally; the request
    // comes while the box waits.
    QString box;
    bool openWhileBoxWaited = false;
    bool unanswered = false;
    answerModal(
        [&](QWidget *modal) {
            if (auto *shown = qobject_cast<QMessageBox *>(modal))
                box = shown->text();
            quit.request();
            quit.request(); // a second request changes nothing
            // However long events run before the box's loop returns, its
            // windows stay.
            QTest::qWait(300);
            openWhileBoxWaited = window->isVisible() && TaskDlg::instance();
        },
        &unanswered);
    page->onAddCatalogTask();
    QCOMPARE(box, QStringLiteral("页面不符合规则，不能添加任务。只有歌单、专辑、歌手和排行榜页面可以添加任务。"));
    QVERIFY(!unanswered); // the request closed the box
    QVERIFY(openWhileBoxWaited);
    // The box's loop has returned into the page window's slot, which found
    // its windows still there.
    QVERIFY(page);
    QVERIFY(window->isVisible());
    QVERIFY(waitFor([&] { return !window->isVisible(); }));
    QVERIFY(!TaskDlg::instance());
    QVERIFY(!page);
    QVERIFY(browsersGone());
}

int main(int argc, char **argv)
{
    // The site's lists are asked over TLS: the runtime accepts the fixture
    // site's certificate.
    return runWithBrowser(argc, argv, [argc, argv] {
        Cfg cfg;
        TestMainWnd test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_mainwnd.moc"
