#pragma once
// The about dialog: logo, title and version, notes and version history.

#include "geometrydialog.h"

#include <QDialog>

#include <memory>

namespace Ui {
class AboutMeDlg;
}

class AboutMeDlg : public GeometryDialog<QDialog>
{
    Q_OBJECT

public:
    explicit AboutMeDlg(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AboutMeDlg() override;

private:
    std::unique_ptr<Ui::AboutMeDlg> ui;
};
