#include "qcefhideextwidget.h"

#include "hiddenbrowser.h"

QCefHideExtWidget::QCefHideExtWidget(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : QCefExtWidget(url, parent, flags)
{
    if (hide) {
        setUpHiddenWidget(this, "QCefHideExtWidget");
        // Its pages play only to reveal their audio: nobody is to hear them.
        setStartsMuted(true);
    }
}

void QCefHideExtWidget::firstPolishEvent(QEvent *)
{
    if (isBrowserClosed())
        return;
    createWindow();
    createClient();
    createBrowser(startUrl(), QSize(1024, 768), 0x4E000000, 0x08000000);
}
