/*
 * Runs one browser tab. The toolbar and address bar drive the embedded view, and the view's
 * signals come back to update the address bar, the reload button and the tab's icon and title. The
 * view is made on the first polish, so until then its users return early or see an empty address.
 * Adding a task starts from the current address: a catalog page goes straight to the task list,
 * while the rank overview is fetched as HTML, parsed and offered in a chooser. Both ways check for
 * duplicates first and finish with the tip and, if the settings ask for it, the task list.
 */
#include "webwnd.h"

#include "ui_webwnd.h"

#include "cataloginfo.h"
#include "cfg.h"
#include "pagetype.h"
#include "rankmenu.h"
#include "rankwnd.h"
#include "siteurl.h"
#include "sitepageparse.h"
#include "taskdlg.h"
#include "taskidregister.h"
#include "webview.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

// Only stores the start address and the icons; the browser itself is made in firstPolishEvent().
WebWnd::WebWnd(const QString &url, QWidget *parent, Qt::WindowFlags flags)
    : ExtendWidget(parent, flags)
    , ui(new Ui::WebWnd)
    , m_startUrl(url)
    , m_defaultIcon(QStringLiteral(":/pic/browser.svg"))
    , m_stopIcon(QStringLiteral(":/pic/stop.svg"))
    , m_reloadIcon(QStringLiteral(":/pic/reload.svg"))
    , m_loadingIcons{QIcon(QStringLiteral(":/pic/loading1.png")), QIcon(QStringLiteral(":/pic/loading2.png")),
                     QIcon(QStringLiteral(":/pic/loading3.png")), QIcon(QStringLiteral(":/pic/loading4.png"))}
{
    ui->setupUi(this);
    connect(ui->btBack, &QToolButton::clicked, this, &WebWnd::onBack);
    connect(ui->btForward, &QToolButton::clicked, this, &WebWnd::onForward);
    connect(ui->btReload, &QToolButton::clicked, this, &WebWnd::onReload);
    connect(ui->btHome, &QToolButton::clicked, this, &WebWnd::onHome);
    connect(ui->leUrl, &QLineEdit::returnPressed, this, &WebWnd::onLoadUrl);
    connect(ui->btTaskList, &QToolButton::clicked, this, &WebWnd::onShowTaskList);
    connect(ui->btAddCatalogTask, &QToolButton::clicked, this, &WebWnd::onAddCatalogTask);
    connect(ui->btAddRankTask, &QToolButton::clicked, this, &WebWnd::onAddRankTask);
}

WebWnd::~WebWnd()
{
    // The view goes first, while ui still exists, because the slots it is connected to write to
    // ui. Disconnecting keeps signals sent during its deletion out of this half-closed window.
    // Left to the QObject parent, the view would outlive ui.
    if (view) {
        disconnect(view, nullptr, this, nullptr);
        delete view;
    }
    delete ui;
}

void WebWnd::firstPolishEvent(QEvent *)
{
    // The guard keeps a repeated call from making a second view and from connecting htmlPicked
    // twice, which would open the rank chooser twice for one click.
    if (view)
        return;
    view = new WebView(m_startUrl, this);
    connect(this, &WebWnd::htmlPicked, this, &WebWnd::onHtmlPicked);
    connect(view, &WebView::newWebView, this, &WebWnd::newWebWnd);
    connect(view, &QCefWidget::pageAfterCreated, this, &WebWnd::onPageCreated);
    connect(view, &QCefWidget::pageAddressChange, this, &WebWnd::onAddressChanged);
    connect(view, &QCefWidget::pageFaviconChange, this, &WebWnd::onFaviconChanged);
    connect(view, &QCefWidget::pageLoadingProgressChange, this, &WebWnd::onLoadingProgressChanged);
    connect(view, &QCefWidget::pageTitleChange, this, &WebWnd::titleChange);
    // The address is noted at the moment the title arrives. onAddCatalogTask() compares it with
    // the address then current, so a title left over from the previous page is not taken for the
    // new one.
    connect(view, &QCefWidget::pageTitleChange, this, [this](const QString &title) {
        m_pageTitle = title;
        m_pageTitleUrl = view->url();
    });
    // removeItem() hands the spacer back without deleting it, so it is deleted here, and the
    // pointer is cleared because ui lives on. The view then takes its place in the layout.
    ui->layWebView->removeItem(ui->spWebView);
    delete ui->spWebView;
    ui->spWebView = nullptr;
    ui->layWebView->addWidget(view);
}

void WebWnd::closeEvent(QCloseEvent *event)
{
    // The browser is told to close before the base class handles the event for the tab.
    if (view)
        view->close();
    ExtendWidget::closeEvent(event);
}

void WebWnd::focusBrowser()
{
    if (view)
        view->setBrowserFocus(true);
}

void WebWnd::loadAddress(const QUrl &url)
{
    if (!view)
        return;
    view->loadUrl(url.toString());
    focusBrowser();
}

void WebWnd::reloadPage()
{
    if (!view)
        return;
    view->reload();
    focusBrowser();
}

QString WebWnd::currentUrl() const
{
    return view ? view->url() : QString();
}

void WebWnd::onPageCreated()
{
    // Only a tab opened without an address puts the cursor in the address bar, half a second after
    // the browser was created. With this as the timer's context, the call is dropped if the tab is
    // destroyed in the meantime.
    if (m_startUrl.isEmpty())
        QTimer::singleShot(500, this, [this] { ui->leUrl->setFocus(Qt::OtherFocusReason); });
}

void WebWnd::onLoadUrl()
{
    if (!view)
        return;
    view->loadUrl(QUrl::fromUserInput(ui->leUrl->text()).toString());
    focusBrowser();
}

void WebWnd::onAddressChanged(QString strUrl)
{
    // The display form leaves out a password contained in the address, so what the bar shows can
    // differ from currentUrl().
    ui->leUrl->setText(QUrl::fromUserInput(strUrl).toDisplayString());
}

void WebWnd::onFaviconChanged(QString, int, QIcon icon)
{
    emit loadIconChange(icon);
}

void WebWnd::onLoadingProgressChanged(double progress)
{
    // Progress runs from 0 to 1. With 0.5, percent is 50 and 50 % 4 is 2, so the third loading
    // picture is shown; as the number grows the pictures take turns. The test below leaves 1 to 99
    // for the index, so it stays within the four icons.
    const int percent = int(progress * 100);
    if (percent <= 0 || percent >= 100)
        emit loadIconChange(m_defaultIcon);
    else
        emit loadIconChange(m_loadingIcons[percent % 4]);
    updateReloadButton(percent);
}

void WebWnd::updateReloadButton(int progress)
{
    // Besides choosing the icon and tip, this flag decides in onReload() whether a click reloads
    // or stops, so the button's look and its action change together.
    idle = progress < 1 || progress >= 100;
    const QString tip = idle ? QStringLiteral("刷新") : QStringLiteral("停止");
    ui->btReload->setIcon(idle ? m_reloadIcon : m_stopIcon);
    ui->btReload->setToolTip(tip);
    ui->btReload->setStatusTip(tip);
}

void WebWnd::onBack()
{
    if (!view)
        return;
    view->goBack();
    focusBrowser();
}

void WebWnd::onForward()
{
    if (!view)
        return;
    view->goForward();
    focusBrowser();
}

void WebWnd::onReload()
{
    if (!view)
        return;
    // One button serves both actions: while a page is loading it stops the load.
    if (idle)
        view->reload();
    else
        view->stopLoad();
    focusBrowser();
}

void WebWnd::onHome()
{
    loadAddress(QUrl::fromUserInput(siteHttpUrl(QString())));
}

void WebWnd::showInfo(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("提示"), text, QMessageBox::Ok);
}

namespace {

// The task list, a dialog window of the page's main window, comes up in
// front: shown (restored if minimised), raised and made the active window.
void bringTaskListForward(TaskDlg *tasks, QWidget *top)
{
    // The task list is shared by the windows and moves to the one that asked for it. The flags are
    // passed along because setParent() without them would turn the dialog into a plain child
    // widget. Reparenting also hides it, so show() has to come afterwards.
    if (tasks->parentWidget() != top)
        tasks->setParent(top, tasks->windowFlags());
    // Only the minimised bit is cleared; a maximised list stays maximised.
    if (tasks->isMinimized())
        tasks->setWindowState(tasks->windowState() & ~Qt::WindowMinimized);
    tasks->show();
    tasks->raise();
    tasks->activateWindow();
}

} // namespace

void WebWnd::onShowTaskList()
{
    TaskDlg *tasks = TaskDlg::instance();
    if (!tasks)
        return;
    // Only a list that is in front already goes away; one that is hidden,
    // minimised or behind another window comes forward.
    QWidget *top = window();
    // A list that belongs to another main window fails the parent test, so it is moved here
    // instead of being hidden.
    if (tasks->parentWidget() == top && tasks->isVisible() && !tasks->isMinimized() && tasks->isActiveWindow()) {
        tasks->hide();
        return;
    }
    bringTaskListForward(tasks, top);
}

void WebWnd::showTaskListIfWanted()
{
    const Cfg *cfg = Cfg::instance();
    TaskDlg *tasks = TaskDlg::instance();
    // Without settings, or with ShowDownTask at 0 or below, the list stays as it is.
    if (!cfg || cfg->main.ShowDownTask <= 0 || !tasks)
        return;
    bringTaskListForward(tasks, window());
}

void WebWnd::showAddTaskTip()
{
    Cfg *cfg = Cfg::instance();
    if (!cfg || cfg->main.ShowDownTips <= 0)
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示和确认"),
                    QStringLiteral("请您稍等，任务会在页面加载完成后加入到任务列表中。\r\n"
                                   "在任务列表窗口中看到本次下载任务前，请不要操作本页、关闭本页。\r\n"
                                   "在设置窗口中可以修改提示选项，提示窗口并不影响正常下载。\r\n\r\n"
                                   "确认要在以后的下载中继续本提示吗？"));
    QPushButton *keep = box.addButton(QStringLiteral("继续提示"), QMessageBox::AcceptRole);
    QPushButton *off = box.addButton(QStringLiteral("关闭提示"), QMessageBox::RejectRole);
    // Escape counts as the second button. Whatever is not a click on the first one turns the tip
    // off, and later calls then return at the top.
    box.setEscapeButton(off);
    box.exec();
    if (box.clickedButton() != keep)
        cfg->main.ShowDownTips = 0;
}

// True means the caller must not add the task. An empty url stands for the page on screen. The
// user is asked only if the settings do not allow duplicates and the address is already
// registered; dismissing the question counts as refusing.
bool WebWnd::refuseDuplicateTask(const QString &url)
{
    const Cfg *cfg = Cfg::instance();
    if (cfg && cfg->main.AddDuplicateTask > 0)
        return false;
    const QString address = url.isEmpty() ? currentUrl() : url;
    if (!isTaskIdRegistered(address))
        return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("任务已经存在，确认要继续添加吗？"));
    QPushButton *add = box.addButton(QStringLiteral("继续添加"), QMessageBox::AcceptRole);
    QPushButton *skip = box.addButton(QStringLiteral("放弃添加"), QMessageBox::RejectRole);
    box.setEscapeButton(skip);
    box.exec();
    return box.clickedButton() != add;
}

void WebWnd::onAddCatalogTask()
{
    const QString address = currentUrl();
    if (address.isEmpty()) {
        showInfo(QStringLiteral("空页面，不能添加任务。"));
        return;
    }
    const int pageType = pageTypeOfUrl(address);
    // Type 2 is the only one accepted; the number is also handed on to addCatalogTask().
    if (pageType != 2) {
        showInfo(QStringLiteral("页面不符合规则，不能添加任务。只有歌单、专辑、歌手和排行榜页面可以添加任务。"));
        return;
    }
    // Asked after the page checks, so the question comes up only for a page that can become a
    // task.
    if (refuseDuplicateTask(QString()))
        return;
    // A single rank list is read from the rank-list overview, so its task
    // has to bring the id (from this page's address) along, as the rank
    // chooser's tasks do; its title is the page's, unless that is just the
    // address.
    const QString rankId = rankListIdOfUrl(address);
    CatalogInfo rankList;
    if (!rankId.isEmpty()) {
        rankList.Id = rankId;
        rankList.Url = address;
        // simplified() trims the ends and folds runs of white space, so a title of blanks only
        // becomes empty and is not taken. A title such as "rankList/5" on an address containing
        // that text is not taken either.
        const QString title = m_pageTitle.simplified();
        if (m_pageTitleUrl == address && !title.isEmpty() && !address.contains(title))
            rankList.Title = title;
    }
    // Pages without a rank id pass a null pointer, so the empty rankList is not mistaken for real
    // data.
    if (TaskDlg *tasks = TaskDlg::instance())
        tasks->addCatalogTask(address, pageType, rankId.isEmpty() ? nullptr : &rankList);
    showAddTaskTip();
    showTaskListIfWanted();
}

void WebWnd::onAddRankTask()
{
    const QString address = currentUrl();
    if (address.isEmpty()) {
        showInfo(QStringLiteral("空页面，不能添加任务。"));
        return;
    }
    // The test is exact and case-sensitive: an address ending in "rankList/" or in a query is
    // turned down, and so is a single list such as ".../rankList/5", which belongs to
    // onAddCatalogTask().
    if (!address.endsWith(QLatin1String("rankList"))) {
        showInfo(QStringLiteral("页面不是排行榜，不能添加任务。"));
        return;
    }
    // A non-empty address implies that the view exists, hence no null check. The HTML comes
    // through a callback and travels on by htmlPicked to onHtmlPicked().
    view->toHtml([this](const QString &html) { emit htmlPicked(html); });
}

void WebWnd::onHtmlPicked(QString strHtml)
{
    // A huge page must not freeze the windows: the menu is read on a worker.
    parseRankMenuPageOffThread(this, strHtml, [this](int result, RankMenu menu) {
        // A negative result ends the action without a chooser or a message.
        if (result < 0)
            return;
        addRankTasks(menu);
    });
}

void WebWnd::addRankTasks(const RankMenu &menu)
{
    RankWnd chooser;
    chooser.setRankMenu(menu);
    chooser.fillRankList();
    chooser.setModal(true);
    if (chooser.exec() != QDialog::Accepted)
        return;
    for (const QString &id : chooser.selectedIdList()) {
        // The menu gives the name and source id for the chosen id. An id it does not hold yields a
        // negative index, which must not reach at() below.
        const int at = menu.findItem(id);
        if (id.isEmpty() || at < 0)
            continue;
        const QString address = siteHttpsUrl(QStringLiteral("/rankList/") + id);
        // Refusing one list skips only that one; the remaining choices are still handled.
        if (refuseDuplicateTask(address))
            continue;
        const RankMenuItem &item = menu.items.at(at);
        CatalogInfo catalog;
        // Empty fields are not copied, so CatalogInfo keeps its own initial values there.
        if (!item.sourceid.isEmpty())
            catalog.Id = item.sourceid;
        catalog.Url = address;
        if (!item.name.isEmpty())
            catalog.Title = item.name;
        if (TaskDlg *tasks = TaskDlg::instance())
            tasks->addCatalogTask(address, pageTypeOfUrl(address), &catalog);
    }
    // Outside the loop, so choosing ten lists brings up one tip, not ten.
    showAddTaskTip();
    showTaskListIfWanted();
}
