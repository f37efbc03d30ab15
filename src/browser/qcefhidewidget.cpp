#include "qcefhidewidget.h"

#include "hiddenbrowser.h"

QCefHideWidget::QCefHideWidget(bool hide, QWidget *parent, Qt::WindowFlags flags)
    : QCefNorWidget(parent, flags)
{
    if (hide)
        setUpHiddenWidget(this, "QCefHideWidget");
}

void QCefHideWidget::firstPolishEvent(QEvent *)
{
    if (isBrowserClosed())
        return;
    setGeometry(-10240, -10240, 2048, 2048);
    createWindow();
    createClient();
    createBrowser(startUrl(), QSize(1024, 768), 0x4E000000, 0x08000000);
}
