#pragma once

#include "qcefwidget.h"

// A browser widget served by the Ncw client and delegate.
class QCefNcwWidget : public QCefWidget
{
    Q_OBJECT

public:
    explicit QCefNcwWidget(const QString &url, QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    explicit QCefNcwWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    int createClient() override;
};
