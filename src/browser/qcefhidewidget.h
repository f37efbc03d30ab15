#pragma once

#include "qcefnorwidget.h"

// A browser widget that works unseen (hide true): parked off screen at
// 1024 x 768 (parkedGeometry()), disabled, never shown; its browser is
// created at that size.
class QCefHideWidget : public QCefNorWidget
{
    Q_OBJECT

public:
    explicit QCefHideWidget(bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void firstPolishEvent(QEvent *event) override;
};
