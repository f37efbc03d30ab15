// Where a song's file goes: the download archive (its file, a line cut short
// by a crash, two processes appending to one file), the claims of running
// downloads on their names, and the rules that choose a song's file name from
// them and from the save folder.
#include "downloadarchive.h"
#include "songfileclaim.h"
#include "songfilechooser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

DownloadArchive::Entry entry(const QString &id, const QString &path)
{
    DownloadArchive::Entry e;
    e.id = id;
    e.path = path;
    e.catalog = QStringLiteral("http://127.0.0.1/album_detail/2");
    e.size = 3;
    e.time = QStringLiteral("2026-12-16T00:00:00Z");
    return e;
}

} // namespace

class TestSongFiles : public QObject
{
    Q_OBJECT

private slots:
    void archiveSurvivesARestartAndACutLine();
    void tornLastLineDoesNotSwallowTheNextEntry();
    void twoProcessesShareOneArchive();
    void claimIsExclusive();
    void claimOfADeadProcessIsReused();
    void choose_data();
    void choose();
    void choiceSeesWhatAnotherProcessSaved_data();
    void choiceSeesWhatAnotherProcessSaved();
    void numberedPathStaysWithinTheNameLimit();
};

void TestSongFiles::archiveSurvivesARestartAndACutLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/downloads.jsonl"));
    {
        DownloadArchive archive(path);
        QVERIFY(archive.add(entry(QStringLiteral("1"), QStringLiteral("Ann/Ann-Twin.mp3"))));
        QVERIFY(archive.add(entry(QStringLiteral("2"), QStringLiteral("Ann/Ann-Twin (2).mp3"))));
        // A song saved again under another name gives up its old one.
        QVERIFY(archive.add(entry(QStringLiteral("3"), QStringLiteral("Ann/Ann-Old.mp3"))));
        QVERIFY(archive.add(entry(QStringLiteral("3"), QStringLiteral("Ann/Ann-New.mp3"))));
    }
    {
        // A crash in the middle of a line.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"id\":\"4\",\"path\":\"Ann/Ann-Cut.mp3\"");
    }
    DownloadArchive again(path);
    QCOMPARE(again.pathOf(QStringLiteral("1")), QStringLiteral("Ann/Ann-Twin.mp3"));
    QCOMPARE(again.ownerOf(QStringLiteral("Ann/Ann-Twin (2).mp3")), QStringLiteral("2"));
    QCOMPARE(again.pathOf(QStringLiteral("3")), QStringLiteral("Ann/Ann-New.mp3"));
    QCOMPARE(again.ownerOf(QStringLiteral("Ann/Ann-Old.mp3")), QString());
    QCOMPARE(again.pathOf(QStringLiteral("4")), QString());
    // Every line of the file is one JSON object with all its keys.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    for (const char *key : {"id", "catalog", "path", "size", "time"})
        QVERIFY2(first.contains(QLatin1String(key)), key);
}

void TestSongFiles::tornLastLineDoesNotSwallowTheNextEntry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/downloads.jsonl"));
    {
        DownloadArchive archive(path);
        QVERIFY(archive.add(entry(QStringLiteral("1"), QStringLiteral("Ann/Ann-Rain.mp3"))));
    }
    {
        // A crash or a full disk cut the last line short.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("{\"id\":\"4\",\"path\":\"Ann/Ann-Cu") > 0);
    }
    {
        DownloadArchive archive(path);
        QVERIFY(archive.add(entry(QStringLiteral("2"), QStringLiteral("Ann/Ann-Sun.mp3"))));
        QVERIFY(archive.add(entry(QStringLiteral("3"), QStringLiteral("Ann/Ann-Sky.mp3"))));
    }
    // A fresh archive reads every whole entry; the cut one stays a damaged
    // line of its own.
    DownloadArchive fresh(path);
    QCOMPARE(fresh.pathOf(QStringLiteral("1")), QStringLiteral("Ann/Ann-Rain.mp3"));
    QCOMPARE(fresh.pathOf(QStringLiteral("2")), QStringLiteral("Ann/Ann-Sun.mp3"));
    QCOMPARE(fresh.pathOf(QStringLiteral("3")), QStringLiteral("Ann/Ann-Sky.mp3"));
    QCOMPARE(fresh.pathOf(QStringLiteral("4")), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith('\n'));
    QCOMPARE(bytes.count('\n'), 4);
}

void TestSongFiles::twoProcessesShareOneArchive()
{
    // Two archive objects on one file stand for two processes.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile/downloads.jsonl"));
    DownloadArchive first(path);
    DownloadArchive second(path);
    QVERIFY(first.add(entry(QStringLiteral("1"), QStringLiteral("Ann/Ann-Twin.mp3"))));
    // Read at the next refresh (every choice makes one), not before.
    QCOMPARE(second.pathOf(QStringLiteral("1")), QString());
    second.refresh();
    QCOMPARE(second.pathOf(QStringLiteral("1")), QStringLiteral("Ann/Ann-Twin.mp3"));
    QCOMPARE(second.ownerOf(QStringLiteral("Ann/Ann-Twin.mp3")), QStringLiteral("1"));

    // Appending reads what the other appended first; each sees the other's.
    QVERIFY(second.add(entry(QStringLiteral("2"), QStringLiteral("Ann/Ann-Twin (2).mp3"))));
    QVERIFY(first.add(entry(QStringLiteral("3"), QStringLiteral("Ann/Ann-Rain.mp3"))));
    QCOMPARE(first.pathOf(QStringLiteral("2")), QStringLiteral("Ann/Ann-Twin (2).mp3"));
    second.refresh();
    QCOMPARE(second.pathOf(QStringLiteral("3")), QStringLiteral("Ann/Ann-Rain.mp3"));

    // A line still being written is read once it is whole.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("{\"id\":\"5\",\"path\":\"Ann/Ann-Half") > 0);
    }
    second.refresh();
    QCOMPARE(second.pathOf(QStringLiteral("5")), QString());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(".mp3\"}\n") > 0);
    }
    second.refresh();
    QCOMPARE(second.pathOf(QStringLiteral("5")), QStringLiteral("Ann/Ann-Half.mp3"));

    // The file replaced by another one (removed and begun anew): read anew.
    QVERIFY(QFile::remove(path));
    DownloadArchive third(path);
    QVERIFY(third.add(entry(QStringLiteral("1"), QStringLiteral("Kai/Kai-Moon.mp3"))));
    second.refresh();
    QCOMPARE(second.pathOf(QStringLiteral("1")), QStringLiteral("Kai/Kai-Moon.mp3"));
    QCOMPARE(second.pathOf(QStringLiteral("2")), QString());
    // Nothing of the lock is left beside the file.
    QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
}

void TestSongFiles::claimIsExclusive()
{
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("Ann/Ann-X.mp3"));
    const QString temp = SongFileClaim::tempPathOf(song);
    const QString lock = SongFileClaim::lockPathOf(song);
    SongFileClaim first;
    QCOMPARE(int(first.claim(song, QStringLiteral("5"))), int(SongFileClaim::Claimed));
    QVERIFY(first.isHeld());
    // The folder was made and the ".temp" created, empty.
    QVERIFY(QFileInfo(temp).isFile());
    QCOMPARE(QFileInfo(temp).size(), 0);
    QVERIFY(SongFileClaim::isMarked(song));

    // Another song, and another download of the same song, are told apart.
    SongFileClaim second;
    QCOMPARE(int(second.claim(song, QStringLiteral("6"))), int(SongFileClaim::HeldByOtherSong));
    QCOMPARE(int(second.claim(song, QStringLiteral("5"))), int(SongFileClaim::HeldBySameSong));
    QVERIFY(!second.isHeld());
    // A failed attempt leaves the holder's files alone.
    QVERIFY(QFileInfo(temp).isFile());

    // Written into by the download: the ".temp" stays the claim's.
    {
        QFile file(temp);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("audio") == 5);
    }
    QCOMPARE(int(second.claim(song, QStringLiteral("6"))), int(SongFileClaim::HeldByOtherSong));
    QCOMPARE(QFileInfo(temp).size(), 5);

    // Released: the lock goes and the name is free again. A ".temp" the
    // download filled stays (a complete download that could not be given
    // its name), until the next claim takes it as left over.
    first.release();
    QVERIFY(!QFile::exists(lock));
    QVERIFY(!SongFileClaim::isMarked(song));
    QCOMPARE(QFileInfo(temp).size(), 5);
    QCOMPARE(int(second.claim(song, QStringLiteral("6"))), int(SongFileClaim::Claimed));
    QCOMPARE(QFileInfo(temp).size(), 0);
    // A claim whose ".temp" was not written leaves nothing.
    second.release();
    QVERIFY(!QFile::exists(temp));
    QVERIFY(!QFile::exists(lock));

    // A holder that has not written itself in yet (a lock file still
    // naming a process that is gone) is not known: ask again later.
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("999999999 7\n") > 0);
    }
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(int(first.claim(song, QStringLiteral("7"))), int(SongFileClaim::HeldByUnknown));
    ::close(fd);
    // The lock let go: the name is claimed (the leftover lock file reused).
    QCOMPARE(int(first.claim(song, QStringLiteral("7"))), int(SongFileClaim::Claimed));
    first.release();
    QVERIFY(!QFile::exists(lock));

    // A folder that cannot be made: a clear failure.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "x"));
    QString error;
    QCOMPARE(int(first.claim(dir.filePath(QStringLiteral("plain/Ann-Y.mp3")), QStringLiteral("8"), &error)),
             int(SongFileClaim::Failed));
    QVERIFY(!error.isEmpty());
}

void TestSongFiles::claimOfADeadProcessIsReused()
{
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("Ann/Ann-X.mp3"));
    // A process claims the name, writes part of the song and dies.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        SongFileClaim claim;
        int code = claim.claim(song, QStringLiteral("5")) == SongFileClaim::Claimed ? 0 : 1;
        const int temp = ::open(QFile::encodeName(SongFileClaim::tempPathOf(song)).constData(), O_WRONLY);
        if (temp < 0 || ::write(temp, "half", 4) != 4)
            code = 2;
        ::_exit(code); // no release: the files stay, the lock goes with the process
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(QFileInfo(SongFileClaim::tempPathOf(song)).size(), 4);
    QVERIFY(SongFileClaim::isMarked(song));

    // Its ".temp" is stale: the next claim of any song takes the name anew.
    SongFileClaim claim;
    QCOMPARE(int(claim.claim(song, QStringLiteral("6"))), int(SongFileClaim::Claimed));
    QCOMPARE(QFileInfo(SongFileClaim::tempPathOf(song)).size(), 0);
    claim.release();
    QVERIFY(QDir(dir.filePath(QStringLiteral("Ann"))).isEmpty());
}

void TestSongFiles::choose_data()
{
    // The folder holds "Ann/Ann-Twin.mp3" (files: which exist), the archive
    // gives names to songs (archive: "id=path;..."), a running download (here
    // or in another process) may hold a name on disk (claim: "id=path").
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("claim");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("path");
    const QString own = QStringLiteral("Ann/Ann-Twin.mp3");
    const QString two = QStringLiteral("Ann/Ann-Twin (2).mp3");
    const QString three = QStringLiteral("Ann/Ann-Twin (3).mp3");
    const int download = SongFileChooser::Download;
    const int skip = SongFileChooser::Skip;
    QTest::newRow("free name") << QStringList() << "" << "" << false << download << own;
    QTest::newRow("file of no known song: skipped") << QStringList{own} << "" << "" << false << skip << own;
    QTest::newRow("file of no known song: replaced") << QStringList{own} << "" << "" << true << download << own;
    QTest::newRow("own file: skipped") << QStringList{own} << "A=" + own << "" << false << skip << own;
    QTest::newRow("own numbered file: skipped") << QStringList{own, two} << "B=" + own + ";A=" + two << ""
                                                << false << skip << two;
    QTest::newRow("own numbered file: replaced in place") << QStringList{own, two} << "B=" + own + ";A=" + two << ""
                                                          << true << download << two;
    QTest::newRow("another song's file: numbered") << QStringList{own} << "B=" + own << "" << false << download << two;
    QTest::newRow("another song's file, even when replacing") << QStringList{own} << "B=" + own << "" << true
                                                             << download << two;
    QTest::newRow("numbers taken by files and the archive") << QStringList{own, two} << "B=" + own + ";C=" + two
                                                            << "" << false << download << three;
    QTest::newRow("own saved file gone: downloaded again") << QStringList() << "A=" + two << "" << false << download
                                                           << own;
    QTest::newRow("another song downloads into the name") << QStringList() << "" << "B=" + own << false << download
                                                          << two;
    QTest::newRow("number held by a running download") << QStringList{own} << "B=" + own << "C=" + two << false
                                                       << download << three;
    const int wait = SongFileChooser::Wait;
    QTest::newRow("same song being written at its own name: wait") << QStringList() << "" << "A=" + own << false
                                                                   << wait << own;
    // The file is there already, not yet in the archive (the download
    // records it before it lets the name go): not this song's to skip onto.
    QTest::newRow("file another song is saving: numbered") << QStringList{own} << "" << "B=" + own << false
                                                           << download << two;
    QTest::newRow("file another song is saving, even when replacing") << QStringList{own} << "" << "B=" + own
                                                                      << true << download << two;
    QTest::newRow("same song being written at a number: wait") << QStringList{own} << "B=" + own << "A=" + two
                                                               << false << wait << two;
    QTest::newRow("same song at its own name, file there: wait") << QStringList{own} << "" << "A=" + own << false
                                                                 << wait << own;
    QTest::newRow("own saved file being rewritten: skipped") << QStringList{own, two} << "B=" + own + ";A=" + two
                                                             << "A=" + two << false << skip << two;
}

void TestSongFiles::choose()
{
    QFETCH(QStringList, files);
    QFETCH(QString, archive);
    QFETCH(QString, claim);
    QFETCH(bool, replace);
    QFETCH(int, action);
    QFETCH(QString, path);
    QTemporaryDir dir;
    for (const QString &file : files)
        QVERIFY(writeFile(dir.filePath(file), "old"));
    // The archive is written by "another process": the chooser's own
    // archive object reads it at the choice.
    DownloadArchive record(dir.filePath(QStringLiteral("profile/downloads.jsonl")));
    DownloadArchive other(record.filePath());
    for (const QString &pair : archive.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY(other.add(entry(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1))));
    SongFileClaim running;
    if (!claim.isEmpty()) {
        QCOMPARE(int(running.claim(dir.filePath(claim.section(QLatin1Char('='), 1)), claim.section(QLatin1Char('='), 0, 0))),
                 int(SongFileClaim::Claimed));
    }
    const QString own = QStringLiteral("Ann/Ann-Twin.mp3");

    // A look without a claim (before the song's page is opened): a skip is
    // certain, anything else only means "not known to be there".
    const SongFileChooser::Choice look = SongFileChooser::choose(record, QStringLiteral("A"), own, dir.path(), replace, nullptr);
    if (action == SongFileChooser::Skip) {
        QCOMPARE(int(look.action), action);
        QCOMPARE(look.path, path);
    } else {
        QVERIFY(look.action != SongFileChooser::Skip);
    }

    SongFileClaim mine;
    const SongFileChooser::Choice choice = SongFileChooser::choose(record, QStringLiteral("A"), own, dir.path(), replace, &mine);
    QCOMPARE(int(choice.action), action);
    QCOMPARE(choice.path, path);
    if (action != SongFileChooser::Wait)
        QCOMPARE(choice.renamed, path != own);
    // A download holds its name on disk; no other choice holds anything.
    if (action == SongFileChooser::Download) {
        QVERIFY(mine.isHeld());
        QCOMPARE(mine.filePath(), dir.filePath(path));
        QVERIFY(QFileInfo(SongFileClaim::tempPathOf(dir.filePath(path))).isFile());
    } else {
        QVERIFY(!mine.isHeld());
    }
    mine.release();
    // Nothing on disk changed, and nothing of the choice is left.
    for (const QString &file : files) {
        QFile kept(dir.filePath(file));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
    running.release();
    QStringList left = QDir(dir.filePath(QStringLiteral("Ann"))).entryList(QDir::Files);
    QStringList expected = files;
    for (QString &file : expected)
        file = file.section(QLatin1Char('/'), -1);
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestSongFiles::choiceSeesWhatAnotherProcessSaved_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("existing files skipped") << false;
    QTest::newRow("existing files replaced") << true;
}

void TestSongFiles::choiceSeesWhatAnotherProcessSaved()
{
    // The case seen: another program saved "Zoë Lane - Twin" while this one
    // ran; this one's two different songs of that name must neither be
    // skipped onto that file nor replace it.
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString own = QStringLiteral("Zoë Lane/Zoë Lane-Twin.mp3");
    const QString archivePath = dir.filePath(QStringLiteral("profile/downloads.jsonl"));
    DownloadArchive mine(archivePath);  // read at this program's start: empty
    DownloadArchive other(archivePath); // the other program
    QVERIFY(writeFile(dir.filePath(own), "other's"));
    QVERIFY(other.add(entry(QStringLiteral("O"), own)));

    SongFileClaim first;
    const SongFileChooser::Choice a = SongFileChooser::choose(mine, QStringLiteral("A"), own, dir.path(), replace, &first);
    QCOMPARE(int(a.action), int(SongFileChooser::Download));
    QCOMPARE(a.path, QStringLiteral("Zoë Lane/Zoë Lane-Twin (2).mp3"));
    // The second song of that name, while the first still downloads.
    SongFileClaim second;
    const SongFileChooser::Choice b = SongFileChooser::choose(mine, QStringLiteral("B"), own, dir.path(), replace, &second);
    QCOMPARE(int(b.action), int(SongFileChooser::Download));
    QCOMPARE(b.path, QStringLiteral("Zoë Lane/Zoë Lane-Twin (3).mp3"));
    // Saved by the other program under a number meanwhile: skipped there.
    first.release();
    second.release();
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Zoë Lane/Zoë Lane-Twin (4).mp3")), "c"));
    QVERIFY(other.add(entry(QStringLiteral("C"), QStringLiteral("Zoë Lane/Zoë Lane-Twin (4).mp3"))));
    SongFileClaim third;
    const SongFileChooser::Choice c = SongFileChooser::choose(mine, QStringLiteral("C"), own, dir.path(), false, &third);
    QCOMPARE(int(c.action), int(SongFileChooser::Skip));
    QCOMPARE(c.path, QStringLiteral("Zoë Lane/Zoë Lane-Twin (4).mp3"));
    QVERIFY(!third.isHeld());
}

void TestSongFiles::numberedPathStaysWithinTheNameLimit()
{
    QCOMPARE(SongFileChooser::numberedPath(QStringLiteral("Ann/Ann-Rain.mp3"), 2), QStringLiteral("Ann/Ann-Rain (2).mp3"));
    QCOMPARE(SongFileChooser::numberedPath(QStringLiteral("Ann-Rain"), 12), QStringLiteral("Ann-Rain (12)"));
    // 78 three-byte characters and ".mp3": 238 bytes, within the limit only
    // without a number.
    const QString longName = QStringLiteral("Ann/") + QString(78, QChar(0x957F)) + QStringLiteral(".mp3");
    const QString numbered = SongFileChooser::numberedPath(longName, 3);
    QVERIFY(numbered.endsWith(QStringLiteral(" (3).mp3")));
    QVERIFY(numbered.section(QLatin1Char('/'), -1).toUtf8().size() <= 255 - 16);
    QVERIFY(numbered.startsWith(QStringLiteral("Ann/") + QChar(0x957F)));
}

QTEST_GUILESS_MAIN(TestSongFiles)

#include "tst_songfiles.moc"
