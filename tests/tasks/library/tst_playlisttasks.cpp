// A catalog's playlist file as the real catalog and song tasks write it in a
// real browser against the fixture site: the songs that have files in
// catalog order (failed songs left out, songs skipped because their file is
// there listed, numbered names as saved), a playlist that grows whole as the
// songs complete, catalogs with the same title, and a playlist that cannot
// be written or is not wanted while the songs still download.

#include "articletask.h"
#include "browsertest.h"
#include "catalogtask.h"
#include "downloadarchive.h"
#include "downview.h"
#include "fixturesite.h"
#include "infolines.h"
#include "playlistkeeper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPlaylistTasks : public QObject
{
    Q_OBJECT

private:
    FixtureSite site;
    std::unique_ptr<QTemporaryDir> saveDir;

    QString savePath() const { return saveDir->path(); }
    QString inSaveFolder(const QString &name) const { return QDir(savePath()).filePath(name); }

    QStringList playlists() const
    {
        return QDir(savePath()).entryList({QStringLiteral("*.m3u8")}, QDir::AllEntries | QDir::Hidden, QDir::Name);
    }

    // Lists the catalog at the path of the fixture site.
    bool listCatalog(CatalogTask &task, const QString &path)
    {
        task.Url = site.httpUrl(path);
        task.start();
        return waitFor([&] { return task.TaskState == BaseTask::Ended; }) && task.resultCode == 0;
    }

    static std::unique_ptr<ArticleTask> makeTask(const ArticleInfo &a)
    {
        auto task = std::make_unique<ArticleTask>();
        task->setArticle(a);
        task->TaskId = a.Url;
        return task;
    }

    // Runs the tasks one after another in the order given, as the task
    // list does: a task that ends has the next one started from the event
    // loop. afterEach runs as each task ends, before the next one starts.
    static bool runInTurn(const std::vector<ArticleTask *> &tasks,
                          const std::function<void(ArticleTask *)> &afterEach = {})
    {
        size_t next = 0;
        std::function<void()> startNext = [&] {
            if (next < tasks.size())
                tasks[next++]->start();
        };
        std::vector<QMetaObject::Connection> connections;
        for (ArticleTask *task : tasks) {
            connections.push_back(connect(task, &BaseTask::taskEnd, task, [&, task] {
                if (afterEach)
                    afterEach(task);
                QTimer::singleShot(0, task, [&] { startNext(); });
            }));
        }
        startNext();
        const bool ended = waitFor(
            [&] {
                if (next < tasks.size())
                    return false;
                for (ArticleTask *task : tasks) {
                    if (task->TaskState != BaseTask::Ended)
                        return false;
                }
                return true;
            },
            600000);
        for (const QMetaObject::Connection &connection : connections)
            disconnect(connection);
        return ended;
    }

    // The song's file relative to the save folder, "/" separated.
    QString fileOf(const ArticleTask &task) const
    {
        const QString path = task.localFilePath();
        return path.isEmpty() ? QString() : QDir(savePath()).relativeFilePath(path);
    }

    // What the playlist holds for the songs, in the order given.
    QByteArray playlistOf(const std::vector<const ArticleTask *> &songs) const
    {
        QString text = QStringLiteral("#EXTM3U\n");
        for (const ArticleTask *song : songs) {
            text += QStringLiteral("#EXTINF:-1,") + song->article.Singer + QStringLiteral(" - ") + song->article.Title
                + QLatin1Char('\n') + fileOf(*song) + QLatin1Char('\n');
        }
        return text.toUtf8();
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void listsSongsWithFilesInCatalogOrder();
    void playlistGrowsWholeAsSongsComplete();
    void catalogsOfTheSameTitle();
    void playlistTroubleNeverFailsTheSong_data();
    void playlistTroubleNeverFailsTheSong();
};

void TestPlaylistTasks::initTestCase()
{
    InfoLines::install();
    QVERIFY2(site.start(), qPrintable(site.errorString()));
}

void TestPlaylistTasks::init()
{
    saveDir = std::make_unique<QTemporaryDir>();
    QVERIFY(saveDir->isValid());
    CfgMain &settings = Cfg::instance()->main;
    settings.SiteHost = site.host();
    settings.SavePath = savePath();
    settings.SimulateClickInterval = 1;
    settings.SimulateClickMax = 30;
    settings.ActionInterval = 120;
    settings.DownExistFile = 0;
    settings.WritePlaylist = 1;
    DownloadArchive::instance()->setFilePath(inSaveFolder(QStringLiteral("profile/downloads.jsonl")));
    // A new run of the program: no catalog known yet.
    PlaylistKeeper::instance()->clear();
}

void TestPlaylistTasks::cleanupTestCase()
{
    QVERIFY(liveBrowsersGone());
    InfoLines::remove();
}

void TestPlaylistTasks::listsSongsWithFilesInCatalogOrder()
{
    // Song 2 has the name and singer of song 1, song 3's audio is missing,
    // song 4's file is there already.
    CatalogTask catalogTask;
    QVERIFY(listCatalog(catalogTask, QStringLiteral("/playlist_detail/13005_twin2_fail3")));
    const QVector<ArticleInfo> &songs = catalogTask.catalog.articles;
    QCOMPARE(songs.size(), 5);
    QCOMPARE(songs[1].Title, songs[0].Title);
    QCOMPARE(songs[1].Singer, songs[0].Singer);
    const QString playlist = inSaveFolder(QStringLiteral("歌单 13005_twin2_fail3.m3u8"));
    // Listed, but no song has a file yet.
    QCOMPARE(playlists(), QStringList());

    const QString existing = QDir::fromNativeSeparators(songs[3].relativeFilePath());
    QVERIFY(writeFile(inSaveFolder(existing), "there before"));
    std::vector<std::unique_ptr<ArticleTask>> tasks;
    for (const ArticleInfo &a : songs)
        tasks.push_back(makeTask(a));
    // Not in catalog order; the first of the twins before the second.
    QVERIFY(runInTurn({tasks[4].get(), tasks[3].get(), tasks[2].get(), tasks[0].get(), tasks[1].get()}));

    for (int i : {0, 1, 4})
        QVERIFY2(tasks[i]->resultCode == 0, qPrintable(tasks[i]->resultMessage));
    QVERIFY(tasks[2]->resultCode < 0);
    QCOMPARE(tasks[3]->resultCode, 2);
    QCOMPARE(readAll(inSaveFolder(existing)), QByteArray("there before"));
    QCOMPARE(fileOf(*tasks[3]), existing);
    QCOMPARE(fileOf(*tasks[0]), QDir::fromNativeSeparators(songs[0].relativeFilePath()));
    const QString numbered = fileOf(*tasks[1]);
    QVERIFY2(numbered.endsWith(QLatin1String(" (2).mp3")), qPrintable(numbered));
    QVERIFY(readAll(inSaveFolder(numbered)) == FixtureSite::audioFile(songs[1].Id.toUInt()));
    QCOMPARE(fileOf(*tasks[2]), QString());

    // The playlist: the songs with files, in catalog order, the second twin
    // under its numbered name; every path leads to that song's file.
    QCOMPARE(playlists(), QStringList{QFileInfo(playlist).fileName()});
    const QByteArray text = readAll(playlist);
    QCOMPARE(QString::fromUtf8(text), QString::fromUtf8(playlistOf({tasks[0].get(), tasks[1].get(), tasks[3].get(),
                                                                     tasks[4].get()})));
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), 1 + 4 * 2 + 1);
    QCOMPARE(lines[4], numbered.toUtf8());
    // Each path line, read from the playlist's folder, is that song's file.
    const QDir playlistFolder = QFileInfo(playlist).dir();
    const QVector<QPair<int, QByteArray>> pathLines = {{2, FixtureSite::audioFile(songs[0].Id.toUInt())},
                                                       {4, FixtureSite::audioFile(songs[1].Id.toUInt())},
                                                       {6, QByteArray("there before")},
                                                       {8, FixtureSite::audioFile(songs[4].Id.toUInt())}};
    for (const auto &pathLine : pathLines) {
        const QString path = playlistFolder.filePath(QString::fromUtf8(lines[pathLine.first]));
        QVERIFY2(readAll(path) == pathLine.second, qPrintable(path));
    }
}

void TestPlaylistTasks::playlistGrowsWholeAsSongsComplete()
{
    CatalogTask catalogTask;
    QVERIFY(listCatalog(catalogTask, QStringLiteral("/album_detail/14004")));
    QCOMPARE(catalogTask.catalog.articles.size(), 4);
    const QString playlist = inSaveFolder(QStringLiteral("专辑 14004.m3u8"));
    std::vector<std::unique_ptr<ArticleTask>> tasks;
    std::vector<ArticleTask *> order;
    for (const ArticleInfo &a : catalogTask.catalog.articles) {
        tasks.push_back(makeTask(a));
        order.push_back(tasks.back().get());
    }
    // What a player opening the playlist would read as each song ends,
    // while the songs after it still wait.
    std::vector<QByteArray> seen;
    std::vector<int> waiting;
    QVERIFY(runInTurn(order, [&](ArticleTask *) {
        seen.push_back(readAll(playlist));
        int left = 0;
        for (const auto &task : tasks)
            left += task->TaskState == BaseTask::Waiting ? 1 : 0;
        waiting.push_back(left);
    }));
    QCOMPARE(seen.size(), size_t(4));
    for (size_t i = 0; i < seen.size(); ++i) {
        QVERIFY2(tasks[i]->resultCode == 0, qPrintable(tasks[i]->resultMessage));
        QCOMPARE(waiting[i], int(3 - i));
        std::vector<const ArticleTask *> done;
        for (size_t j = 0; j <= i; ++j)
            done.push_back(tasks[j].get());
        QCOMPARE(QString::fromUtf8(seen[i]), QString::fromUtf8(playlistOf(done)));
    }
    // Replaced whole each time: nothing but the playlist beside the singer folders.
    for (const QFileInfo &entry : QDir(savePath()).entryInfoList(QDir::Files | QDir::Hidden))
        QCOMPARE(entry.fileName(), QFileInfo(playlist).fileName());
}

void TestPlaylistTasks::catalogsOfTheSameTitle()
{
    // Two playlists of other ids and songs, both called "歌单 同名 7".
    CatalogTask first;
    CatalogTask second;
    QVERIFY(listCatalog(first, QStringLiteral("/playlist_detail/15002_title7")));
    QVERIFY(listCatalog(second, QStringLiteral("/playlist_detail/16002_title7")));
    QCOMPARE(first.catalog.Title, QStringLiteral("歌单 同名 7"));
    QCOMPARE(second.catalog.Title, first.catalog.Title);
    QCOMPARE(first.catalog.articles.size(), 2);
    QCOMPARE(second.catalog.articles.size(), 2);
    std::vector<std::unique_ptr<ArticleTask>> ofFirst;
    std::vector<std::unique_ptr<ArticleTask>> ofSecond;
    for (const ArticleInfo &a : first.catalog.articles)
        ofFirst.push_back(makeTask(a));
    for (const ArticleInfo &a : second.catalog.articles)
        ofSecond.push_back(makeTask(a));
    // The second catalog's song completes first: its playlist has the plain name.
    QVERIFY(runInTurn({ofSecond[0].get(), ofFirst[0].get(), ofFirst[1].get(), ofSecond[1].get()}));
    for (const auto *tasks : {&ofFirst, &ofSecond}) {
        for (const auto &task : *tasks)
            QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
    }
    const QByteArray ofFirstText = playlistOf({ofFirst[0].get(), ofFirst[1].get()});
    const QByteArray ofSecondText = playlistOf({ofSecond[0].get(), ofSecond[1].get()});
    QCOMPARE(playlists(), QStringList({"歌单 同名 7 (2).m3u8", "歌单 同名 7.m3u8"}));
    QCOMPARE(QString::fromUtf8(readAll(inSaveFolder(QStringLiteral("歌单 同名 7.m3u8")))), QString::fromUtf8(ofSecondText));
    QCOMPARE(QString::fromUtf8(readAll(inSaveFolder(QStringLiteral("歌单 同名 7 (2).m3u8")))),
             QString::fromUtf8(ofFirstText));

    // Run again: the songs are skipped, each catalog writes its own file
    // again and takes no new name.
    auto again = makeTask(first.catalog.articles[1]);
    QVERIFY(runInTurn({again.get()}));
    QCOMPARE(again->resultCode, 2);
    QCOMPARE(playlists(), QStringList({"歌单 同名 7 (2).m3u8", "歌单 同名 7.m3u8"}));
    QCOMPARE(QString::fromUtf8(readAll(inSaveFolder(QStringLiteral("歌单 同名 7 (2).m3u8")))),
             QString::fromUtf8(ofFirstText));
}

void TestPlaylistTasks::playlistTroubleNeverFailsTheSong_data()
{
    QTest::addColumn<bool>("settingOn");
    QTest::addColumn<QString>("catalog");
    QTest::newRow("playlists not wanted") << false << "/album_detail/17001";
    // The name the catalog owns is taken by a folder meanwhile.
    QTest::newRow("playlist cannot be written") << true << "/album_detail/18001";
}

void TestPlaylistTasks::playlistTroubleNeverFailsTheSong()
{
    QFETCH(bool, settingOn);
    QFETCH(QString, catalog);
    Cfg::instance()->main.WritePlaylist = settingOn ? 1 : 0;
    CatalogTask catalogTask;
    QVERIFY(listCatalog(catalogTask, catalog));
    QCOMPARE(catalogTask.catalog.articles.size(), 1);
    const QString name = catalogTask.catalog.Title + QStringLiteral(".m3u8");
    if (settingOn) {
        QJsonObject record;
        record.insert(QStringLiteral("catalog"), catalogTask.catalog.Url);
        record.insert(QStringLiteral("folder"), QDir::cleanPath(savePath()));
        record.insert(QStringLiteral("file"), name);
        record.insert(QStringLiteral("base"), catalogTask.catalog.Title);
        QJsonObject document;
        document.insert(QStringLiteral("playlists"), QJsonArray{record});
        QVERIFY(writeFile(PlaylistKeeper::instance()->ownersFilePath(), QJsonDocument(document).toJson()));
        QVERIFY(QDir().mkpath(inSaveFolder(name)));
    }
    auto task = makeTask(catalogTask.catalog.articles[0]);
    QVERIFY(runInTurn({task.get()}));
    QVERIFY2(task->resultCode == 0, qPrintable(task->resultMessage));
    QVERIFY(readAll(task->localFilePath()) == FixtureSite::audioFile(task->article.Id.toUInt()));
    QStringList said;
    for (const QString &line : InfoLines::containing(QStringLiteral("播放列表无法写入"))) {
        if (line.contains(catalogTask.catalog.Url))
            said.append(line);
    }
    if (settingOn) {
        QVERIFY(QFileInfo(inSaveFolder(name)).isDir());
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(QLatin1String("18001.m3u8")), qPrintable(said[0]));
    } else {
        QCOMPARE(playlists(), QStringList());
        QVERIFY(!QFileInfo::exists(PlaylistKeeper::instance()->ownersFilePath()));
        QCOMPARE(said.size(), 0);
    }
}

int main(int argc, char **argv)
{
    return runBrowserTest<TestPlaylistTasks>(argc, argv);
}

#include "tst_playlisttasks.moc"
