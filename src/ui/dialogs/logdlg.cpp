#include "logdlg.h"
#include "ui_logdlg.h"

#include "geometry.h"
#include "loghandler.h"
#include "logstore.h"

#include <QScrollBar>

LogDlg::LogDlg(QWidget *parent, Qt::WindowFlags flags)
    : GeometryDialog<QDialog>(parent, flags)
    , ui(std::make_unique<Ui::LogDlg>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    restoreWindowGeometry(this);
}

LogDlg::~LogDlg() = default;

void LogDlg::loadLog()
{
    if (!LogStore::instance())
        return;
    // One paragraph per line, oldest first. Plain text: a line may quote a
    // page's text, which must not be read as markup.
    ui->teLog->setPlainText(logSnapshot().join(QLatin1Char('\n')));
    QScrollBar *bar = ui->teLog->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogDlg::on_btLoadLog_clicked()
{
    loadLog();
}

void LogDlg::showEvent(QShowEvent *event)
{
    loadLog();
    QDialog::showEvent(event);
}
