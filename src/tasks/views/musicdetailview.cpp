#include "musicdetailview.h"

#include "logprefix.h"
#include "sitepageparse.h"

#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

namespace {

enum ScriptId { PlayId = 1000, ClearId = 1100, SureId = 1200 };

const QString kPlayScript = QStringLiteral(
    "var vvvvPlay = document.getElementsByClassName('icon-icon_play_');    if (vvvvPlay.length > 0)    {        "
    "vvvvPlay[0].click();    }    return vvvvPlay.length;");
const QString kClearScript = QStringLiteral(
    "var vvvvClear = document.getElementsByClassName('clear_btn');    if (vvvvClear.length > 0)    {        "
    "vvvvClear[0].click();    }    return vvvvClear.length;");
const QString kSureScript = QStringLiteral(
    "var vvvvSure = document.getElementsByClassName('sure');    if (vvvvSure.length > 0)    {        "
    "vvvvSure[0].click();    }    return vvvvSure.length;");

// How long a closing view waits for its play list clean-up.
constexpr int kCleanUpWaitMs = 1000;

bool isWebAddress(const QString &url)
{
    const QString scheme = QUrl(url).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

MusicDetailView::MusicDetailView(const QString &url, bool hide, QWidget *parent, Qt::WindowFlags flags)
    : TaskView(url, hide, parent, flags)
{
}

void MusicDetailView::beginWork()
{
    connect(this, &QCefWidget::pageLoadEnd, this, &MusicDetailView::onPageLoadEnd);
    connect(this, &QCefWidget::pageBeforeResourceLoad, this, &MusicDetailView::onPageRequestFilter);
    connect(this, &QCefWidget::pageReportJavaScriptResult, this, &MusicDetailView::onPageJavaScriptResult);
    requestFilterKeys.append(QStringLiteral(".m4a"));
    requestFilterKeys.append(QStringLiteral(".mp3"));
    requestFilterOn = 1;
    if (readNames)
        connect(this, &TaskView::htmlPicked, this, &MusicDetailView::onHtmlPicked);
    // Until the page has loaded, the timer only bounds the wait for it.
    touch();
    startWorkTimer();
    TaskView::beginWork();
}

void MusicDetailView::onPageLoadEnd(int httpStatusCode)
{
    if (!isWorking())
        return;
    logPrefix(qDebug(), this) << "httpStatusCode=" << httpStatusCode;
    touch();
    m_pageStatus = httpStatusCode;
    if (!m_pageLoaded) {
        // From the first load on the ticks press play and count attempts.
        m_pageLoaded = true;
        stopWorkTimer();
        startWorkTimer();
    }
    if (readNames && !m_namesAsked) {
        m_namesAsked = true;
        m_namesPending = pickHtml();
    }
    clickPlay();
}

void MusicDetailView::onHtmlPicked(const QString &html)
{
    if (!isWorking() || !m_namesPending)
        return;
    readSongPageNamesOffThread(this, html, [this](const SongPageNames &names) {
        if (!isWorking())
            return;
        // Both or neither: a file name of the title alone would start
        // with the separator "-".
        if (!names.title.isEmpty() && !names.singer.isEmpty()) {
            article.Title = names.title;
            article.Singer = names.singer;
            logPrefix(qInfo(), this) << "歌曲页面的歌名和歌手，url=" << article.Url << "，歌名=" << names.title
                                     << "，歌手=" << names.singer;
        }
        m_namesPending = false;
        if (m_audioFound)
            endWork();
    });
}

void MusicDetailView::clickPlay()
{
    logPrefix(qInfo(), this) << "开始播放音乐，url=" << article.Url;
    executeJavaScriptAllFrames(PlayId, kPlayScript);
}

void MusicDetailView::clickClear()
{
    logPrefix(qInfo(), this) << "开始清空播放列表，url=" << article.Url;
    executeJavaScriptAllFrames(ClearId, kClearScript);
}

void MusicDetailView::clickSure()
{
    logPrefix(qInfo(), this) << "开始确认清空播放列表，url=" << article.Url;
    if (executeJavaScriptAllFrames(SureId, kSureScript) < 0)
        cleanUpDone();
}

void MusicDetailView::onPageRequestFilter(QString, QString, QString strUrl, int)
{
    if (!isWorking())
        return;
    // Only a request that goes to the network names a file to download
    // (a "blob:" or "data:" address may contain ".mp3" as well).
    if (!isWebAddress(strUrl)) {
        logPrefix(qDebug(), this) << "not an audio file address:" << strUrl;
        return;
    }
    logPrefix(qInfo(), this) << "找到要下载的歌曲文件，url=" << article.Url;
    article.setAudioUrl(strUrl);
    // The names are still being read: the end waits for them.
    if (m_namesPending) {
        m_audioFound = true;
        return;
    }
    endWork();
}

void MusicDetailView::onPageJavaScriptResult(int id, QVariant value)
{
    if (!isWorking())
        return;
    if (id == PlayId)
        m_buttonsSeen = qMax(m_buttonsSeen, value.toInt());
    if (id == PlayId && value.toInt() == 1)
        logPrefix(qInfo(), this) << "播放音乐结束，url=" << article.Url << "，id=" << id << "，ret=" << value.toString();
    else
        logPrefix(qDebug(), this) << "id=" << id << "ret=" << value;
}

void MusicDetailView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        TaskView::timerEvent(event);
        return;
    }
    if (!isWorking())
        return;
    if (!m_pageLoaded) {
        // A page that never finishes loading (an unreachable address).
        if (nowSecs() - lastActivity.load() > actionInterval()) {
            resultCode = -1;
            resultMessage = QStringLiteral("错误，任务超时。歌曲页面没有打开。");
            endWork();
        }
        return;
    }
    const int n = attempts++;
    if (n > simulateClickMax()) {
        resultCode = -1;
        resultMessage = QStringLiteral("错误，超过最大尝试次数。") + causeOfNoAudio();
        endWork();
        return;
    }
    clickPlay();
}

QString MusicDetailView::causeOfNoAudio() const
{
    if (m_pageStatus >= 400)
        return QStringLiteral("歌曲页面回答 HTTP %1。").arg(m_pageStatus);
    if (m_pageStatus <= 0)
        return QStringLiteral("歌曲页面回答错误。");
    if (m_buttonsSeen == 0)
        return QStringLiteral("没有找到播放按钮。");
    return QStringLiteral("按下播放按钮后没有音频请求。");
}

void MusicDetailView::endWork()
{
    if (isWorkEnded())
        return;
    m_cleanUp = CleanUpRunning;
    clickClear();
    cleanUpLater(500, [this] { clickSure(); });
    TaskView::endWork();
    // The confirmation's result tells that the clean-up has run.
    connect(this, &QCefWidget::pageReportJavaScriptResult, this, [this](int id, QVariant) {
        if (id == SureId)
            cleanUpDone();
    });
}

void MusicDetailView::cleanUpDone()
{
    if (m_cleanUp != CleanUpRunning)
        return;
    m_cleanUp = CleanUpDone;
    // Not inside the browser's own report: close from the event loop.
    if (m_closeWhenClean)
        QTimer::singleShot(0, this, [this] { close(); });
}

void MusicDetailView::closeAfterCleanUp()
{
    if (m_cleanUp != CleanUpRunning) {
        close();
        return;
    }
    m_closeWhenClean = true;
    QTimer::singleShot(kCleanUpWaitMs, this, [this] {
        if (!isBrowserClosed())
            close();
        else if (testAttribute(Qt::WA_DeleteOnClose))
            deleteLater(); // its browser went by itself: the view goes too
    });
}
