#pragma once

#include "qcefextwidget.h"

// The base of the hidden task views: a QCefExtWidget that works unseen
// (hide true); its browser is created at 1024 x 768 at the first polish.
class QCefHideExtWidget : public QCefExtWidget
{
    Q_OBJECT

public:
    QCefHideExtWidget(const QString &url, bool hide, QWidget *parent = nullptr,
                      Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void firstPolishEvent(QEvent *event) override;
};
