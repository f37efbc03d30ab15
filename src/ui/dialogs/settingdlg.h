#pragma once
// The settings dialog: save folder, time-outs, retry limits, the number of
// parallel downloads and the behaviour switches of the one in-memory Cfg.
// "应用" stores the controls and writes the settings file; "确定" does the same
// and closes; "取消" closes without storing anything.

#include "extenddialog.h"
#include "geometrydialog.h"

#include <functional>
#include <memory>

namespace Ui {
class SettingDlg;
}

class SettingDlg : public GeometryDialog<ExtendDialog>
{
    Q_OBJECT

public:
    // Asks the user for a folder: the chosen folder, or an empty string when
    // the user cancelled.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &startFolder)>;

    explicit SettingDlg(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SettingDlg() override;

    // Replaces the platform's folder chooser (tests answer it themselves).
    void setFolderChooser(FolderChooser chooser);

public slots:
    void on_btSelSavePath_clicked();
    void on_btApply_clicked();
    void on_btCancel_clicked();
    void on_btOk_clicked();

private:
    void fillControls();
    void storeControls();

    std::unique_ptr<Ui::SettingDlg> ui;
    FolderChooser m_folderChooser;
};
