// The playlist file of a catalog: its text, its atomic replacement and its
// name; which catalog owns which playlist name in a save folder; and the
// keeper that writes a catalog's playlist from the songs that have files.

#include "articletask.h"
#include "catalogplaylist.h"
#include "cataloginfo.h"
#include "cfg.h"
#include "downloadarchive.h"
#include "playlistkeeper.h"
#include "playlistowners.h"
#include "savedsong.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kCatalogA = QStringLiteral("http://127.0.0.1:8000/playlist_detail/11");
const QString kCatalogB = QStringLiteral("http://127.0.0.1:8000/playlist_detail/12");
const QString kCatalogC = QStringLiteral("http://127.0.0.1:8000/album_detail/13");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

CatalogPlaylist::Entry entry(const QString &singer, const QString &title, const QString &path, int seconds = -1)
{
    CatalogPlaylist::Entry e;
    e.singer = singer;
    e.title = title;
    e.path = path;
    e.seconds = seconds;
    return e;
}

} // namespace

class TestPlaylistFiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Cfg> cfg;

    QString saveFolder() const { return dir->filePath(QStringLiteral("save")); }
    QString ownersFile() const { return dir->filePath(QStringLiteral("profile/playlists.json")); }

    ArticleInfo song(const QString &catalogUrl, int index, const QString &singer, const QString &title) const
    {
        ArticleInfo a;
        a.CatalogUrl = catalogUrl;
        a.CatalogTitle = QStringLiteral("Mix");
        a.Index = index;
        a.Id = QStringLiteral("%1%2").arg(catalogUrl.section(QLatin1Char('/'), -1)).arg(index + 1, 3, 10, QLatin1Char('0'));
        a.Url = QStringLiteral("http://127.0.0.1:8000/play_detail/") + a.Id;
        a.Singer = singer;
        a.Title = title;
        return a;
    }

    CatalogInfo catalog(const QString &url, const QString &title, const QVector<ArticleInfo> &songs) const
    {
        CatalogInfo c;
        c.setUrl(url);
        c.Title = title;
        c.articles = songs;
        c.renumber();
        return c;
    }

    // The song's file where a download would have put it, in the archive
    // under that name.
    bool saveSong(const ArticleInfo &a, const QString &relative = QString())
    {
        const QString path = relative.isEmpty() ? QDir::fromNativeSeparators(a.relativeFilePath()) : relative;
        DownloadArchive::Entry e;
        e.id = SavedSong::archiveIdOf(a);
        e.catalog = a.CatalogUrl;
        e.path = path;
        e.size = 3;
        e.time = QStringLiteral("2026-12-16T00:00:00Z");
        return writeFile(QDir(saveFolder()).filePath(path), "abc") && DownloadArchive::instance()->add(e);
    }

    QString playlist(const QString &name) const { return QDir(saveFolder()).filePath(name); }

private slots:
    void init();
    void cleanup();

    void text_data();
    void text();
    void textKeepsEntryOrder();
    void writeReplacesTheFileWhole();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void baseName_data();
    void baseName();
    void fileName_data();
    void fileName();
    void longestNameFitsTheFileSystem();

    void ownersNumberAroundFilesAndOtherCatalogs();
    void ownersSurviveARestartAndATitleChange();
    void ownersDamagedFile_data();
    void ownersDamagedFile();
    void ownersEveryNumberTaken();
    void ownersUnwritableRecord();
    void ownersOfTwoProcessesKeepEachOthersRecords();

    void keeperListsSongsWithFilesInCatalogOrder();
    void keeperLearnsACatalogFromItsSongs();
    void keeperRestoredCatalogWritesOnlyWhenASongCompletes();
    void keeperFollowsTheSetting();
    void keeperSameTitleCatalogs();
    void keeperReportsAPlaylistItCannotWrite();
    void keeperSeesWhatAnotherProcessSaved();
};

void TestPlaylistFiles::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    cfg = std::make_unique<Cfg>();
    QCOMPARE(Cfg::instance(), cfg.get());
    cfg->main.SavePath = QDir::toNativeSeparators(saveFolder());
    QVERIFY(QDir().mkpath(saveFolder()));
    DownloadArchive::instance()->setFilePath(dir->filePath(QStringLiteral("profile/downloads.jsonl")));
}

void TestPlaylistFiles::cleanup()
{
    cfg.reset();
    dir.reset();
}

void TestPlaylistFiles::text_data()
{
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("line"); // the "#EXTINF" line and the path line

    QTest::newRow("plain") << "Ann" << "Rain" << "Ann/Ann-Rain.mp3" << 215 << "#EXTINF:215,Ann - Rain\nAnn/Ann-Rain.mp3\n";
    QTest::newRow("length unknown") << "Ann" << "Rain" << "Ann/Ann-Rain.mp3" << -1
                                    << "#EXTINF:-1,Ann - Rain\nAnn/Ann-Rain.mp3\n";
    QTest::newRow("below -1 is unknown") << "Ann" << "Rain" << "Ann/Ann-Rain.mp3" << -40
                                         << "#EXTINF:-1,Ann - Rain\nAnn/Ann-Rain.mp3\n";
    QTest::newRow("non-ASCII, as it is") << "周小雨" << "晴天 Café" << "周小雨/周小雨-晴天 Café (2).m4a" << 0
                                         << "#EXTINF:0,周小雨 - 晴天 Café\n周小雨/周小雨-晴天 Café (2).m4a\n";
    QTest::newRow("line breaks become spaces")
        << "The\nQuiet" << "Night\r\nTrain\rX\u2028Y\u0085Z" << "a.mp3" << 5 << "#EXTINF:5,The Quiet - Night Train X Y Z\na.mp3\n";
    QTest::newRow("no singer") << "" << "Rain" << "Rain.mp3" << -1 << "#EXTINF:-1,Rain\nRain.mp3\n";
    QTest::newRow("no title") << "Ann" << "" << "Ann/Ann-.mp3" << -1 << "#EXTINF:-1,Ann\nAnn/Ann-.mp3\n";
    QTest::newRow("path that reads as a comment") << "#1" << "Go" << "#1/#1-Go.mp3" << -1
                                                  << "#EXTINF:-1,#1 - Go\n./#1/#1-Go.mp3\n";
    QTest::newRow("placeholders and commas stay") << "%1, %2" << "50% off, %3" << "%1, %2/x %1.mp3" << 7
                                                  << "#EXTINF:7,%1, %2 - 50% off, %3\n%1, %2/x %1.mp3\n";
}

void TestPlaylistFiles::text()
{
    QFETCH(QString, singer);
    QFETCH(QString, title);
    QFETCH(QString, path);
    QFETCH(int, seconds);
    QFETCH(QString, line);
    CatalogPlaylist list;
    list.entries.append(entry(singer, title, path, seconds));
    QCOMPARE(QString::fromUtf8(list.text()), QStringLiteral("#EXTM3U\n") + line);
    // UTF-8 without a byte order mark, one "\n" per line, nothing else.
    QCOMPARE(list.text(), (QStringLiteral("#EXTM3U\n") + line).toUtf8());
    QCOMPARE(list.text().count('\n'), 3);
}

void TestPlaylistFiles::textKeepsEntryOrder()
{
    CatalogPlaylist list;
    QCOMPARE(list.text(), QByteArray("#EXTM3U\n"));
    list.entries = {entry("B", "2", "B/B-2.mp3", 2), entry("A", "1", "A/A-1.mp3", 1), entry("C", "3", "C/C-3.mp3")};
    QCOMPARE(list.text(), QByteArray("#EXTM3U\n"
                                     "#EXTINF:2,B - 2\nB/B-2.mp3\n"
                                     "#EXTINF:1,A - 1\nA/A-1.mp3\n"
                                     "#EXTINF:-1,C - 3\nC/C-3.mp3\n"));
}

void TestPlaylistFiles::writeReplacesTheFileWhole()
{
    const QString path = playlist(QStringLiteral("Mix.m3u8"));
    CatalogPlaylist first;
    first.entries = {entry("A", "1", "A/A-1.mp3")};
    QString error;
    QVERIFY2(first.write(path, &error), qPrintable(error));
    QCOMPARE(readAll(path), first.text());

    // A player has the old playlist open while the new one is written: it
    // goes on reading the old one whole, and whoever opens the file after
    // reads the new one whole.
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    CatalogPlaylist second = first;
    second.entries.append(entry("B", "2", "B/B-2.mp3"));
    QVERIFY2(second.write(path, &error), qPrintable(error));
    QCOMPARE(reader.readAll(), first.text());
    QCOMPARE(readAll(path), second.text());

    // Shorter again: nothing of the longer text is left at its end.
    QVERIFY2(first.write(path, &error), qPrintable(error));
    QCOMPARE(readAll(path), first.text());
    // No temporary file stays beside it.
    QCOMPARE(filesIn(saveFolder()), QStringList{QStringLiteral("Mix.m3u8")});
}

void TestPlaylistFiles::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("oldFile"); // a file is there under that name (else a folder)
    // The temporary file beside it would have a name too long for the file
    // system: even the superuser cannot write it.
    QTest::newRow("no room for the temporary file") << QString(250, QLatin1Char('p')) << true;
    QTest::newRow("a folder under that name") << "Mix.m3u8" << false;
}

void TestPlaylistFiles::failedWriteKeepsTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(bool, oldFile);
    const QString path = playlist(name);
    if (oldFile)
        QVERIFY(writeFile(path, "#EXTM3U\nold\n"));
    else
        QVERIFY(QDir().mkpath(path));
    CatalogPlaylist list;
    list.entries = {entry("A", "1", "A/A-1.mp3")};
    QString error;
    QVERIFY(!list.write(path, &error));
    QVERIFY(!error.isEmpty());
    if (oldFile)
        QCOMPARE(readAll(path), QByteArray("#EXTM3U\nold\n"));
    else
        QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(filesIn(saveFolder()), QStringList{name});
    // No folder to write into at all.
    QVERIFY(!list.write(dir->filePath(QStringLiteral("missing/Mix.m3u8")), &error));
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("missing"))));
}

void TestPlaylistFiles::baseName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("base");
    QTest::newRow("title") << "歌单 1" << "1" << "歌单 1";
    QTest::newRow("blanks simplified") << "  Rain \t  Night\n " << "1" << "Rain Night";
    QTest::newRow("forbidden characters") << "a/b\\c:d*e?f\"g<h>i|j" << "1" << "abcdefghij";
    QTest::newRow("control characters") << QStringLiteral("bell\x07here\x01") << "1" << "bellhere";
    QTest::newRow("leading and trailing dots") << "..hidden.." << "1" << "hidden";
    QTest::newRow("parent folder: the id") << ".." << "42" << "42";
    QTest::newRow("separators only: the id") << "/\\/" << "42" << "42";
    QTest::newRow("no title: the id") << "" << "42" << "42";
    QTest::newRow("neither") << "" << "" << "播放列表";
    QTest::newRow("nothing usable in either") << " . " << "../" << "播放列表";
    QTest::newRow("placeholders stay") << "%1 %2" << "1" << "%1 %2";
    QTest::newRow("long title cut at a character") << QString(200, QChar(0x957F)) << "1" << QString(78, QChar(0x957F));
}

void TestPlaylistFiles::baseName()
{
    QFETCH(QString, title);
    QFETCH(QString, id);
    QFETCH(QString, base);
    QCOMPARE(CatalogPlaylist::baseName(title, id), base);
}

void TestPlaylistFiles::fileName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << "歌单 1" << 1 << "歌单 1.m3u8";
    QTest::newRow("0 is the first") << "Mix" << 0 << "Mix.m3u8";
    QTest::newRow("second") << "Mix" << 2 << "Mix (2).m3u8";
    QTest::newRow("highest") << "Mix" << 9999 << "Mix (9999).m3u8";
    QTest::newRow("placeholders in the base") << "%2 %3" << 3 << "%2 %3 (3).m3u8";
}

void TestPlaylistFiles::fileName()
{
    QFETCH(QString, base);
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(CatalogPlaylist::fileName(base, number), name);
}

void TestPlaylistFiles::longestNameFitsTheFileSystem()
{
    // The longest base with the highest number is still written, temporary
    // file included.
    for (const QString &title : {QString(300, QLatin1Char('x')), QString(200, QChar(0x957F)),
                                 QString(100, QChar(0x957F)) + QString(100, QLatin1Char('x'))}) {
        const QString base = CatalogPlaylist::baseName(title, QString());
        QVERIFY(base.toUtf8().size() > 200);
        const QString path = playlist(CatalogPlaylist::fileName(base, CatalogPlaylist::MaxNumber));
        CatalogPlaylist list;
        QString error;
        QVERIFY2(list.write(path, &error), qPrintable(error));
        QVERIFY(QFileInfo(path).isFile());
    }
}

void TestPlaylistFiles::ownersNumberAroundFilesAndOtherCatalogs()
{
    const QString folder = saveFolder();
    // One of the user's own playlists and a folder take names already.
    QVERIFY(writeFile(playlist(QStringLiteral("Mix.m3u8")), "mine"));
    QVERIFY(QDir().mkpath(playlist(QStringLiteral("Mix (3).m3u8"))));

    PlaylistOwners owners(ownersFile());
    bool saved = false;
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix"), &saved), QStringLiteral("Mix (2).m3u8"));
    QVERIFY(saved);
    // Its own name again, whether its file is there yet or not.
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix")), QStringLiteral("Mix (2).m3u8"));
    QVERIFY(writeFile(playlist(QStringLiteral("Mix (2).m3u8")), "#EXTM3U\n"));
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix")), QStringLiteral("Mix (2).m3u8"));
    // Another catalog of the same title: never the first one's name, even
    // before its file exists.
    QCOMPARE(owners.claim(kCatalogB, folder, QStringLiteral("Mix")), QStringLiteral("Mix (4).m3u8"));
    QCOMPARE(owners.claim(kCatalogC, folder, QStringLiteral("Mix")), QStringLiteral("Mix (5).m3u8"));
    // Another title, another folder: numbered on their own.
    QCOMPARE(owners.claim(kCatalogC, folder, QStringLiteral("Other")), QStringLiteral("Other.m3u8"));
    QCOMPARE(owners.claim(kCatalogB, dir->path(), QStringLiteral("Mix")), QStringLiteral("Mix.m3u8"));

    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Mix (2).m3u8")), kCatalogA);
    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Mix (4).m3u8")), kCatalogB);
    QCOMPARE(owners.ownerOf(folder + QStringLiteral("/"), QStringLiteral("Mix (4).m3u8")), kCatalogB);
    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Mix.m3u8")), QString());
    QCOMPARE(owners.ownerOf(dir->path(), QStringLiteral("Mix.m3u8")), kCatalogB);
    // The user's files were not touched.
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))), QByteArray("mine"));
    QVERIFY(QFileInfo(playlist(QStringLiteral("Mix (3).m3u8"))).isDir());
}

void TestPlaylistFiles::ownersSurviveARestartAndATitleChange()
{
    const QString folder = saveFolder();
    {
        PlaylistOwners owners(ownersFile());
        QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix")), QStringLiteral("Mix.m3u8"));
        QCOMPARE(owners.claim(kCatalogB, folder, QStringLiteral("Mix")), QStringLiteral("Mix (2).m3u8"));
    }
    QVERIFY(writeFile(playlist(QStringLiteral("Mix.m3u8")), "#EXTM3U\n"));
    QVERIFY(writeFile(playlist(QStringLiteral("Mix (2).m3u8")), "#EXTM3U\n"));
    // The next run: each catalog keeps its own file, in whatever order they
    // come back.
    PlaylistOwners owners(ownersFile());
    QCOMPARE(owners.claim(kCatalogB, folder, QStringLiteral("Mix")), QStringLiteral("Mix (2).m3u8"));
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix")), QStringLiteral("Mix.m3u8"));
    // The first catalog is renamed on the site: a name for the new title;
    // its old file is left behind, nobody's, and a new catalog does not take it.
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Best")), QStringLiteral("Best.m3u8"));
    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Mix.m3u8")), QString());
    QCOMPARE(owners.claim(kCatalogC, folder, QStringLiteral("Mix")), QStringLiteral("Mix (3).m3u8"));
    PlaylistOwners again(ownersFile());
    QCOMPARE(again.ownerOf(folder, QStringLiteral("Best.m3u8")), kCatalogA);
    QCOMPARE(again.ownerOf(folder, QStringLiteral("Mix (2).m3u8")), kCatalogB);
    QCOMPARE(again.ownerOf(folder, QStringLiteral("Mix (3).m3u8")), kCatalogC);
}

void TestPlaylistFiles::ownersDamagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kept"); // name of the one good record, if any
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not JSON") << (QByteArray(1, '\0') + "\xff garbage {[") << QString();
    QTest::newRow("cut short") << QByteArray(R"({"playlists":[{"catalog":"http://127.0.0.1:8000/playlist_detail/11","fol)")
                               << QString();
    QTest::newRow("an array") << QByteArray("[1,2,3]") << QString();
    QTest::newRow("records of the wrong kind") << QByteArray(R"({"playlists":[1,"x",null,[],{"catalog":7}]})") << QString();
    // Records naming files elsewhere or no playlist, beside one good record:
    // only the good one counts.
    const QString folder = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/placeholder");
    QJsonArray records;
    for (const QString &file : {QStringLiteral("../Mix.m3u8"), QStringLiteral("sub/Mix.m3u8"),
                                QStringLiteral("sub\\Mix.m3u8"), QStringLiteral("Mix.mp3"), QStringLiteral(".."),
                                QString(), QStringLiteral("Good.m3u8")}) {
        QJsonObject object;
        object.insert(QStringLiteral("catalog"), kCatalogA);
        object.insert(QStringLiteral("folder"), folder);
        object.insert(QStringLiteral("file"), file);
        object.insert(QStringLiteral("base"), QStringLiteral("Mix"));
        records.append(object);
    }
    QJsonObject document;
    document.insert(QStringLiteral("playlists"), records);
    QTest::newRow("bad names beside a good one") << QJsonDocument(document).toJson() << "Good.m3u8";
}

void TestPlaylistFiles::ownersDamagedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kept);
    const QString folder = saveFolder();
    // The data rows know no temporary folder: they name a placeholder.
    content.replace(QDir::cleanPath(QDir::tempPath() + QStringLiteral("/placeholder")).toUtf8(), folder.toUtf8());
    QVERIFY(writeFile(ownersFile(), content));
    QVERIFY(writeFile(playlist(QStringLiteral("Mix.m3u8")), "someone's"));

    PlaylistOwners owners(ownersFile());
    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Good.m3u8")), kept.isEmpty() ? QString() : kCatalogA);
    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Mix.m3u8")), QString());
    // Names are chosen afresh around the files that are there.
    bool saved = false;
    QCOMPARE(owners.claim(kCatalogB, folder, QStringLiteral("Mix"), &saved), QStringLiteral("Mix (2).m3u8"));
    QVERIFY(saved);
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))), QByteArray("someone's"));
    // The file is whole again, with what was good in it.
    QJsonParseError parsed;
    QJsonDocument::fromJson(readAll(ownersFile()), &parsed);
    QCOMPARE(parsed.error, QJsonParseError::NoError);
    PlaylistOwners again(ownersFile());
    QCOMPARE(again.ownerOf(folder, QStringLiteral("Mix (2).m3u8")), kCatalogB);
    QCOMPARE(again.ownerOf(folder, QStringLiteral("Good.m3u8")), kept.isEmpty() ? QString() : kCatalogA);
}

void TestPlaylistFiles::ownersEveryNumberTaken()
{
    const QString folder = saveFolder();
    for (int number = 1; number <= CatalogPlaylist::MaxNumber; ++number)
        QVERIFY(writeFile(playlist(CatalogPlaylist::fileName(QStringLiteral("Mix"), number)), QByteArray()));
    PlaylistOwners owners(ownersFile());
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix")), QString());
    QCOMPARE(owners.ownerOf(folder, QStringLiteral("Mix.m3u8")), QString());
    // The last one freed: that one.
    QVERIFY(QFile::remove(playlist(QStringLiteral("Mix (9999).m3u8"))));
    QCOMPARE(owners.claim(kCatalogA, folder, QStringLiteral("Mix")), QStringLiteral("Mix (9999).m3u8"));
}

void TestPlaylistFiles::ownersUnwritableRecord()
{
    // The record's place is a folder: the name holds for this run all the same.
    QVERIFY(QDir().mkpath(ownersFile()));
    PlaylistOwners owners(ownersFile());
    bool saved = true;
    QCOMPARE(owners.claim(kCatalogA, saveFolder(), QStringLiteral("Mix"), &saved), QStringLiteral("Mix.m3u8"));
    QVERIFY(!saved);
    QCOMPARE(owners.claim(kCatalogB, saveFolder(), QStringLiteral("Mix"), &saved), QStringLiteral("Mix (2).m3u8"));
    QCOMPARE(owners.claim(kCatalogA, saveFolder(), QStringLiteral("Mix"), &saved), QStringLiteral("Mix.m3u8"));
}

void TestPlaylistFiles::ownersOfTwoProcessesKeepEachOthersRecords()
{
    // Two owner objects on one file stand for two processes, each having
    // read the file at its start.
    const QString folder = saveFolder();
    PlaylistOwners first(ownersFile());
    PlaylistOwners second(ownersFile());
    bool saved = false;
    QCOMPARE(first.claim(kCatalogA, folder, QStringLiteral("Mix"), &saved), QStringLiteral("Mix.m3u8"));
    QVERIFY(saved);
    // Before any playlist file exists: the name is taken by the record.
    QCOMPARE(second.claim(kCatalogB, folder, QStringLiteral("Mix"), &saved), QStringLiteral("Mix (2).m3u8"));
    QVERIFY(saved);
    QCOMPARE(first.claim(kCatalogC, folder, QStringLiteral("Mix"), &saved), QStringLiteral("Mix (3).m3u8"));
    QVERIFY(saved);
    // No record was written back over another's.
    PlaylistOwners fresh(ownersFile());
    QCOMPARE(fresh.ownerOf(folder, QStringLiteral("Mix.m3u8")), kCatalogA);
    QCOMPARE(fresh.ownerOf(folder, QStringLiteral("Mix (2).m3u8")), kCatalogB);
    QCOMPARE(fresh.ownerOf(folder, QStringLiteral("Mix (3).m3u8")), kCatalogC);
    QCOMPARE(second.claim(kCatalogA, folder, QStringLiteral("Mix")), QStringLiteral("Mix.m3u8"));
    QVERIFY(!QFile::exists(ownersFile() + QStringLiteral(".lock")));
}

void TestPlaylistFiles::keeperListsSongsWithFilesInCatalogOrder()
{
    const QVector<ArticleInfo> songs = {
        song(kCatalogA, 0, "Ann", "Rain"),    // downloaded
        song(kCatalogA, 1, "Ann", "Rain"),    // same name: downloaded under " (2)"
        song(kCatalogA, 2, "Kai", "Lost"),    // no file (failed)
        song(kCatalogA, 3, "陈一", "夜曲"),   // there from before the archive
        song(kCatalogA, 4, "Marco", "Gone"),  // in the archive, its file deleted since
        song(kCatalogA, 5, "Ann", "Other"),   // its own name holds another song's file
        song(kCatalogA, 6, "#1", "Go, go"),   // downloaded
    };
    PlaylistKeeper keeper;
    QCOMPARE(keeper.ownersFilePath(), ownersFile());
    const CatalogInfo mix = catalog(kCatalogA, QStringLiteral("Mix: 1/2"), songs);
    QString error;
    // No song has a file yet: no playlist yet either.
    QVERIFY2(keeper.catalogListed(mix, &error), qPrintable(error));
    QCOMPARE(filesIn(saveFolder()), QStringList());

    QVERIFY(saveSong(mix.articles[0]));
    QVERIFY(saveSong(mix.articles[1], QStringLiteral("Ann/Ann-Rain (2).mp3")));
    QVERIFY(writeFile(QDir(saveFolder()).filePath(QStringLiteral("陈一/陈一-夜曲.mp3")), "old"));
    QVERIFY(saveSong(mix.articles[4]));
    QVERIFY(QFile::remove(QDir(saveFolder()).filePath(QStringLiteral("Marco/Marco-Gone.mp3"))));
    QVERIFY(writeFile(QDir(saveFolder()).filePath(QStringLiteral("Ann/Ann-Other.mp3")), "x"));
    ArticleInfo stranger = song(kCatalogB, 0, "Ann", "Other");
    QVERIFY(saveSong(stranger));
    QVERIFY(saveSong(mix.articles[6]));

    // The catalog is listed again (the program started again, say).
    QVERIFY2(keeper.catalogListed(mix, &error), qPrintable(error));
    const QByteArray expected = "#EXTM3U\n"
                                "#EXTINF:-1,Ann - Rain\nAnn/Ann-Rain.mp3\n"
                                "#EXTINF:-1,Ann - Rain\nAnn/Ann-Rain (2).mp3\n"
                                "#EXTINF:-1,陈一 - 夜曲\n陈一/陈一-夜曲.mp3\n"
                                "#EXTINF:-1,#1 - Go, go\n./#1/#1-Go, go.mp3\n";
    // "Mix: 1/2" cleaned like a song name.
    QCOMPARE(QString::fromUtf8(readAll(playlist(QStringLiteral("Mix 12.m3u8")))), QString::fromUtf8(expected));

    // A song completes: it is listed at its place, with the extension its
    // page told.
    ArticleInfo lost = mix.articles[2];
    lost.AudioExt = QStringLiteral("m4a");
    QVERIFY(writeFile(QDir(saveFolder()).filePath(QStringLiteral("Kai/Kai-Lost.m4a")), "m4a"));
    QVERIFY2(keeper.songSaved(lost, &error), qPrintable(error));
    QByteArray withLost = expected;
    withLost.replace("陈一 - 夜曲", "Kai - Lost\nKai/Kai-Lost.m4a\n#EXTINF:-1,陈一 - 夜曲");
    QCOMPARE(QString::fromUtf8(readAll(playlist(QStringLiteral("Mix 12.m3u8")))), QString::fromUtf8(withLost));
    // Listing the catalog again keeps what the song told.
    QVERIFY2(keeper.catalogListed(mix, &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(readAll(playlist(QStringLiteral("Mix 12.m3u8")))), QString::fromUtf8(withLost));
    QCOMPARE(QDir(saveFolder()).entryList({QStringLiteral("*.m3u8")}, QDir::Files), QStringList{"Mix 12.m3u8"});
}

void TestPlaylistFiles::keeperLearnsACatalogFromItsSongs()
{
    // Song tasks whose catalog task is gone: the catalog is learnt from its
    // songs, each put at its place.
    PlaylistKeeper keeper;
    ArticleInfo third = song(kCatalogB, 2, "C", "3");
    ArticleInfo first = song(kCatalogB, 0, "A", "1");
    ArticleInfo second = song(kCatalogB, 1, "B", "2");
    QString error;
    for (const ArticleInfo &a : {third, first, second}) {
        QVERIFY(saveSong(a));
        QVERIFY2(keeper.songSaved(a, &error), qPrintable(error));
    }
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))),
             QByteArray("#EXTM3U\n#EXTINF:-1,A - 1\nA/A-1.mp3\n#EXTINF:-1,B - 2\nB/B-2.mp3\n#EXTINF:-1,C - 3\nC/C-3.mp3\n"));
    // A song of no catalog writes nothing.
    ArticleInfo alone = song(QString(), 0, "D", "4");
    alone.CatalogUrl.clear();
    QVERIFY(saveSong(alone));
    QVERIFY(keeper.songSaved(alone, &error));
    QCOMPARE(QDir(saveFolder()).entryList({QStringLiteral("*.m3u8")}, QDir::Files), QStringList{"Mix.m3u8"});
}

void TestPlaylistFiles::keeperRestoredCatalogWritesOnlyWhenASongCompletes()
{
    const CatalogInfo mix = catalog(kCatalogA, QStringLiteral("Mix"),
                                    {song(kCatalogA, 0, "A", "1"), song(kCatalogA, 1, "B", "2")});
    QVERIFY(saveSong(mix.articles[0]));
    PlaylistKeeper keeper;
    keeper.catalogRestored(mix);
    QVERIFY(!QFileInfo::exists(playlist(QStringLiteral("Mix.m3u8"))));
    QVERIFY(saveSong(mix.articles[1]));
    QString error;
    QVERIFY2(keeper.songSaved(mix.articles[1], &error), qPrintable(error));
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))),
             QByteArray("#EXTM3U\n#EXTINF:-1,A - 1\nA/A-1.mp3\n#EXTINF:-1,B - 2\nB/B-2.mp3\n"));
}

void TestPlaylistFiles::keeperFollowsTheSetting()
{
    const CatalogInfo mix = catalog(kCatalogA, QStringLiteral("Mix"),
                                    {song(kCatalogA, 0, "A", "1"), song(kCatalogA, 1, "B", "2")});
    cfg->main.WritePlaylist = 0;
    PlaylistKeeper keeper;
    QVERIFY(saveSong(mix.articles[0]));
    QString error;
    QVERIFY(keeper.catalogListed(mix, &error));
    QVERIFY(keeper.songSaved(mix.articles[0], &error));
    QCOMPARE(filesIn(saveFolder()), QStringList{"A"});
    // Nothing was claimed either.
    QVERIFY(!QFileInfo::exists(ownersFile()));
    // Switched on: the next song writes the whole catalog.
    cfg->main.WritePlaylist = 1;
    QVERIFY(saveSong(mix.articles[1]));
    QVERIFY2(keeper.songSaved(mix.articles[1], &error), qPrintable(error));
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))),
             QByteArray("#EXTM3U\n#EXTINF:-1,A - 1\nA/A-1.mp3\n#EXTINF:-1,B - 2\nB/B-2.mp3\n"));
}

void TestPlaylistFiles::keeperSameTitleCatalogs()
{
    const CatalogInfo a = catalog(kCatalogA, QStringLiteral("Mix"), {song(kCatalogA, 0, "A", "1")});
    const CatalogInfo b = catalog(kCatalogB, QStringLiteral("Mix"), {song(kCatalogB, 0, "B", "1")});
    QVERIFY(saveSong(a.articles[0]));
    QVERIFY(saveSong(b.articles[0]));
    QString error;
    {
        PlaylistKeeper keeper;
        QVERIFY2(keeper.catalogListed(b, &error), qPrintable(error));
        QVERIFY2(keeper.catalogListed(a, &error), qPrintable(error));
    }
    const QByteArray ofA = "#EXTM3U\n#EXTINF:-1,A - 1\nA/A-1.mp3\n";
    const QByteArray ofB = "#EXTM3U\n#EXTINF:-1,B - 1\nB/B-1.mp3\n";
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))), ofB);
    QCOMPARE(readAll(playlist(QStringLiteral("Mix (2).m3u8"))), ofA);
    // The next run, the other way round: each writes its own file still.
    QVERIFY(QFile::remove(playlist(QStringLiteral("Mix.m3u8"))));
    PlaylistKeeper keeper;
    QVERIFY2(keeper.songSaved(a.articles[0], &error), qPrintable(error));
    QVERIFY2(keeper.songSaved(b.articles[0], &error), qPrintable(error));
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))), ofB);
    QCOMPARE(readAll(playlist(QStringLiteral("Mix (2).m3u8"))), ofA);
    QCOMPARE(QDir(saveFolder()).entryList({QStringLiteral("*.m3u8")}, QDir::Files).size(), 2);
}

void TestPlaylistFiles::keeperReportsAPlaylistItCannotWrite()
{
    const CatalogInfo mix = catalog(kCatalogA, QStringLiteral("Mix"), {song(kCatalogA, 0, "A", "1")});
    QVERIFY(saveSong(mix.articles[0]));
    PlaylistKeeper keeper;
    QString error;
    QVERIFY2(keeper.catalogListed(mix, &error), qPrintable(error));
    // Its file is replaced by a folder: the playlist cannot be written, and
    // the keeper says so (the song's file is not touched).
    QVERIFY(QFile::remove(playlist(QStringLiteral("Mix.m3u8"))));
    QVERIFY(QDir().mkpath(playlist(QStringLiteral("Mix.m3u8"))));
    QVERIFY(!keeper.songSaved(mix.articles[0], &error));
    QVERIFY2(error.contains(QStringLiteral("Mix.m3u8")), qPrintable(error));
    QCOMPARE(readAll(QDir(saveFolder()).filePath(QStringLiteral("A/A-1.mp3"))), QByteArray("abc"));
    // The record of names cannot be written: the playlist is, the keeper
    // says what was not.
    QVERIFY(QDir().rmdir(playlist(QStringLiteral("Mix.m3u8"))));
    const QString records = dir->filePath(QStringLiteral("records"));
    QVERIFY(QDir().mkpath(records));
    keeper.setOwnersFilePath(records);
    QCOMPARE(keeper.ownersFilePath(), records);
    error.clear();
    QVERIFY(!keeper.songSaved(mix.articles[0], &error));
    QVERIFY2(error.contains(QStringLiteral("records")), qPrintable(error));
    QCOMPARE(readAll(playlist(QStringLiteral("Mix.m3u8"))), QByteArray("#EXTM3U\n#EXTINF:-1,A - 1\nA/A-1.mp3\n"));
}

void TestPlaylistFiles::keeperSeesWhatAnotherProcessSaved()
{
    // Another program saved its own "Ann - Rain" under the name after this
    // one read the archive; this catalog's two songs of that name have no
    // files: the playlist lists neither onto the other program's file.
    const QVector<ArticleInfo> songs = {song(kCatalogA, 0, "Ann", "Rain"), song(kCatalogA, 1, "Ann", "Rain"),
                                        song(kCatalogA, 2, "Kai", "Lost")};
    DownloadArchive other(DownloadArchive::instance()->filePath());
    ArticleInfo theirs = song(kCatalogB, 0, "Ann", "Rain");
    QVERIFY(writeFile(QDir(saveFolder()).filePath(QStringLiteral("Ann/Ann-Rain.mp3")), "theirs"));
    DownloadArchive::Entry e;
    e.id = SavedSong::archiveIdOf(theirs);
    e.catalog = kCatalogB;
    e.path = QStringLiteral("Ann/Ann-Rain.mp3");
    QVERIFY(other.add(e));
    // And one of this catalog's songs, saved by the other program too.
    QVERIFY(writeFile(QDir(saveFolder()).filePath(QStringLiteral("Kai/Kai-Lost (2).mp3")), "abc"));
    e.id = SavedSong::archiveIdOf(songs[2]);
    e.catalog = kCatalogA;
    e.path = QStringLiteral("Kai/Kai-Lost (2).mp3");
    QVERIFY(other.add(e));

    PlaylistKeeper keeper;
    QString error;
    QVERIFY2(keeper.catalogListed(catalog(kCatalogA, QStringLiteral("Mix"), songs), &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(readAll(playlist(QStringLiteral("Mix.m3u8")))),
             QStringLiteral("#EXTM3U\n#EXTINF:-1,Kai - Lost\nKai/Kai-Lost (2).mp3\n"));
}

QTEST_GUILESS_MAIN(TestPlaylistFiles)

#include "tst_playlistfiles.moc"
