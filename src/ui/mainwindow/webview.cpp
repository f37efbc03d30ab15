#include "webview.h"

namespace {
// Window dispositions that open a new window of some kind.
constexpr int NewForegroundTab = 3;
constexpr int NewWindow = 6;
} // namespace

WebView::WebView(const QString &url, QWidget *parent, Qt::WindowFlags flags)
    : QCefNorWidget(url, parent, flags)
{
    connect(this, &QCefWidget::pageBeforePopup, this, &WebView::onPageBeforePopup);
}

void WebView::onPageBeforePopup(QString strUrl, QString, int disposition, bool)
{
    if (disposition >= NewForegroundTab && disposition <= NewWindow)
        emit newWebView(strUrl, true);
}
