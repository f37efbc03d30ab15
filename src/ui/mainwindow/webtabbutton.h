#pragma once

#include <QWidget>

class QLabel;
class QTabWidget;

namespace Ui {
class WebTabButton;
}

// The button bar in the top-right corner of the tab widget, which doubles
// as the window's title bar: new tab, a title area, the main menu and, in
// frameless mode, minimise, maximise and close.
class WebTabButton : public QWidget
{
    Q_OBJECT

public:
    explicit WebTabButton(QWidget *parent = nullptr);
    ~WebTabButton() override;

    // The tab widget that owns the bar; its width decides the bar's width.
    void setTabWidget(QTabWidget *tabWidget);
    QLabel *titleLabel() const;
    QSize sizeHint() const override;

signals:
    void btNewClicked(bool checked);
    void btMenuClicked(bool checked);
    void btMinClicked(bool checked);
    void btMaxClicked(bool checked);
    void btCloseClicked(bool checked);

private:
    Ui::WebTabButton *ui;
    QTabWidget *m_tabWidget = nullptr;
};
