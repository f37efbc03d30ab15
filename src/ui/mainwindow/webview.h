#pragma once

#include "qcefnorwidget.h"

// The visible browser of a page window. Windows the page opens (links to a
// new tab or window, popups) become new tabs instead.
class WebView : public QCefNorWidget
{
    Q_OBJECT

public:
    explicit WebView(const QString &url, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void newWebView(QString strUrl, bool current);

public slots:
    void onPageBeforePopup(QString strUrl, QString title, int disposition, bool user_gesture);
};
