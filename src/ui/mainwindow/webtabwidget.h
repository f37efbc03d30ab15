#pragma once

#include <QIcon>
#include <QTabWidget>

class QMenu;
class WebTabButton;
class WebWnd;

// The main window's tabs, each a page window. Its corner holds the button
// bar; its tab bar has a context menu over tabs and one over the empty part.
class WebTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit WebTabWidget(QWidget *parent = nullptr);
    ~WebTabWidget() override;

    // A new page window on url in a tab at index (-1: at the end).
    WebWnd *addWebTab(const QString &url, bool current, int index = -1);
    int insertWebWnd(WebWnd *wnd, bool current, int index = -1);
    // 0, or -1 when index names no tab. Emits allTabClosed when none is left.
    int closeTab(int index);
    void closeAllTabs();

    WebTabButton *tabButton() const { return m_tabButton; }
    QMenu *tabContextMenu() const { return tabMenu; }
    QMenu *spaceContextMenu() const { return spaceMenu; }

signals:
    void btNewClicked(bool checked);
    void btMenuClicked(bool checked);
    void btMinClicked(bool checked);
    void btMaxClicked(bool checked);
    void btCloseClicked(bool checked);
    void allTabClosed();

public slots:
    void onNewTab();
    void onCloneTab();
    void onCloseTab();
    void onCloseOtherTab();
    void onCloseAllTab();
    void onReloadTab();
    void onReloadOtherTab();
    void onReloadAllTab();
    void onTabContextMenuRequested(const QPoint &pos);
    void onTabCloseRequested(int index);
    void onTabDoubleClicked(int index);
    void onCurrentChanged(int index);
    void onWebIconChanged(QIcon icon);
    void onWebTitleChanged(QString title);
    void onNewWebWnd(QString strUrl, bool current);

private:
    int targetIndex() const;
    WebWnd *webWndAt(int index) const;
    void reloadAt(int index);

    WebTabButton *m_tabButton = nullptr;
    QMenu *tabMenu = nullptr;
    QMenu *spaceMenu = nullptr;
    int contextIndex = -1;
    QIcon defaultTabIcon;
};
