/*
 * Forwards both constructors, with or without a start address, to QCefNcwWidget.
 */
#include "qcefnorwidget.h"

QCefNorWidget::QCefNorWidget(const QString &url, QWidget *parent, Qt::WindowFlags flags)
    : QCefNcwWidget(url, parent, flags)
{
}

QCefNorWidget::QCefNorWidget(QWidget *parent, Qt::WindowFlags flags)
    : QCefNcwWidget(parent, flags)
{
}
