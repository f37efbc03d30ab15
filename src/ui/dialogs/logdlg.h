#pragma once
// Shows the lines of the in-memory log, as they were when the dialog was
// shown or "刷新日志" was last pressed.

#include "geometrydialog.h"

#include <QDialog>

#include <memory>

namespace Ui {
class LogDlg;
}

class LogDlg : public GeometryDialog<QDialog>
{
    Q_OBJECT

public:
    explicit LogDlg(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LogDlg() override;

public slots:
    void on_btLoadLog_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadLog();

    std::unique_ptr<Ui::LogDlg> ui;
};
