#pragma once

#include "qcefncwwidget.h"

// The visible browser widget of the program's page windows.
class QCefNorWidget : public QCefNcwWidget
{
    Q_OBJECT

public:
    explicit QCefNorWidget(const QString &url, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    explicit QCefNorWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
