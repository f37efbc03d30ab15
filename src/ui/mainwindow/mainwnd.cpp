/*
 * Builds the browser window around a tab widget and routes the tab bar's buttons and the main menu
 * to its slots. Pages asked for before the first polish event wait in a queue; that event opens
 * the start page, then the queue, and schedules the task list to resume. The close button, the
 * exit entry and the loss of the last tab all end in close(), so the shutdown work sits in
 * closeEvent() alone.
 */
#include "mainwnd.h"

#include "ui_mainwnd.h"

#include "aboutmedlg.h"
#include "cfg.h"
#include "geometry.h"
#include "logdlg.h"
#include "settingdlg.h"
#include "taskdlg.h"
#include "webtabbutton.h"
#include "webtabwidget.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>

MainWnd::MainWnd(const QString &url, QWidget *parent)
    : LessMainWindow(parent)
    , ui(new Ui::MainWnd)
    , m_startUrl(url)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWnd"));
    ui->setupUi(this);
    m_tabs = new WebTabWidget(this);
    ui->layCentral->addWidget(m_tabs);
    connect(m_tabs, &WebTabWidget::btNewClicked, this, &MainWnd::onNew);
    connect(m_tabs, &WebTabWidget::btMenuClicked, this, &MainWnd::onMenu);
    connect(m_tabs, &WebTabWidget::btMinClicked, this, &MainWnd::onMin);
    connect(m_tabs, &WebTabWidget::btMaxClicked, this, &MainWnd::onMax);
    connect(m_tabs, &WebTabWidget::btCloseClicked, this, &MainWnd::onClose);
    connect(m_tabs, &WebTabWidget::allTabClosed, this, &MainWnd::onAllTabClosed);

    m_menu = new QMenu(this);
    auto add = [](QMenu *menu, const QString &text, QObject *receiver, void (MainWnd::*slot)()) {
        QAction *action = menu->addAction(text);
        action->setStatusTip(text);
        QObject::connect(action, &QAction::triggered, static_cast<MainWnd *>(receiver), slot);
    };
    add(m_menu, QStringLiteral("选项"), this, &MainWnd::onSetting);
    QMenu *help = m_menu->addMenu(QStringLiteral("帮助"));
    add(help, QStringLiteral("日志"), this, &MainWnd::onLog);
    add(help, QStringLiteral("关于"), this, &MainWnd::onAbout);
    add(m_menu, QStringLiteral("退出"), this, &MainWnd::onExit);

    // The first time, three quarters of the screen: room for the page and
    // for several tabs beside the button bar.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // On an available area of 1920 by 1040 the default share of 0.75 gives 1440 by 780. Without a
    // screen the window's current size is the fallback.
    restoreOrCentre(this, screen ? centredShareOf(screen->availableGeometry(), DefaultScreenShare).size() : size());

    if (!TaskDlg::instance())
        new TaskDlg(this);
}

MainWnd::~MainWnd()
{
    delete ui;
}

void MainWnd::afterFirstPolishEvent(QEvent *event)
{
    LessMainWindow::afterFirstPolishEvent(event);
    m_tabs->addWebTab(m_startUrl, true);
    // Set before openPages(), which would otherwise put the waiting pages back into the queue.
    m_up = true;
    const QStringList pages = m_pagesToOpen;
    m_pagesToOpen.clear();
    openPages(pages);
    // Once the window is up, what was left unfinished goes on.
    QTimer::singleShot(0, this, [] {
        // Looked up when the timer fires, since a close in between may have deleted the task list.
        if (TaskDlg *tasks = TaskDlg::instance())
            tasks->continueTasks();
    });
}

bool MainWnd::isTitleBarArea(const QPoint &pos) const
{
    WebTabButton *bar = m_tabs->tabButton();
    const QPoint inBar = bar->mapFrom(this, pos);
    if (!bar->rect().contains(inBar))
        return false;
    // Over a button childAt() returns that button, and over a bare spot of the bar null, so the
    // title label alone counts as title bar.
    return bar->childAt(inBar) == bar->titleLabel();
}

void MainWnd::closeEvent(QCloseEvent *event)
{
    saveWindowGeometry(this);
    if (TaskDlg *tasks = TaskDlg::instance()) {
        tasks->closeForQuit();
        delete tasks;
    }
    // Closing the last tab emits allTabClosed, whose slot calls close() again; Qt ignores that
    // while this close is still running.
    m_tabs->closeAllTabs();
    LessMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void MainWnd::bringToFront()
{
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWnd::onSetting()
{
    SettingDlg dialog(this);
    dialog.setModal(true);
    dialog.exec();
}

void MainWnd::onLog()
{
    LogDlg dialog;
    dialog.setModal(true);
    dialog.exec();
}

void MainWnd::onAbout()
{
    AboutMeDlg dialog;
    dialog.setModal(true);
    dialog.exec();
}

void MainWnd::onNew()
{
    m_tabs->addWebTab(QString(), true);
}

void MainWnd::onMenu()
{
    m_menu->exec(QCursor::pos());
}

void MainWnd::onMax()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainWnd::onMin()
{
    showMinimized();
}

void MainWnd::onClose()
{
    close();
}

void MainWnd::onExit()
{
    close();
}

void MainWnd::onAllTabClosed()
{
    close();
}

void MainWnd::openPages(const QStringList &urls)
{
    if (!m_up) {
        m_pagesToOpen += urls;
        return;
    }
    for (const QString &url : urls) {
        qInfo().noquote() << "opening page" << url;
        m_tabs->addWebTab(url, true);
    }
}

MainWnd *createMainWindow(const QString &url)
{
    // WebTabButton reads the frameless setting while the window is being built, so Cfg has to be
    // loaded before this call for the frame and the bar's own buttons to agree.
    auto *window = new MainWnd(url);
    const Cfg *cfg = Cfg::instance();
    if (cfg && cfg->main.Frameless > 0)
        window->enableFrameless();
    window->show();
    return window;
}
