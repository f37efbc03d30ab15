#include "qcefhidewidget.h"

#include "hiddenbrowser.h"

QCefHideWidget::QCefHideWidget(bool hide, QWidget *parent, Qt::WindowFlags flags)
    : QCefNorWidget(parent, flags)
{
    if (hide) {
        setUpHiddenWidget(this, "QCefHideWidget");
        // Its pages play only to reveal their audio: nobody is to hear them.
        setStartsMuted(true);
    }
}

void QCefHideWidget::firstPolishEvent(QEvent *)
{
    if (isBrowserClosed())
        return;
    setGeometry(parkedGeometry());
    createWindow();
    createClient();
    createBrowser(startUrl(), parkedGeometry().size(), 0x4E000000, 0x08000000);
}
