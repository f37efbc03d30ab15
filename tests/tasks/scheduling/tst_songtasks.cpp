// Song tasks in a real browser against the fixture site: the song page is
// opened, its play button pressed, the audio request found and the file
// downloaded under Singer/Singer-Title.ext with the bytes the site sent;
// every way this can fail ends with its code and message and leaves no file
// under the final name; a catalog's songs all arrive, one task after another
// and three at once; real MP3 and M4A files arrive with the song's tags.

#include "articletask.h"
#include "audiosamples.h"
#include "browsertest.h"
#include "catalogtask.h"
#include "createtask.h"
#include "downloadarchive.h"
#include "downview.h"
#include "fixturesite.h"
#include "infolines.h"
#include "hiddenbrowser.h"
#include "musicdetailview.h"
#include "qcefhidewidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>
#include <vector>

#include <QApplication>

// The hidden views of the kind that are still there (an ended song's views
// go once their browsers have closed).
template <class View>
int liveViews()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<View *>(widget) != nullptr;
    return count;
}

namespace {

int indexOfLine(const QStringList &lines, const QString &text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i;
    }
    return -1;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the site serves at url, fetched outside the browser.
QByteArray fetch(const QString &url)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!reply->isFinished())
        QSignalSpy(reply.get(), &QNetworkReply::finished).wait(60000);
    return reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A view with nothing but the default timer rule.
class TickingView : public TaskView
{
public:
    TickingView()
        : TaskView(QString(), true, nullptr, Qt::Tool)
    {
    }

protected:
    void beginWork() override
    {
        touch();
        startWorkTimer();
        TaskView::beginWork();
    }
};

} // namespace

class TestSongTasks : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;
    // Refuses the first two audio requests of every song with 429.
    FixtureSite busySite;
    std::unique_ptr<QTemporaryDir> saveDir;

    QString savePath() const { return saveDir->path(); }

    ArticleInfo song(quint32 rid, const QString &query = QString(), const QString &title = QString()) const
    {
        ArticleInfo a;
        a.Id = QString::number(rid);
        a.Url = site.httpUrl(QStringLiteral("/play_detail/%1%2").arg(rid).arg(query));
        a.Singer = QStringLiteral("Ann");
        a.Title = title.isEmpty() ? QStringLiteral("Song %1").arg(rid) : title;
        a.CatalogUrl = site.httpUrl(QStringLiteral("/playlist_detail/1"));
        return a;
    }

    static std::unique_ptr<ArticleTask> makeTask(const ArticleInfo &a)
    {
        auto task = std::make_unique<ArticleTask>();
        task->setArticle(a);
        task->TaskId = a.Url;
        return task;
    }

    static bool runToEnd(ArticleTask &task)
    {
        task.start();
        return waitFor([&] { return task.TaskState == BaseTask::Ended; });
    }

    // Nothing under the final name, and the song's folder holds nothing
    // else but a ".temp" file.
    void verifyNoFinalFile(const ArticleTask &task)
    {
        const QString path = task.article.audioFilePath(savePath());
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    }

    bool allEnded(const std::vector<std::unique_ptr<ArticleTask>> &tasks)
    {
        for (const auto &task : tasks) {
            if (task->TaskState != BaseTask::Ended)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadsTheSongFile_data();
    void downloadsTheSongFile();
    void failureEndsWithCodeAndMessage_data();
    void failureEndsWithCodeAndMessage();
    void storageFailures_data();
    void storageFailures();
    void oldFileStaysUntilTheNewOneIsWhole_data();
    void oldFileStaysUntilTheNewOneIsWhole();
    void skipRules_data();
    void skipRules();
    void onlyWebAddressesAreAudio_data();
    void onlyWebAddressesAreAudio();
    void playListClearedBeforeTheViewCloses();
    void viewClosedRightAfterItsEndStillClearsThePlayList();
    void defaultTimerRule_data();
    void defaultTimerRule();
    void progressLines_data();
    void progressLines();
    void stoppedWhileWorkingEndsAtOnce_data();
    void stoppedWhileWorkingEndsAtOnce();
    void oddSongNamesStayInsideTheSaveFolder();
    void catalogSongsArriveWhole_data();
    void catalogSongsArriveWhole();
    void taskRoundTripsAfterARun();
    void sameNameSongsKeepTheirOwnFiles_data();
    void sameNameSongsKeepTheirOwnFiles();
    void existingFileIsCheckedOnceTheExtensionIsKnown_data();
    void existingFileIsCheckedOnceTheExtensionIsKnown();
    void rankListRunAgainListsAnew();
    void songFileIsTagged_data();
    void songFileIsTagged();
    void hiddenSongPagesMakeNoSound();
    void busyAudioIsAskedAgainInTheSameRun();
};

void TestSongTasks::initTestCase()
{
    InfoLines::install();
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY2(busySite.start({"--audio-busy=1:1"}), qPrintable(busySite.errorString()));
}

void TestSongTasks::init()
{
    saveDir = std::make_unique<QTemporaryDir>();
    QVERIFY(saveDir->isValid());
    CfgMain &settings = Cfg::instance()->main;
    settings.SiteHost = site.host();
    settings.SavePath = savePath();
    // Generous limits: a loaded machine takes seconds for a page. The tests
    // that want a limit to run out lower it themselves.
    settings.SimulateClickInterval = 1;
    settings.SimulateClickMax = 30;
    settings.ActionInterval = 120;
    settings.DownExistFile = 0;
    settings.WriteTags = 1;
    DownloadArchive::instance()->setFilePath(QDir(savePath()).filePath(QStringLiteral("profile/downloads.jsonl")));
}

void TestSongTasks::cleanupTestCase()
{
    QVERIFY(liveBrowsersGone());
    InfoLines::remove();
}

void TestSongTasks::downloadsTheSongFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ext");
    QTest::newRow("mp3") << int(FixtureSite::NormalSong) << "mp3";
    QTest::newRow("m4a") << int(FixtureSite::M4aSong) << "m4a";
    QTest::newRow("two play buttons") << int(FixtureSite::TwoPlayButtons) << "mp3";
    QTest::newRow("two audio requests: the first") << int(FixtureSite::TwoAudioRequests) << "m4a";
    QTest::newRow("no length") << int(FixtureSite::AudioNoLength) << "mp3";
    QTest::newRow("chunked") << int(FixtureSite::AudioChunked) << "mp3";
    QTest::newRow("small pieces") << int(FixtureSite::AudioSmallPieces) << "mp3";
    QTest::newRow("no-store") << int(FixtureSite::AudioNoStore) << "mp3";
}

void TestSongTasks::downloadsTheSongFile()
{
    QFETCH(int, mode);
    QFETCH(QString, ext);
    const quint32 rid = FixtureSite::songId(FixtureSite::SongMode(mode), 1001 + quint32(mode));
    auto task = makeTask(song(rid));
    QSignalSpy starts(task.get(), &BaseTask::taskStart);
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    QSignalSpy progress(task.get(), &ArticleTask::taskProgress);
    QVERIFY(runToEnd(*task));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
    const QByteArray expected = FixtureSite::audioFile(rid);
    // Whatever progress the browser reported on the way (a small file may
    // come whole at once): growing, within the file, for the task's row.
    qlonglong before = 0;
    for (const QList<QVariant> &report : qAsConst(progress)) {
        QCOMPARE(report.at(0).value<TaskTreeWidgetItem *>(), task->item);
        const qlonglong received = report.at(1).toLongLong();
        const qlonglong total = report.at(2).toLongLong();
        QVERIFY(received >= before && received <= expected.size());
        QVERIFY(total <= 0 || total == expected.size());
        before = received;
    }
    QVERIFY2(task->resultMessage.startsWith(QStringLiteral("成功。接收字节数%1，总字节数").arg(expected.size())),
             qPrintable(task->resultMessage));
    QCOMPARE(task->article.AudioExt, ext);
    QVERIFY(task->article.AudioUrl.startsWith(site.httpUrl(QStringLiteral("/audio/%1.%2").arg(rid).arg(ext))));
    const QString path = QDir(savePath()).filePath(QStringLiteral("Ann/Ann-Song %1.%2").arg(rid).arg(ext));
    QCOMPARE(task->article.audioFilePath(savePath()), QDir::toNativeSeparators(path));
    QVERIFY(readAll(path) == expected);
    QVERIFY(!QFileInfo::exists(path + ".temp"));

    // The lines of the run, in the order the steps happen.
    const QStringList lines = InfoLines::containing(task->article.Url);
    int at = 0;
    for (const char *text : {"开始, url=", "开始播放音乐，url=", "找到要下载的歌曲文件，url=", "开始下载音频文件，url=",
                             "完成音频文件下载，url=", "结束, url="}) {
        at = indexOfLine(lines, QString::fromUtf8(text), at);
        QVERIFY2(at >= 0, text);
    }
    QVERIFY(indexOfLine(lines, QStringLiteral("开始清空播放列表，url=")) >= 0);
    QVERIFY(lines.at(indexOfLine(lines, QStringLiteral("完成音频文件下载"))).contains(QDir::toNativeSeparators(path)));
}

void TestSongTasks::failureEndsWithCodeAndMessage_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("limit"); // the limit the row lowers: attempts, load, transfer or none
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // the message, or its start when it ends in "…"
    QTest::addColumn<QString>("cause");   // what the message says of the cause, at its end

    // Each failure keeps its first words and names its cause after them.
    const QString attempts = QStringLiteral("错误，超过最大尝试次数。");
    const QString bytes = QStringLiteral("错误，接收字节数…");
    QTest::newRow("no play button") << int(FixtureSite::NoPlayButton) << "attempts" << -1 << attempts + "…"
                                    << "没有找到播放按钮。";
    QTest::newRow("play button requests nothing") << int(FixtureSite::DeadPlayButton) << "attempts" << -1
                                                  << attempts + "…" << "按下播放按钮后没有音频请求。";
    QTest::newRow("404 song page") << int(FixtureSite::SongPage404) << "attempts" << -1 << attempts + "…"
                                   << "歌曲页面回答 HTTP 404。";
    QTest::newRow("500 song page") << int(FixtureSite::SongPage500) << "attempts" << -1 << attempts + "…"
                                   << "歌曲页面回答 HTTP 500。";
    QTest::newRow("song page never loads") << int(FixtureSite::SongPageHangs) << "load" << -1
                                           << "错误，任务超时。…" << "歌曲页面没有打开。";
    QTest::newRow("unreachable song address") << -1 << "load" << -1 << "错误，任务超时。…" << "歌曲页面没有打开。";
    QTest::newRow("404 audio") << int(FixtureSite::Audio404) << "none" << -1 << bytes << "网站没有这个文件（HTTP 404）。";
    QTest::newRow("500 audio") << int(FixtureSite::Audio500) << "none" << -1 << bytes << "网站出错或要求放慢（HTTP 5xx 或 429）。";
    QTest::newRow("stalled transfer") << int(FixtureSite::AudioStall) << "transfer" << -1 << "错误，下载超时。…"
                                      << "下载停滞";
    QTest::newRow("dropped transfer") << int(FixtureSite::AudioDrop) << "none" << -1 << bytes << "连接中断，已接收";
}

void TestSongTasks::failureEndsWithCodeAndMessage()
{
    QFETCH(int, mode);
    QFETCH(QString, limit);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    CfgMain &settings = Cfg::instance()->main;
    if (limit == "attempts")
        settings.SimulateClickMax = 2;
    else if (limit == "load")
        settings.ActionInterval = 3;
    ArticleInfo a;
    QTcpServer closed;
    if (mode < 0) {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        a = song(2001);
        a.Url = QStringLiteral("http://127.0.0.1:%1/play_detail/2001").arg(closed.serverPort());
        closed.close();
    } else {
        a = song(FixtureSite::songId(FixtureSite::SongMode(mode), 2001 + quint32(mode)));
    }
    auto task = makeTask(a);
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    task->start();
    if (limit == "transfer") {
        // Half the file has come; from now on nothing more will.
        QVERIFY(waitFor([&] { return task->TaskState == BaseTask::Ended || (task->downView && task->downView->lastReceived > 0); }));
        settings.ActionInterval = 2;
    }
    QVERIFY(waitFor([&] { return task->TaskState == BaseTask::Ended; }));
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->resultCode, code);
    if (message.endsWith(QChar(0x2026)))
        QVERIFY2(task->resultMessage.startsWith(message.chopped(1)), qPrintable(task->resultMessage));
    else
        QCOMPARE(task->resultMessage, message);
    QVERIFY2(task->resultMessage.contains(cause), qPrintable(task->resultMessage));
    verifyNoFinalFile(*task);
}

void TestSongTasks::storageFailures_data()
{
    QTest::addColumn<bool>("folderBlocked"); // else the final name is taken by a folder
    QTest::newRow("save folder cannot be made") << true;
    QTest::newRow("final name cannot be given") << false;
}

void TestSongTasks::storageFailures()
{
    QFETCH(bool, folderBlocked);
    const quint32 rid = FixtureSite::songId(FixtureSite::NormalSong, 3001);
    auto task = makeTask(song(rid));
    const QString finalPath = task->article.audioFilePath(savePath());
    if (folderBlocked) {
        // A file where the save folder's parent should be: no folder can be
        // made below it, whoever runs the test.
        QVERIFY(writeFile(QDir(savePath()).filePath("blocked"), "x"));
        Cfg::instance()->main.SavePath = QDir(savePath()).filePath("blocked/music");
    } else {
        Cfg::instance()->main.DownExistFile = 1;
        QVERIFY(QDir().mkpath(finalPath));
    }
    QVERIFY(runToEnd(*task));
    QCOMPARE(task->resultCode, -1);
    if (folderBlocked) {
        QCOMPARE(task->resultMessage, QStringLiteral("存储错误，无法创建保存文件的目录。"));
    } else {
        QCOMPARE(task->resultMessage, QStringLiteral("存储错误，无法保存下载的文件。"));
        QVERIFY(QFileInfo(finalPath).isDir());
        QVERIFY(readAll(finalPath + ".temp") == FixtureSite::audioFile(rid)); // the download is kept
    }
}

void TestSongTasks::oldFileStaysUntilTheNewOneIsWhole_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("new file arrives") << int(FixtureSite::NormalSong) << true;
    QTest::newRow("transfer dropped") << int(FixtureSite::AudioDrop) << false;
    QTest::newRow("audio refused") << int(FixtureSite::Audio404) << false;
}

void TestSongTasks::oldFileStaysUntilTheNewOneIsWhole()
{
    QFETCH(int, mode);
    QFETCH(bool, replaced);
    Cfg::instance()->main.DownExistFile = 1;
    const quint32 rid = FixtureSite::songId(FixtureSite::SongMode(mode), 4001);
    auto task = makeTask(song(rid, QString(), QStringLiteral("Kept")));
    const QString path = task->article.audioFilePath(savePath());
    const QByteArray old("the song as downloaded last year");
    QVERIFY(writeFile(path, old));
    QVERIFY(runToEnd(*task));
    if (replaced) {
        QCOMPARE(task->resultCode, 0);
        QVERIFY(readAll(path) == FixtureSite::audioFile(rid));
    } else {
        QVERIFY(task->resultCode != 0);
        QCOMPARE(readAll(path), old);
    }
}

void TestSongTasks::skipRules_data()
{
    QTest::addColumn<bool>("notListen");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    QTest::newRow("not playable on a PC") << true << 1 << "音乐禁止在PC端播放。" << "音乐禁止在PC端播放，url=";
    QTest::newRow("file exists") << false << 2 << "跳过。文件已经存在。" << "跳过已经存在的文件，url=";
}

void TestSongTasks::skipRules()
{
    QFETCH(bool, notListen);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, line);
    ArticleInfo a = song(FixtureSite::songId(FixtureSite::NormalSong, notListen ? 5001 : 5002));
    a.NotListen = notListen;
    auto task = makeTask(a);
    if (!notListen)
        QVERIFY(writeFile(task->article.audioFilePath(savePath()), "old"));
    QSignalSpy starts(task.get(), &BaseTask::taskStart);
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    QCOMPARE(task->start(), 0);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->resultCode, code);
    QCOMPARE(task->resultMessage, message);
    QCOMPARE(task->RunLoop, 1);
    QVERIFY(!task->detailView && !task->downView);
    QVERIFY(indexOfLine(InfoLines::containing(a.Url), line) >= 0);
}

void TestSongTasks::onlyWebAddressesAreAudio_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("taken");
    QTest::newRow("blob") << "blob:http://127.0.0.1/5f3a.mp3" << false;
    QTest::newRow("data") << "data:audio/mpeg;base64,SUQz.mp3" << false;
    QTest::newRow("file") << "file:///tmp/x.mp3" << false;
    QTest::newRow("http") << "http://127.0.0.1:1/audio/1.mp3" << true;
    QTest::newRow("https") << "https://127.0.0.1:1/audio/1.m4a?x=1" << true;
}

void TestSongTasks::onlyWebAddressesAreAudio()
{
    // A page whose play button requests nothing: only the request reported
    // here can end the view.
    QFETCH(QString, address);
    QFETCH(bool, taken);
    MusicDetailView view(song(FixtureSite::songId(FixtureSite::DeadPlayButton, 6001)).Url, true, nullptr, Qt::Tool);
    QSignalSpy starts(&view, &TaskView::taskStart);
    QSignalSpy ends(&view, &TaskView::taskEnd);
    parkOffscreen(&view);
    QVERIFY(waitFor([&] { return starts.count() == 1; }));
    emit view.pageBeforeResourceLoad(".mp3", "GET", address, 0);
    QCOMPARE(ends.count(), taken ? 1 : 0);
    QCOMPARE(view.article.AudioUrl, taken ? address : QString());
    if (!taken) {
        const QString real = site.httpUrl("/audio/6001.mp3");
        emit view.pageBeforeResourceLoad(".mp3", "GET", real, 0);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(view.article.AudioUrl, real);
    }
    view.close();
}

void TestSongTasks::playListClearedBeforeTheViewCloses()
{
    // A download that is over at once: the song page view's confirmation
    // of the clearing still reaches the page before its browser goes.
    const quint32 rid = FixtureSite::songId(FixtureSite::NormalSong, 7001);
    auto task = makeTask(song(rid, QStringLiteral("?size=100")));
    QVERIFY(runToEnd(*task));
    QCOMPARE(task->resultCode, 0);
    QVERIFY(!site.waitForRequests(QStringLiteral("/play_list/clear?rid=%1").arg(rid), 1, 60000).isEmpty());
    // The views of the ended run go, the song page's once its clearing is
    // done and its browser has closed.
    QVERIFY(!task->detailView && !task->downView);
    QVERIFY(waitFor([&] { return liveViews<MusicDetailView>() == 0 && liveViews<DownView>() == 0; }, 30000));
}

void TestSongTasks::viewClosedRightAfterItsEndStillClearsThePlayList()
{
    // The task is done with the song page view the moment it ends (the
    // quickest download there could be): the confirmation, due half a
    // second after the end, still reaches the page.
    const quint32 rid = FixtureSite::songId(FixtureSite::DeadPlayButton, 7002);
    MusicDetailView view(song(rid).Url, true, nullptr, Qt::Tool);
    view.article = song(rid);
    QSignalSpy ends(&view, &TaskView::taskEnd);
    parkOffscreen(&view);
    QVERIFY(waitFor([&] { return indexOfLine(InfoLines::containing(view.article.Url), QStringLiteral("开始播放音乐")) >= 0; }));
    emit view.pageBeforeResourceLoad(".mp3", "GET", site.httpUrl("/audio/7002.mp3"), 0);
    QCOMPARE(ends.count(), 1);
    QVERIFY(view.isCleaningUp());
    view.closeAfterCleanUp();
    QVERIFY(!site.waitForRequests(QStringLiteral("/play_list/clear?rid=%1").arg(rid), 1, 60000).isEmpty());
    QVERIFY(waitFor([&] { return view.isBrowserClosed(); }, 30000));
}

void TestSongTasks::defaultTimerRule_data()
{
    QTest::addColumn<int>("clickMax");
    QTest::addColumn<int>("actionInterval");
    QTest::addColumn<int>("ticks"); // attempts counted when the view ends
    QTest::addColumn<QString>("message");
    // Ticks see 0, 1 and 2; 2 is above the limit.
    QTest::newRow("attempts") << 1 << 600 << 3 << "错误，超过超过尝试次数。";
    // No sign of progress for more than a second.
    QTest::newRow("time-out") << 1000 << 1 << -1 << "错误，任务超时。";
}

void TestSongTasks::defaultTimerRule()
{
    QFETCH(int, clickMax);
    QFETCH(int, actionInterval);
    QFETCH(int, ticks);
    QFETCH(QString, message);
    Cfg::instance()->main.SimulateClickMax = clickMax;
    Cfg::instance()->main.ActionInterval = actionInterval;
    TickingView view;
    QSignalSpy ends(&view, &TaskView::taskEnd);
    parkOffscreen(&view);
    QVERIFY(waitFor([&] { return ends.count() == 1; }));
    QCOMPARE(view.resultCode, -1);
    QCOMPARE(view.resultMessage, message);
    if (ticks >= 0)
        QCOMPARE(view.attempts, ticks);
    QCOMPARE(view.timerId, 0);
    QVERIFY(!view.isWorking());
    view.close();
}

void TestSongTasks::progressLines_data()
{
    QTest::addColumn<qlonglong>("total"); // what the browser reports as the size
    QTest::addColumn<QList<qlonglong>>("received");
    QTest::addColumn<QList<qlonglong>>("logged"); // percentages, or bytes without a size

    QTest::newRow("every 20 percent") << qlonglong(1000) << QList<qlonglong>{50, 100, 300, 310, 900, 950}
                                      << QList<qlonglong>{5, 30, 90, 95};
    // Without a size the view lives on the bytes and logs them each MiB.
    QTest::newRow("no size") << qlonglong(0) << QList<qlonglong>{1000, 500000, 1100000, 1200000, 2500000}
                             << QList<qlonglong>{1000, 1100000, 2500000};
}

void TestSongTasks::progressLines()
{
    QFETCH(qlonglong, total);
    QFETCH(QList<qlonglong>, received);
    QFETCH(QList<qlonglong>, logged);
    DownView view(QString(), true, nullptr, Qt::Tool);
    view.article.Url = QStringLiteral("http://progress.test/%1").arg(QTest::currentDataTag());
    QSignalSpy starts(&view, &TaskView::taskStart);
    QSignalSpy ends(&view, &TaskView::taskEnd);
    QSignalSpy progress(&view, &DownView::downloadProgress);
    parkOffscreen(&view);
    QVERIFY(waitFor([&] { return starts.count() == 1; }));
    const QString path = QDir(savePath()).filePath("x.mp3.temp");
    for (qlonglong bytes : received) {
        const int percent = total > 0 ? int(bytes * 100 / total) : -1;
        view.onPageDownloadUpdated("http://127.0.0.1:1/audio/1.mp3", path, 0, total, bytes, percent);
        QCOMPARE(view.lastReceived, bytes);
        // Every report goes on to the task's row as it came.
        QCOMPARE(progress.last(), QList<QVariant>({bytes, total}));
    }
    QCOMPARE(progress.count(), received.size());
    QCOMPARE(ends.count(), 0);
    QVERIFY(view.isWorking());
    QList<qlonglong> found;
    for (const QString &line : InfoLines::containing(view.article.Url)) {
        if (line.contains(QStringLiteral("下载音频文件中，url=")))
            found.append(line.section(QLatin1Char('='), -1).trimmed().toLongLong());
    }
    QCOMPARE(found, logged);
    view.close();
}

void TestSongTasks::stoppedWhileWorkingEndsAtOnce_data()
{
    QTest::addColumn<bool>("downloading"); // else the song page view still presses play
    QTest::newRow("while the song page is played") << false;
    QTest::newRow("while the file downloads") << true;
}

void TestSongTasks::stoppedWhileWorkingEndsAtOnce()
{
    QFETCH(bool, downloading);
    Cfg::instance()->main.SimulateClickMax = 1000;
    const quint32 rid = downloading ? FixtureSite::songId(FixtureSite::AudioSlow, 8001)
                                    : FixtureSite::songId(FixtureSite::DeadPlayButton, 8002);
    auto task = makeTask(song(rid, downloading ? QStringLiteral("?size=3000000") : QString()));
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    task->start();
    if (downloading)
        QVERIFY(waitFor([&] { return task->downView && task->downView->lastReceived > 0; }));
    else
        QVERIFY(!site.waitForRequests(QStringLiteral("/play_detail/%1").arg(rid), 1, 60000).isEmpty());
    task->stop();
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->TaskState, int(BaseTask::Ended));
    const int code = task->resultCode;
    QVERIFY(!task->detailView && !task->downView);
    QVERIFY(waitFor([&] { return liveViews<MusicDetailView>() == 0 && liveViews<DownView>() == 0; }, 30000));
    QTest::qWait(3000); // ticks, progress and page signals would come in here
    QCOMPARE(ends.count(), 1);
    QCOMPARE(task->resultCode, code);
    verifyNoFinalFile(*task);
}

void TestSongTasks::oddSongNamesStayInsideTheSaveFolder()
{
    // Song names with forbidden and control characters, "..", nothing,
    // dots only and a title too long for a file name, from the site's list.
    Cfg::instance()->main.DownExistFile = 1;
    CatalogTask catalogTask;
    catalogTask.Url = site.httpUrl("/album_detail/7_oddnames");
    catalogTask.start();
    QVERIFY(waitFor([&] { return catalogTask.TaskState == BaseTask::Ended; }));
    QCOMPARE(catalogTask.catalog.articles.size(), 7);
    const QString root = QDir(savePath()).canonicalPath();
    for (const ArticleInfo &a : catalogTask.catalog.articles) {
        auto task = makeTask(a);
        QVERIFY(runToEnd(*task));
        QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage + " " + a.Title));
        // Names that clean up to the same file name get numbers: no song
        // replaces another one's file.
        const QFileInfo file(task->localFilePath());
        QVERIFY2(file.exists(), qPrintable(file.filePath()));
        // In the singer's folder right below the save folder.
        QCOMPARE(file.dir().canonicalPath(), QDir(root).filePath(a.Singer));
        QVERIFY((file.fileName() + ".temp.crdownload").toUtf8().size() <= 255);
        QVERIFY(file.fileName().endsWith(".mp3"));
        for (const QChar c : file.fileName())
            QVERIFY(c.category() != QChar::Other_Control);
        QVERIFY(readAll(file.filePath()) == FixtureSite::audioFile(a.Id.toUInt()));
    }
}

void TestSongTasks::catalogSongsArriveWhole_data()
{
    QTest::addColumn<int>("atOnce");
    QTest::newRow("one after another") << 1;
    QTest::newRow("three at once") << 3;
}

void TestSongTasks::catalogSongsArriveWhole()
{
    QFETCH(int, atOnce);
    const int number = atOnce == 1 ? 9021 : 10021;
    CatalogTask catalogTask;
    catalogTask.Url = site.httpUrl(QStringLiteral("/playlist_detail/%1").arg(number));
    catalogTask.start();
    QVERIFY(waitFor([&] { return catalogTask.TaskState == BaseTask::Ended; }));
    QCOMPARE(catalogTask.resultCode, 0);
    QCOMPARE(catalogTask.catalog.articles.size(), 21);

    std::vector<std::unique_ptr<ArticleTask>> tasks;
    for (const ArticleInfo &a : catalogTask.catalog.articles)
        tasks.push_back(makeTask(a));
    // Like the task list: a task that ends starts the next waiting one.
    size_t next = 0;
    std::function<void()> startNext = [&] {
        if (next < tasks.size())
            tasks[next++]->start();
    };
    for (auto &task : tasks)
        connect(task.get(), &BaseTask::taskEnd, this, [&] { startNext(); });
    for (int i = 0; i < atOnce; ++i)
        startNext();
    QVERIFY(waitFor([&] { return next == tasks.size() && allEnded(tasks); }, 600000));
    for (const auto &task : tasks) {
        QCOMPARE(task->resultCode, 0);
        const QString path = task->article.audioFilePath(savePath());
        QVERIFY2(readAll(path) == FixtureSite::audioFile(task->article.Id.toUInt()), qPrintable(path));
    }
    QCOMPARE(QDir(savePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 0, true);
}

void TestSongTasks::taskRoundTripsAfterARun()
{
    // Stored after a run: a failed task comes back waiting, a done one ended.
    Cfg::instance()->main.SimulateClickMax = 2;
    for (int mode : {int(FixtureSite::NormalSong), int(FixtureSite::NoPlayButton)}) {
        const quint32 rid = FixtureSite::songId(FixtureSite::SongMode(mode), 11001);
        auto task = makeTask(song(rid));
        QVERIFY(runToEnd(*task));
        QJsonObject stored;
        task->save(stored);
        BaseTask *loaded = nullptr;
        QCOMPARE(createTask(stored, &loaded), 0);
        std::unique_ptr<BaseTask> owner(loaded);
        auto *article = qobject_cast<ArticleTask *>(loaded);
        QVERIFY(article);
        QCOMPARE(article->TaskState, int(mode == FixtureSite::NormalSong ? BaseTask::Ended : BaseTask::Waiting));
        QCOMPARE(article->RunLoop, 1);
        QCOMPARE(article->article, task->article);
        QCOMPARE(article->TaskId, task->TaskId);
    }
}

void TestSongTasks::sameNameSongsKeepTheirOwnFiles_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("one after another") << false;
    QTest::newRow("both at once") << true;
}

void TestSongTasks::sameNameSongsKeepTheirOwnFiles()
{
    // Two different songs with the same singer and title: neither replaces
    // the other's file, and a second run of both downloads nothing.
    QFETCH(bool, atOnce);
    const quint32 first = FixtureSite::songId(FixtureSite::NormalSong, atOnce ? 12101 : 12001);
    const quint32 second = first + 1;
    std::vector<std::unique_ptr<ArticleTask>> tasks;
    for (quint32 rid : {first, second})
        tasks.push_back(makeTask(song(rid, QString(), QStringLiteral("Twin"))));
    if (atOnce) {
        for (auto &task : tasks)
            task->start();
        QVERIFY(waitFor([&] { return allEnded(tasks); }));
    } else {
        for (auto &task : tasks)
            QVERIFY(runToEnd(*task));
    }
    QStringList names;
    for (auto &task : tasks) {
        QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
        const QString file = task->localFilePath();
        names << QFileInfo(file).fileName();
        QVERIFY2(readAll(file) == FixtureSite::audioFile(task->article.Id.toUInt()), qPrintable(file));
    }
    names.sort();
    QCOMPARE(names, QStringList({"Ann-Twin (2).mp3", "Ann-Twin.mp3"}));
    const int renamed = tasks[0]->localFilePath().endsWith(QLatin1String("(2).mp3")) ? 0 : 1;
    QVERIFY2(tasks[renamed]->resultMessage.endsWith(QStringLiteral("同名文件属于另一首歌曲，另存为“Ann-Twin (2).mp3”。")),
             qPrintable(tasks[renamed]->resultMessage));
    QCOMPARE(QDir(savePath()).entryList({"*.temp"}, QDir::Files).size(), 0);

    // Run again (also after the program's restart: the archive is read from
    // its file): both are skipped before any page is opened.
    DownloadArchive::instance()->setFilePath(DownloadArchive::instance()->filePath());
    const int pagesBefore = site.requests(QStringLiteral("/play_detail/")).size();
    for (quint32 rid : {first, second}) {
        auto again = makeTask(song(rid, QString(), QStringLiteral("Twin")));
        QVERIFY(runToEnd(*again));
        QCOMPARE(again->resultCode, 2);
        QCOMPARE(again->resultMessage, QStringLiteral("跳过。文件已经存在。"));
        QVERIFY(!again->detailView);
    }
    QCOMPARE(site.requests(QStringLiteral("/play_detail/")).size(), pagesBefore);
}

void TestSongTasks::existingFileIsCheckedOnceTheExtensionIsKnown_data()
{
    QTest::addColumn<int>("downExistFile");
    QTest::addColumn<int>("code");
    QTest::newRow("kept") << 0 << 2;
    QTest::newRow("replaced when asked") << 1 << 0;
}

void TestSongTasks::existingFileIsCheckedOnceTheExtensionIsKnown()
{
    // An ".m4a" song whose file is there already (from before the archive):
    // the extension is known only once the song page asked for the audio.
    QFETCH(int, downExistFile);
    QFETCH(int, code);
    Cfg::instance()->main.DownExistFile = downExistFile;
    const quint32 rid = FixtureSite::songId(FixtureSite::M4aSong, 12201);
    auto task = makeTask(song(rid));
    const QString path = QDir(savePath()).filePath(QStringLiteral("Ann/Ann-Song %1.m4a").arg(rid));
    QVERIFY(writeFile(path, "old"));
    QVERIFY(runToEnd(*task));
    QCOMPARE(task->resultCode, code);
    QCOMPARE(readAll(path), code == 0 ? FixtureSite::audioFile(rid) : QByteArray("old"));
    if (code == 2)
        QCOMPARE(task->resultMessage, QStringLiteral("跳过。文件已经存在。"));
}

void TestSongTasks::rankListRunAgainListsAnew()
{
    // A rank task run a second time reads its list again from the first page.
    CatalogTask task;
    task.Url = site.httpUrl(QStringLiteral("/rankList/22"));
    task.catalog.Id = QStringLiteral("22");
    task.catalog.Title = QStringLiteral("榜单 22");
    for (int run = 1; run <= 2; ++run) {
        const int asked = site.requests(QStringLiteral("bangId=22")).size();
        task.start();
        QVERIFY(waitFor([&] { return task.TaskState == BaseTask::Ended; }));
        QCOMPARE(task.resultCode, 0);
        QCOMPARE(task.catalog.articles.size(), 22);
        QVERIFY2(site.requests(QStringLiteral("bangId=22")).size() > asked, qPrintable(QString::number(run)));
    }
}

void TestSongTasks::songFileIsTagged_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("playable"); // else the site's usual bytes, which are no audio
    QTest::addColumn<bool>("writeTags");
    QTest::addColumn<quint32>("serial");
    QTest::newRow("mp3") << int(FixtureSite::NormalSong) << true << true << 13001u;
    QTest::newRow("m4a") << int(FixtureSite::M4aSong) << true << true << 13002u;
    QTest::newRow("tags off") << int(FixtureSite::NormalSong) << true << false << 13003u;
    QTest::newRow("no MP3 inside") << int(FixtureSite::NormalSong) << false << true << 13004u;
    QTest::newRow("no M4A inside") << int(FixtureSite::M4aSong) << false << true << 13005u;
}

void TestSongTasks::songFileIsTagged()
{
    // The downloaded file has the song's tags under its final name, the
    // texts as the site gave them; its audio is what the site sent. A file
    // that cannot be tagged is the song all the same, as it came.
    QFETCH(int, mode);
    QFETCH(bool, playable);
    QFETCH(bool, writeTags);
    QFETCH(quint32, serial);
    Cfg::instance()->main.WriteTags = writeTags ? 1 : 0;
    const quint32 rid = FixtureSite::songId(FixtureSite::SongMode(mode), serial);
    const QString query = playable ? QStringLiteral("?playable=1") : QString();
    ArticleInfo a = song(rid, query, QStringLiteral("月亮代表我的心 What?"));
    a.Singer = QStringLiteral("邓丽君");
    a.Album = QStringLiteral("岛国之情歌 第四集");
    a.CatalogTitle = QStringLiteral("华语经典 <100>");
    a.Index = 6;
    a.TrackCount = 21;
    auto task = makeTask(a);
    QVERIFY(runToEnd(*task));
    QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
    const QString ext = task->article.AudioExt;
    QCOMPARE(ext, FixtureSite::audioExt(rid));
    const QString path = task->article.audioFilePath(savePath());
    QCOMPARE(QDir::toNativeSeparators(task->localFilePath()), path);
    // Nothing beside it: no download or tagging leftovers.
    QCOMPARE(QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden), QStringList(QFileInfo(path).fileName()));
    const QByteArray saved = readAll(path);
    const QByteArray served =
        playable ? fetch(site.httpUrl(QStringLiteral("/audio/%1.%2%3").arg(rid).arg(ext, query))) : FixtureSite::audioFile(rid);
    QVERIFY(!served.isEmpty());
    const QString done = QStringLiteral("成功。接收字节数%1，总字节数").arg(served.size());
    QVERIFY2(task->resultMessage.startsWith(done), qPrintable(task->resultMessage));

    const QMap<QString, QString> tags = AudioSamples::readTags(path, ext);
    if (!playable) {
        QVERIFY2(task->resultMessage.endsWith(QStringLiteral("标签没有写入。")), qPrintable(task->resultMessage));
        QVERIFY(saved == served);
        QVERIFY(indexOfLine(InfoLines::containing(a.Url), QStringLiteral("标签没有写入，url=")) >= 0);
        return;
    }
    QVERIFY2(!task->resultMessage.contains(QStringLiteral("标签")), qPrintable(task->resultMessage));
    if (!writeTags) {
        QVERIFY(saved == served);
        QCOMPARE(tags, (QMap<QString, QString>()));
        return;
    }
    QMap<QString, QString> expected{{"title", a.Title},         {"artist", a.Singer}, {"album", a.Album},
                                    {"comment", a.CatalogTitle}, {"track", "7/21"}};
    if (ext == "mp3") {
        expected.insert("id3v2", "4");
        QVERIFY(AudioSamples::mp3Payload(saved) == served);
    } else {
        const QByteArray media = AudioSamples::m4aMediaData(served);
        QVERIFY(!media.isEmpty());
        QVERIFY(AudioSamples::m4aMediaData(saved) == media);
    }
    QCOMPARE(tags, expected);
}

// A song page that plays through its <audio> element, as real sites' pages
// do: the user's visible browser is heard, a hidden view playing the same
// page at the same time is muted and never audible, and the song task on
// such a page still downloads the file.
void TestSongTasks::hiddenSongPagesMakeNoSound()
{
    const quint32 rid = FixtureSite::songId(FixtureSite::AudioElement, 1901);
    const QString page = site.httpUrl(QStringLiteral("/play_detail/%1").arg(rid));
    QCefNorWidget visible(page);
    QCefHideWidget hidden(true);
    QCOMPARE(hidden.loadUrl(page), -1); // kept for the browser's creation
    QMap<QCefWidget *, int> loads;
    QMap<QPair<QCefWidget *, int>, QVariant> results;
    for (QCefWidget *widget : {static_cast<QCefWidget *>(&visible), static_cast<QCefWidget *>(&hidden)}) {
        connect(widget, &QCefWidget::pageLoadEnd, this, [&loads, widget](int) { ++loads[widget]; });
        connect(widget, &QCefWidget::pageReportJavaScriptResult, this,
                [&results, widget](int id, const QVariant &value) { results.insert({widget, id}, value); });
    }
    visible.resize(400, 300);
    visible.show();
    QVERIFY(waitFor([&] { return loads.value(&visible) > 0 && loads.value(&hidden) > 0; }));
    QVERIFY(hidden.isAudioMuted());
    QVERIFY(!visible.isAudioMuted());

    int nextId = 1;
    auto run = [&](QCefWidget &widget, const QString &code, QVariant *value) {
        const int id = nextId++;
        return widget.executeJavaScript(id, code)
            && waitFor([&] { return results.contains({&widget, id}); }, 30000)
            && (*value = results.value({&widget, id}), true);
    };
    const QString press = QStringLiteral("document.getElementsByClassName('icon-icon_play_')[0].click(); return 1;");
    QVariant value;
    QVERIFY(run(visible, press, &value));
    QVERIFY(run(hidden, press, &value));
    // The visible page is heard ...
    QVERIFY(waitFor([&] { return visible.isAudible(); }, 60000));
    // ... while the hidden one plays the same tone, unheard.
    const QString position = QStringLiteral("var p = document.getElementById('player'); return p ? p.currentTime : -1;");
    QVERIFY(waitFor([&] { return run(hidden, position, &value) && value.toDouble() > 1.0; }, 60000));
    QVERIFY(hidden.isAudioMuted());
    QVERIFY(!hidden.isAudible());
    visible.close();
    hidden.close();

    // The song task on such a page: its views are hidden, the file arrives
    // (a tone that is no MP3: untagged, as it came).
    Cfg::instance()->main.WriteTags = 0;
    auto task = makeTask(song(rid));
    QVERIFY(runToEnd(*task));
    QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
    const QByteArray expected = fetch(site.httpUrl(QStringLiteral("/audio/%1.mp3").arg(rid)));
    QVERIFY(expected.startsWith("RIFF"));
    QCOMPARE(readAll(task->article.audioFilePath(savePath())), expected);
}

// An audio address that answers 429 is asked again within the song's run:
// the song is downloaded without failing.
void TestSongTasks::busyAudioIsAskedAgainInTheSameRun()
{
    const quint32 rid = FixtureSite::songId(FixtureSite::NormalSong, 2401);
    ArticleInfo a = song(rid);
    a.Url = busySite.httpUrl(QStringLiteral("/play_detail/%1").arg(rid));
    auto task = makeTask(a);
    QSignalSpy ends(task.get(), &BaseTask::taskEnd);
    QVERIFY(runToEnd(*task));
    QCOMPARE(ends.count(), 1);
    QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
    QCOMPARE(task->RunLoop, 1);
    QCOMPARE(readAll(task->article.audioFilePath(savePath())), FixtureSite::audioFile(rid));
    // Refused twice (the page's own request and the first download), then
    // served.
    const QJsonArray audio = busySite.requests(QStringLiteral("/audio/"));
    QVERIFY2(audio.size() >= 3, qPrintable(QJsonDocument(audio).toJson(QJsonDocument::Compact)));
}

int main(int argc, char **argv)
{
    return runBrowserTest<TestSongTasks>(argc, argv);
}

#include "tst_songtasks.moc"
