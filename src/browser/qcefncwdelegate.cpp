/*
 * Hands the widget to QCefDelegate and adds nothing of its own.
 */
#include "qcefncwdelegate.h"

QCefNcwDelegate::QCefNcwDelegate(QCefWidget *widget)
    : QCefDelegate(widget)
{
}
