// Where a song's file goes: the download archive (its file, a line cut short
// by a crash, claims of running downloads) and the rules that choose a
// song's file name from it and from the save folder.
#include "downloadarchive.h"
#include "songfilechooser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The folder is made first because QFile::open() does not create one. A failed mkpath() or a short
// write shows up as false.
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
    void choose_data();
    void choose();
    void numberedPathStaysWithinTheNameLimit();
};

// Works on one file in order: a first archive writes it, a broken line is appended, and a second
// archive reads it and then takes claims. The first is destroyed at the end of its scope, so the
// second can know only what the file tells it.
void TestSongFiles::archiveSurvivesARestartAndACutLine()
{
    QTemporaryDir dir;
    // The profile folder does not exist yet, so the first add() has to succeed without it.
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
        // No closing brace and no line end: the record cannot be parsed, so song 4 must stay
        // unknown, while the records before it still load.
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

    // Claims: one song per name while downloads run.
    QVERIFY(again.claim(QStringLiteral("Ann/Ann-X.mp3"), QStringLiteral("5")));
    // A refused claim leaves the first one in place, and a release counts only from the song that
    // holds the claim.
    QVERIFY(!again.claim(QStringLiteral("Ann/Ann-X.mp3"), QStringLiteral("6")));
    again.release(QStringLiteral("Ann/Ann-X.mp3"), QStringLiteral("6")); // not its claim
    QCOMPARE(again.claimant(QStringLiteral("Ann/Ann-X.mp3")), QStringLiteral("5"));
    again.release(QStringLiteral("Ann/Ann-X.mp3"), QStringLiteral("5"));
    QCOMPARE(again.claimant(QStringLiteral("Ann/Ann-X.mp3")), QString());
}

// The song to place is A, and the name it wants is own; B and C are other songs. Each row states
// what lies on disk, what the archive records and what is claimed, then the action and path that
// must come out.
void TestSongFiles::choose_data()
{
    // The folder holds "Ann/Ann-Twin.mp3" (files: which exist), the archive
    // gives names to songs (archive: "id=path;..."), a running download may
    // hold a name (claim: "id=path").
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
    // With no owner in the archive, replace alone decides between skipping the file and
    // downloading over it.
    QTest::newRow("file of no known song: skipped") << QStringList{own} << "" << "" << false << skip << own;
    QTest::newRow("file of no known song: replaced") << QStringList{own} << "" << "" << true << download << own;
    QTest::newRow("own file: skipped") << QStringList{own} << "A=" + own << "" << false << skip << own;
    // The archive entry for A goes before the wanted name, so A finds its file under (2) and does
    // not touch the one of B.
    QTest::newRow("own numbered file: skipped") << QStringList{own, two} << "B=" + own + ";A=" + two << ""
                                                << false << skip << two;
    QTest::newRow("own numbered file: replaced in place") << QStringList{own, two} << "B=" + own + ";A=" + two << ""
                                                          << true << download << two;
    QTest::newRow("another song's file: numbered") << QStringList{own} << "B=" + own << "" << false << download << two;
    // replace covers A's own file and files without an owner, not the file of another song.
    QTest::newRow("another song's file, even when replacing") << QStringList{own} << "B=" + own << "" << true
                                                             << download << two;
    QTest::newRow("numbers taken by files and the archive") << QStringList{own, two} << "B=" + own + ";C=" + two
                                                            << "" << false << download << three;
    // The recorded (2) is not on disk, so the entry no longer binds A, and the plain name is free.
    QTest::newRow("own saved file gone: downloaded again") << QStringList() << "A=" + two << "" << false << download
                                                           << own;
    QTest::newRow("another song downloads into the name") << QStringList() << "" << "B=" + own << false << download
                                                          << two;
    // The plain name belongs to B and (2) is claimed by C, though no such file exists yet, so
    // counting goes on to (3).
    QTest::newRow("number held by a running download") << QStringList{own} << "B=" + own << "C=" + two << false
                                                       << download << three;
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
    DownloadArchive record(dir.filePath(QStringLiteral("profile/downloads.jsonl")));
    // In "B=Ann/x.mp3;A=Ann/y.mp3" each pair gives its id as section 0 and its path as the rest.
    // The claim column is written the same way round, but claim() takes the path first.
    for (const QString &pair : archive.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        record.add(entry(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1)));
    if (!claim.isEmpty())
        QVERIFY(record.claim(claim.section(QLatin1Char('='), 1), claim.section(QLatin1Char('='), 0, 0)));
    const SongFileChooser::Choice choice =
        SongFileChooser::choose(record, QStringLiteral("A"), QStringLiteral("Ann/Ann-Twin.mp3"), dir.path(), replace);
    QCOMPARE(int(choice.action), action);
    QCOMPARE(choice.path, path);
    // renamed means different from the wanted name, so it is also true when A's own (2) is
    // skipped.
    QCOMPARE(choice.renamed, path != QLatin1String("Ann/Ann-Twin.mp3"));
    // Nothing on disk changed.
    for (const QString &file : files) {
        // choose() only decides. Even when the answer is to download over a file, its old bytes
        // must still be there.
        QFile kept(dir.filePath(file));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
}

void TestSongFiles::numberedPathStaysWithinTheNameLimit()
{
    QCOMPARE(SongFileChooser::numberedPath(QStringLiteral("Ann/Ann-Rain.mp3"), 2), QStringLiteral("Ann/Ann-Rain (2).mp3"));
    QCOMPARE(SongFileChooser::numberedPath(QStringLiteral("Ann-Rain"), 12), QStringLiteral("Ann-Rain (12)"));
    // 78 three-byte characters and ".mp3": 238 bytes, within the limit only
    // without a number.
    const QString longName = QStringLiteral("Ann/") + QString(78, QChar(0x957F)) + QStringLiteral(".mp3");
    // The limit is 255 less 16 bytes, 239. Adding " (3)" to 238 bytes makes 242, so at least one
    // 3-byte character has to go, which gives 239. It must come out of the name before the number:
    // folder, start, number and extension stay.
    const QString numbered = SongFileChooser::numberedPath(longName, 3);
    QVERIFY(numbered.endsWith(QStringLiteral(" (3).mp3")));
    QVERIFY(numbered.section(QLatin1Char('/'), -1).toUtf8().size() <= 255 - 16);
    QVERIFY(numbered.startsWith(QStringLiteral("Ann/") + QChar(0x957F)));
}

QTEST_GUILESS_MAIN(TestSongFiles)

#include "tst_songfiles.moc"
