#include "qcefhideextwidget.h"

#include "hiddenbrowser.h"

QCefHideExtWidget::QCefHideExtWidget(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : QCefExtWidget(url, parent, flags)
{
    if (hide)
        setUpHiddenWidget(this, "QCefHideExtWidget");
}

void QCefHideExtWidget::firstPolishEvent(QEvent *)
{
    if (isBrowserClosed())
        return;
    createWindow();
    createClient();
    createBrowser(startUrl(), QSize(1024, 768), 0x4E000000, 0x08000000);
}
