/*
 * Fills the about dialog from the build's name, version and date, then restores its saved
 * geometry.
 */
#include "aboutmedlg.h"
#include "ui_aboutmedlg.h"

#include "appconst.h"
#include "geometry.h"

namespace {

// Holds non-ASCII text, so it is decoded as UTF-8 before %1 and %2 are replaced.
const char AboutText[] =
    "<h3>使用提示</h3>"
    "<ol>"
    "<li>本软件通过浏览器访问音乐网站下载音乐。音乐网站改版后，本软件可能无法正常工作，"
    "需要等待软件更新；作者不能保证一定会提供更新。</li>"
    "<li>继续使用本软件，即表示您已了解并接受上述情况。</li>"
    "</ol>"
    "<h3>联系方式</h3>"
    "<p>制作：Corvanta<br/>"
    "问题反馈：melodrop@corvanta.example</p>"
    "<h3>版本历史</h3>"
    // This release: the version and date the build gives (%1, %2).
    "<p><b>%1（%2）</b></p>"
    "<ul>"
    "<li>在标签页中浏览音乐网站，一键下载歌单、专辑、歌手和排行榜中的全部歌曲。</li>"
    "<li>任务列表：顺序下载、失败重试、重启后继续未完成的任务。</li>"
    "<li>选项配置：保存目录、超时时间、尝试次数、同时下载的任务数。</li>"
    "</ul>";

} // namespace

AboutMeDlg::AboutMeDlg(QWidget *parent, Qt::WindowFlags flags)
    : GeometryDialog<QDialog>(parent, flags)
    , ui(std::make_unique<Ui::AboutMeDlg>())
{
    ui->setupUi(this);
    // Replaces the window flags handed to the constructor, leaving a dialog with a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->lb2->setText(QStringLiteral("%1 %2").arg(QLatin1String(AppConst::ApplicationName),
                                                 QLatin1String(AppConst::Version)));
    ui->teCopyright->setHtml(
        QString::fromUtf8(AboutText).arg(QLatin1String(AppConst::Version), QLatin1String(AppConst::ReleaseDate)));
    // Comes last, so that the form's own size from setupUi does not override the restored one.
    restoreWindowGeometry(this);
}

// Defined here, where the generated Ui class is complete, as unique_ptr needs to delete it.
AboutMeDlg::~AboutMeDlg() = default;
