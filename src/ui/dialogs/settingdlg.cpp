/*
 * Copies the settings of the shared Cfg into the controls when the dialog is built, and back when
 * the user applies or confirms. The two copy routines mirror each other, so a new setting needs a
 * line in both. Until a storing button is pressed, edits live in the controls alone. Without a Cfg
 * instance both routines do nothing.
 */
#include "settingdlg.h"
#include "ui_settingdlg.h"

#include "cfg.h"
#include "geometry.h"

#include <QDir>
#include <QFileDialog>

namespace {

QString chooseFolder(QWidget *parent, const QString &caption, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
}

// The text read as a decimal integer; anything else is 0 (the settings file
// then corrects it when it is written).
qint32 decimalOf(const QLineEdit *edit)
{
    bool ok = false;
    // toInt() also fails on overflow: " 15 " gives 15, while "1.5", "0x10" and "99999999999" give
    // 0.
    const int value = edit->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

qint32 flagOf(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}

} // namespace

SettingDlg::SettingDlg(QWidget *parent, Qt::WindowFlags flags)
    : GeometryDialog<ExtendDialog>(parent, flags)
    , ui(std::make_unique<Ui::SettingDlg>())
    , m_folderChooser(chooseFolder)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // The ranges come before fillControls(): a spin box clamps setValue() to its current range, so
    // a stored number outside the old range would be changed and later saved that way.
    ui->sbMaxTask->setRange(CfgMain::MaxTaskFloor, CfgMain::MaxTaskCeiling);
    ui->sbMaxRetry->setRange(CfgMain::MaxRetryFloor, CfgMain::MaxRetryCeiling);
    restoreWindowGeometry(this);
    fillControls();
}

SettingDlg::~SettingDlg() = default;

void SettingDlg::setFolderChooser(FolderChooser chooser)
{
    // An empty function falls back to the platform's chooser, as calling an empty std::function
    // throws.
    m_folderChooser = chooser ? std::move(chooser) : FolderChooser(chooseFolder);
}

void SettingDlg::fillControls()
{
    const Cfg *cfg = Cfg::instance();
    if (!cfg)
        return;
    const CfgMain &main = cfg->main;
    ui->leSavePath->setText(main.effectiveSavePath());
    ui->leActionInterval->setText(QString::number(main.ActionInterval));
    ui->leSimulateScrollInterval->setText(QString::number(main.SimulateClickInterval));
    ui->leSimulateScrollMax->setText(QString::number(main.SimulateClickMax));
    ui->sbMaxTask->setValue(main.MaxTask);
    ui->sbMaxRetry->setValue(main.MaxRetry);
    ui->cbShowDownTask->setChecked(main.ShowDownTask > 0);
    ui->cbShowDownTips->setChecked(main.ShowDownTips > 0);
    ui->cbAddDuplicateTask->setChecked(main.AddDuplicateTask > 0);
    ui->cbDownExistFile->setChecked(main.DownExistFile > 0);
    ui->cbNotify->setChecked(main.Notify > 0);
    ui->cbWriteTags->setChecked(main.WriteTags > 0);
    ui->cbWritePlaylist->setChecked(main.WritePlaylist > 0);
    ui->cbFinishedPowerOff->setChecked(main.FinishedPowerOff > 0);
}

void SettingDlg::storeControls()
{
    Cfg *cfg = Cfg::instance();
    if (!cfg)
        return;
    CfgMain &main = cfg->main;
    main.SavePath = ui->leSavePath->text();
    main.ActionInterval = decimalOf(ui->leActionInterval);
    main.SimulateClickInterval = decimalOf(ui->leSimulateScrollInterval);
    main.SimulateClickMax = decimalOf(ui->leSimulateScrollMax);
    main.MaxTask = ui->sbMaxTask->value();
    main.MaxRetry = ui->sbMaxRetry->value();
    main.ShowDownTask = flagOf(ui->cbShowDownTask);
    main.ShowDownTips = flagOf(ui->cbShowDownTips);
    main.AddDuplicateTask = flagOf(ui->cbAddDuplicateTask);
    main.DownExistFile = flagOf(ui->cbDownExistFile);
    main.Notify = flagOf(ui->cbNotify);
    main.WriteTags = flagOf(ui->cbWriteTags);
    main.WritePlaylist = flagOf(ui->cbWritePlaylist);
    main.FinishedPowerOff = flagOf(ui->cbFinishedPowerOff);
    cfg->save();
}

void SettingDlg::on_btSelSavePath_clicked()
{
    const Cfg *cfg = Cfg::instance();
    const QString start = cfg ? cfg->LastPath : QString();
    const QString folder = m_folderChooser(this, QStringLiteral("请选择保存文件的目录"), start);
    // An empty answer means cancelled, and the path already in the edit stays. Otherwise only the
    // edit changes; Cfg gets the path with the next storeControls().
    if (!folder.isEmpty())
        ui->leSavePath->setText(QDir::toNativeSeparators(folder));
}

// setupUi() connects this slot by its name, as it does the other on_ slots, so renaming the button
// or the slot alone drops the connection.
void SettingDlg::on_btApply_clicked()
{
    storeControls();
}

void SettingDlg::on_btCancel_clicked()
{
    // Goes through the close event, which stores the window geometry while the settings stay as
    // they were.
    close();
}

void SettingDlg::on_btOk_clicked()
{
    storeControls();
    accept();
}
