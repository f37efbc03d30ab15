#pragma once

#include "qcefnorwidget.h"

// A browser widget that works unseen (hide true): off screen, disabled,
// never shown; its browser is created at 1024 x 768.
class QCefHideWidget : public QCefNorWidget
{
    Q_OBJECT

public:
    explicit QCefHideWidget(bool hide, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void firstPolishEvent(QEvent *event) override;
};
