// The whole program on the fixture site with real browsers: rank lists
// chosen on the rank-list page are downloaded song by song and come back
// finished after a restart; a program killed while it downloads leaves a
// task cache that holds every task that had ended.
#include "browsertest.h"
#include "fixturesite.h"
#include "mainwnd.h"
#include "rankwnd.h"
#include "screenshot.h"
#include "taskdlg.h"
#include "tasktreewidget.h"
#include "tasktreewidgetitem.h"
#include "uiresources.h"
#include "webtabwidget.h"
#include "webwnd.h"
#include "articletask.h"
#include "catalogtask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

constexpr char kCrashChild[] = "--crash-child";

// Answers the first modal dialog of type T once it shows; polls, because
// it opens only after the page's HTML was read.
template <class T>
void answerWhenShown(QObject *context, std::function<void(T *)> answer)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start(50);
}

QList<TaskTreeWidgetItem *> allRows(QTreeWidget *tree)
{
    QList<TaskTreeWidgetItem *> rows;
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it)
        rows << TaskTreeWidget::rowOf(*it);
    return rows;
}

QStringList audioFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

void useSite(const FixtureSite &site, const QString &savePath, int maxTask)
{
    CfgMain &settings = Cfg::instance()->main;
    settings = CfgMain();
    settings.SiteHost = site.host();
    settings.SavePath = savePath;
    settings.MaxTask = maxTask;
    settings.ShowDownTips = 0;
    settings.ShowDownTask = 1;
    settings.Frameless = 0;
}

// The crash child: downloads a playlist with the task list of a program and
// prints "ended <id>" for each song task as it ends, until it is killed.
int runCrashChild(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const QString cachePath = QString::fromLocal8Bit(argv[2]);
    const QString host = QString::fromLocal8Bit(argv[3]);
    const QString savePath = QString::fromLocal8Bit(argv[4]);
    int childArgc = 1;
    return runWithBrowser(childArgc, argv, [&] {
        Cfg cfg;
        CfgMain &settings = cfg.main;
        settings.SiteHost = host;
        settings.SavePath = savePath;
        settings.MaxTask = 1;
        TaskDlg dlg(nullptr, cachePath);
        QSet<QString> reported;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (TaskTreeWidgetItem *row : allRows(dlg.taskTree())) {
                if (row->isSongRow() && row->isFinished() && !reported.contains(row->taskId())) {
                    reported.insert(row->taskId());
                    std::printf("ended %s\n", qPrintable(row->taskId()));
                    std::fflush(stdout);
                }
            }
        });
        poll.start(20);
        dlg.addCatalogTask(QStringLiteral("http://%1/playlist_detail/45").arg(host), 2, nullptr);
        return QApplication::exec();
    });
}

} // namespace

class TestWholeProgram : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;
    QTemporaryDir saveDir;

private slots:
    void initTestCase();
    void rankListsDownloadAndComeBackAfterRestart();
    void killedWhileDownloadingKeepsEndedTasks();
};

void TestWholeProgram::initTestCase()
{
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(saveDir.isValid());
    initUiResources();
}

void TestWholeProgram::rankListsDownloadAndComeBackAfterRestart()
{
    const QString savePath = saveDir.filePath(QStringLiteral("ranks"));
    useSite(site, savePath, 3);
    QFile::remove(TaskDlg::defaultCachePath());
    const QString start = site.httpUrl(QStringLiteral("/rankList"));

    auto window = std::make_unique<MainWnd>(start);
    window->show();
    TaskDlg *tasks = TaskDlg::instance();
    QVERIFY(tasks);
    QVERIFY(!tasks->isVisible());
    auto *page = qobject_cast<WebWnd *>(window->tabWidget()->widget(0));
    QVERIFY(waitFor([&] {
        page = qobject_cast<WebWnd *>(window->tabWidget()->widget(0));
        return page && page->currentUrl() == start;
    }));

    // "下载排行榜": choose two rank lists of 17 and 16 songs.
    QStringList offered;
    answerWhenShown<RankWnd>(this, [&offered](RankWnd *chooser) {
        auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("twRankList"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = list->topLevelItem(i);
            const QString id = row->data(0, RankWnd::SourceIdRole).toString();
            offered << id;
            row->setSelected(id == QLatin1String("17") || id == QLatin1String("16"));
        }
        chooser->onAddRankTask();
    });
    // The user presses the button on the page as shown: loaded.
    QVERIFY(waitFor([&] { return window->tabWidget()->tabText(0) == QStringLiteral("排行榜") && page->isIdle(); }));
    page->onAddRankTask();
    TaskTreeWidget *tree = tasks->taskTree();
    QVERIFY(waitFor([&] { return tree->topLevelItemCount() == 2; }));
    QVERIFY(offered.contains(QStringLiteral("17")));
    QVERIFY(!offered.contains(QStringLiteral("104"))); // not a listed group
    QVERIFY(tasks->isVisible()); // ShowDownTask

    QVERIFY(waitFor(
        [&] {
            const QList<TaskTreeWidgetItem *> rows = allRows(tree);
            return rows.size() == 2 + 33 && std::all_of(rows.begin(), rows.end(), [](TaskTreeWidgetItem *row) {
                       return row->isFinished();
                   });
        },
        900000));
    QCOMPARE(tree->runningCount, 0);
    for (TaskTreeWidgetItem *row : allRows(tree)) {
        QCOMPARE(row->task->resultCode, 0);
        if (row->isCatalogRow())
            QVERIFY(row->text(TaskTreeWidgetItem::RemarkColumn).endsWith(
                QStringLiteral("歌曲 %1/%1 完成").arg(row->childCount())));
        else
            QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成下载"));
    }
    QStringList expected;
    for (TaskTreeWidgetItem *row : allRows(tree)) {
        if (auto *song = qobject_cast<ArticleTask *>(row->task))
            expected << QDir::cleanPath(song->article.audioFilePath(savePath));
    }
    expected.sort();
    QStringList arrived;
    for (const QString &file : audioFiles(savePath)) {
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
        arrived << QDir::cleanPath(file);
    }
    QCOMPARE(arrived, expected);
    tasks->taskTree()->expandAll();
    QVERIFY(saveScreenshot(tasks, QStringLiteral("taskdlg-finished")));

    // Quit, and start again: every row comes back finished.
    window->close();
    QVERIFY(!TaskDlg::instance());
    window.reset();
    QVERIFY(liveBrowsersGone());

    window = std::make_unique<MainWnd>(start);
    tasks = TaskDlg::instance();
    QVERIFY(tasks);
    tree = tasks->taskTree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    const QList<TaskTreeWidgetItem *> restored = allRows(tree);
    QCOMPARE(restored.size(), 2 + 33);
    for (TaskTreeWidgetItem *row : restored) {
        QVERIFY(row->isFinished());
        QCOMPARE(row->text(TaskTreeWidgetItem::StateColumn), QStringLiteral("完成"));
    }
    QCOMPARE(tree->topLevelItem(0)->text(TaskTreeWidgetItem::SerialColumn), QStringLiteral("001"));
    QCOMPARE(tree->topLevelItem(1)->text(TaskTreeWidgetItem::SerialColumn), QStringLiteral("002"));
    // Nothing is left to do.
    QCOMPARE(tree->startNextTask(), 2);
    window->close();
    window.reset();
    QVERIFY(liveBrowsersGone());
}

void TestWholeProgram::killedWhileDownloadingKeepsEndedTasks()
{
    const QString cachePath = saveDir.filePath(QStringLiteral("crash/profile/taskcache.cfg"));
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(kCrashChild), cachePath, site.host(),
                        saveDir.filePath(QStringLiteral("crash/music"))});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList ended;
    connect(&child, &QProcess::readyReadStandardOutput, this, [&] {
        while (child.canReadLine()) {
            const QString line = QString::fromLocal8Bit(child.readLine()).trimmed();
            if (line.startsWith(QLatin1String("ended ")))
                ended << line.mid(6);
        }
    });
    child.start();
    QVERIFY(child.waitForStarted());
    QVERIFY(waitFor([&] { return ended.size() >= 4 || child.state() == QProcess::NotRunning; }, 600000));
    QCOMPARE(child.state(), QProcess::Running);
    const QStringList before = ended;

    // Without any close, the cache comes to hold them while the program goes on.
    auto endedInCache = [&cachePath](QJsonParseError *error = nullptr) {
        QSet<QString> ids;
        QFile file(cachePath);
        if (!file.open(QIODevice::ReadOnly))
            return ids;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), error);
        for (const QJsonValue &catalog : document.object().value(QStringLiteral("items")).toArray()) {
            for (const QJsonValue &song : catalog.toObject().value(QStringLiteral("child")).toArray()) {
                if (song.toObject().value(QStringLiteral("TaskState")).toInt() == 3)
                    ids.insert(song.toObject().value(QStringLiteral("TaskId")).toString());
            }
        }
        return ids;
    };
    QVERIFY(waitFor([&] {
        const QSet<QString> ids = endedInCache();
        return std::all_of(before.begin(), before.end(), [&ids](const QString &id) { return ids.contains(id); });
    }, 120000));

    child.kill(); // SIGKILL: no close, no clean-up
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QJsonParseError error{};
    const QSet<QString> ids = endedInCache(&error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (const QString &id : before)
        QVERIFY2(ids.contains(id), qPrintable(id));
    QFile file(cachePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray items = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value(QStringLiteral("child")).toArray().size(), 45);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kCrashChild) == 0)
        return runCrashChild(argc, argv);
    return runBrowserTest<TestWholeProgram>(argc, argv);
}

#include "tst_wholeprogram.moc"
