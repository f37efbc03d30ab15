#pragma once

#include "extendwidget.h"

#include <QIcon>
#include <QString>

class RankMenu;
class WebView;

namespace Ui {
class WebWnd;
}

// One tab of the main window: an address bar, the visible browser and a
// status row whose buttons turn the page on screen into download tasks.
class WebWnd : public ExtendWidget
{
    Q_OBJECT

public:
    explicit WebWnd(const QString &url, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WebWnd() override;

    void loadAddress(const QUrl &url);
    void reloadPage();
    // The page's address; empty while there is no view.
    QString currentUrl() const;
    WebView *webView() const { return view; }
    bool isIdle() const { return idle; }

    bool refuseDuplicateTask(const QString &url);
    void showAddTaskTip();
    void showTaskListIfWanted();
    void updateReloadButton(int progress);

signals:
    void loadIconChange(QIcon icon);
    void titleChange(QString title);
    void newWebWnd(QString strUrl, bool current);
    void htmlPicked(QString strHtml);

public slots:
    void onPageCreated();
    void onLoadUrl();
    void onAddressChanged(QString strUrl);
    void onFaviconChanged(QString strImageUrl, int http_status_code, QIcon icon);
    void onLoadingProgressChanged(double progress);
    void onHtmlPicked(QString strHtml);
    void onBack();
    void onForward();
    void onReload();
    void onHome();
    void onShowTaskList();
    void onAddCatalogTask();
    void onAddRankTask();

protected:
    void firstPolishEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showInfo(const QString &text);
    void addRankTasks(const RankMenu &menu);
    void focusBrowser();

    Ui::WebWnd *ui;
    WebView *view = nullptr;
    bool idle = true;
    QString m_startUrl;
    // The page's title and the address it came with.
    QString m_pageTitle;
    QString m_pageTitleUrl;
    QIcon m_defaultIcon;
    QIcon m_stopIcon;
    QIcon m_reloadIcon;
    QIcon m_loadingIcons[4];
};
