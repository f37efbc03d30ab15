#pragma once
// The about dialog: logo, title and version, notes and version history.

#include <QDialog>

#include <memory>

namespace Ui {
class AboutMeDlg;
}

class AboutMeDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutMeDlg(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AboutMeDlg() override;

    // Also keeps the geometry when the run ends without a close event.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::AboutMeDlg> ui;
};
