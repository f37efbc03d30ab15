#pragma once

#include "qcefdelegate.h"

// The delegate of QCefNcwWidget and its subclasses; behaves as QCefDelegate.
class QCefNcwDelegate : public QCefDelegate
{
public:
    explicit QCefNcwDelegate(QCefWidget *widget);
};
