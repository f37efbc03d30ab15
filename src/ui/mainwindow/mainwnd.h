#pragma once

#include "lessmainwindow.h"

#include <QString>

class QMenu;
class WebTabWidget;

namespace Ui {
class MainWnd;
}

// The program's one browser window: tabs of page windows whose tab bar is
// also the title bar, and the main menu (options, log, about, exit). Its
// close is the program's end: the task list ends with it, and closed()
// tells the program to leave its event loop (whatever other top-level
// window may still be shown then).
class MainWnd : public LessMainWindow
{
    Q_OBJECT

public:
    explicit MainWnd(const QString &url, QWidget *parent = nullptr);
    ~MainWnd() override;

    // The share of the screen's available area (each side) the window takes
    // when no geometry is stored.
    static constexpr double DefaultScreenShare = 0.75;

    WebTabWidget *tabWidget() const { return m_tabs; }
    QMenu *mainMenu() const { return m_menu; }

public slots:
    void onSetting();
    void onClose();
    void onLog();
    void onAbout();
    void onNew();
    void onMenu();
    void onExit();
    void onMax();
    void onMin();
    void onAllTabClosed();
    // Shows the window (restored when minimised), raises and activates it:
    // another start of the program on the same profile asked for it.
    void bringToFront();
    // Opens each page in a new tab, the last one shown (once the window is
    // up, if it is not yet).
    void openPages(const QStringList &urls);

signals:
    // The window has closed (its tasks are stopped and written).
    void closed();

protected:
    void afterFirstPolishEvent(QEvent *event) override;
    bool isTitleBarArea(const QPoint &pos) const override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::MainWnd *ui;
    WebTabWidget *m_tabs = nullptr;
    QString m_startUrl;
    QStringList m_pagesToOpen; // until the window is up
    bool m_up = false;
    QMenu *m_menu = nullptr;
};

// Makes the main window for url, frameless when the settings say so, and
// shows it.
MainWnd *createMainWindow(const QString &url);
