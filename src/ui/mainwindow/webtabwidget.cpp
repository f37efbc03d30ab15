/*
 * Keeps page windows in tabs: it creates or adopts them, follows their icon and title signals, and
 * destroys them on close. A right click on the tab bar records the tab under the mouse in
 * contextIndex, and the menu's slots read it back through targetIndex(). Tabs can be dragged and
 * closed, so the icon and title slots look up their sender's index anew instead of storing one.
 * Pages leave through closeTab(), which reports the loss of the last one with allTabClosed.
 */
#include "webtabwidget.h"

#include "webtabbutton.h"
#include "webwnd.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTabBar>

WebTabWidget::WebTabWidget(QWidget *parent)
    : QTabWidget(parent)
    , defaultTabIcon(QStringLiteral(":/pic/browser.svg"))
{
    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
    setStyleSheet(QStringLiteral(
        "QTabBar::tab {height: 32px;width: 240px;padding-left: 2px;padding-right: 2px;border-right: 1px solid gray;}"
        "QTabBar::tab:selected, QTabBar::tab:hover {background: white;border-style: solid;border-color: white;"
        "border-right: 1px solid gray;}"));
    QTabBar *bar = tabBar();
    bar->setExpanding(false);
    bar->setTabsClosable(true);
    bar->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
    bar->setMovable(true);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, &WebTabWidget::onTabContextMenuRequested);
    connect(bar, &QTabBar::currentChanged, this, &WebTabWidget::onCurrentChanged);
    connect(bar, &QTabBar::tabCloseRequested, this, &WebTabWidget::onTabCloseRequested);
    connect(bar, &QTabBar::tabBarDoubleClicked, this, &WebTabWidget::onTabDoubleClicked);

    m_tabButton = new WebTabButton(this);
    m_tabButton->setTabWidget(this);
    connect(m_tabButton, &WebTabButton::btNewClicked, this, &WebTabWidget::btNewClicked);
    connect(m_tabButton, &WebTabButton::btMenuClicked, this, &WebTabWidget::btMenuClicked);
    connect(m_tabButton, &WebTabButton::btMinClicked, this, &WebTabWidget::btMinClicked);
    connect(m_tabButton, &WebTabButton::btMaxClicked, this, &WebTabWidget::btMaxClicked);
    connect(m_tabButton, &WebTabButton::btCloseClicked, this, &WebTabWidget::btCloseClicked);
    setCornerWidget(m_tabButton, Qt::TopRightCorner);

    auto action = [this](const QString &text, void (WebTabWidget::*slot)()) {
        auto *a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Three of these actions go into both menus, so they belong to this widget rather than to one
    // menu.
    QAction *newTab = action(QStringLiteral("新建标签"), &WebTabWidget::onNewTab);
    QAction *cloneTab = action(QStringLiteral("复制标签"), &WebTabWidget::onCloneTab);
    QAction *closeTabAction = action(QStringLiteral("关闭标签"), &WebTabWidget::onCloseTab);
    QAction *closeOther = action(QStringLiteral("关闭其它标签"), &WebTabWidget::onCloseOtherTab);
    QAction *closeAll = action(QStringLiteral("关闭所有标签"), &WebTabWidget::onCloseAllTab);
    QAction *reload = action(QStringLiteral("重新加载"), &WebTabWidget::onReloadTab);
    QAction *reloadOther = action(QStringLiteral("重新加载其他"), &WebTabWidget::onReloadOtherTab);
    QAction *reloadAll = action(QStringLiteral("重新加载所有"), &WebTabWidget::onReloadAllTab);

    tabMenu = new QMenu(this);
    tabMenu->addAction(newTab);
    tabMenu->addAction(cloneTab);
    tabMenu->addSeparator();
    tabMenu->addAction(closeTabAction);
    tabMenu->addAction(closeOther);
    tabMenu->addAction(closeAll);
    tabMenu->addSeparator();
    tabMenu->addAction(reload);
    tabMenu->addAction(reloadOther);
    tabMenu->addAction(reloadAll);

    spaceMenu = new QMenu(this);
    spaceMenu->addAction(newTab);
    spaceMenu->addAction(closeAll);
    spaceMenu->addAction(reloadAll);
}

WebTabWidget::~WebTabWidget() = default;

WebWnd *WebTabWidget::addWebTab(const QString &url, bool current, int index)
{
    auto *wnd = new WebWnd(url);
    insertWebWnd(wnd, current, index);
    return wnd;
}

int WebTabWidget::insertWebWnd(WebWnd *wnd, bool current, int index)
{
    connect(wnd, &WebWnd::newWebWnd, this, &WebTabWidget::onNewWebWnd);
    connect(wnd, &WebWnd::loadIconChange, this, &WebTabWidget::onWebIconChanged);
    connect(wnd, &WebWnd::titleChange, this, &WebTabWidget::onWebTitleChanged);
    // insertTab() appends when the index is out of range and returns the place the tab really got:
    // with three tabs open, -1 gives 3.
    const int at = insertTab(index, wnd, defaultTabIcon, QStringLiteral("新标签页"));
    if (current)
        setCurrentIndex(at);
    return at;
}

int WebTabWidget::closeTab(int index)
{
    if (index < 0 || index >= count())
        return -1;
    QWidget *page = widget(index);
    // removeTab() leaves the page alive, so it is detached, sent its close event and deleted here.
    removeTab(index);
    page->setParent(nullptr);
    page->close();
    delete page;
    // Checked after the deletion, so receivers find no page left. A call on an already empty
    // widget has returned -1 above and does not emit again.
    if (count() == 0)
        emit allTabClosed();
    return 0;
}

void WebTabWidget::closeAllTabs()
{
    // From the end, as removing a tab shifts those behind it down by one; counting up would skip
    // every second tab.
    for (int i = count() - 1; i >= 0; --i)
        closeTab(i);
}

// The tab last right-clicked, or the current one when that index is -1 or beyond the last tab.
// With no tabs the result is -1, which the callers check for.
int WebTabWidget::targetIndex() const
{
    if (contextIndex >= 0 && contextIndex < count())
        return contextIndex;
    return currentIndex();
}

WebWnd *WebTabWidget::webWndAt(int index) const
{
    return qobject_cast<WebWnd *>(widget(index));
}

void WebTabWidget::reloadAt(int index)
{
    if (WebWnd *wnd = webWndAt(index))
        wnd->reloadPage();
}

void WebTabWidget::onNewTab()
{
    addWebTab(QString(), true);
}

void WebTabWidget::onCloneTab()
{
    const int target = targetIndex();
    if (target < 0)
        return;
    // The clone takes over the address alone: a new page window is made on it, in a tab at the
    // end.
    if (WebWnd *wnd = webWndAt(target))
        addWebTab(wnd->currentUrl(), true);
}

void WebTabWidget::onCloseTab()
{
    const int target = targetIndex();
    if (target >= 0)
        closeTab(target);
}

void WebTabWidget::onCloseOtherTab()
{
    const int target = targetIndex();
    if (target < 0)
        return;
    // The higher side goes first, while target is still the tab's index. With five tabs and target
    // 2 this closes 4 and 3, then 1 and 0. The target stays, so allTabClosed is not emitted.
    for (int i = count() - 1; i > target; --i)
        closeTab(i);
    for (int i = target - 1; i >= 0; --i)
        closeTab(i);
}

void WebTabWidget::onCloseAllTab()
{
    closeAllTabs();
}

void WebTabWidget::onReloadTab()
{
    const int target = targetIndex();
    if (target >= 0)
        reloadAt(target);
}

void WebTabWidget::onReloadOtherTab()
{
    const int target = targetIndex();
    if (target < 0)
        return;
    for (int i = count() - 1; i > target; --i)
        reloadAt(i);
    for (int i = target - 1; i >= 0; --i)
        reloadAt(i);
}

void WebTabWidget::onReloadAllTab()
{
    for (int i = count() - 1; i >= 0; --i)
        reloadAt(i);
}

void WebTabWidget::onTabContextMenuRequested(const QPoint &pos)
{
    // Set before the menu runs, because the chosen action's slot reads contextIndex before exec()
    // returns. A click beside the tabs gives -1 and the menu without per-tab entries.
    contextIndex = tabBar()->tabAt(pos);
    (contextIndex < 0 ? spaceMenu : tabMenu)->exec(QCursor::pos());
}

void WebTabWidget::onTabCloseRequested(int index)
{
    closeTab(index);
}

void WebTabWidget::onTabDoubleClicked(int index)
{
    // Qt reports -1 for a double click on the empty part of the bar.
    if (index == -1)
        onNewTab();
}

void WebTabWidget::onCurrentChanged(int)
{
}

void WebTabWidget::onWebIconChanged(QIcon icon)
{
    // sender() is the page only when a signal made this call. A page that is in no tab yields -1
    // and is ignored.
    const int index = indexOf(qobject_cast<QWidget *>(sender()));
    if (index >= 0)
        setTabIcon(index, icon);
}

void WebTabWidget::onWebTitleChanged(QString title)
{
    const int index = indexOf(qobject_cast<QWidget *>(sender()));
    if (index >= 0)
        setTabText(index, title);
}

void WebTabWidget::onNewWebWnd(QString strUrl, bool current)
{
    addWebTab(strUrl, current);
}
