// The tags of a downloaded song file: what TagLib reads back after
// SongTagger wrote a song record into small real MP3 and M4A files, that
// the audio payload stays byte for byte, and that files it cannot or must
// not tag keep their bytes.
#include "articleinfo.h"
#include "audiosamples.h"
#include "songtagger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <commentsframe.h>

// QTest data columns travel through QVariant, so this is what lets writesTheSongRecord_data() put
// whole records into its "song" column and QFETCH take them out again. It has to stand at global
// scope, ahead of the first use.
Q_DECLARE_METATYPE(ArticleInfo)

using namespace AudioSamples;

namespace {

// Creates the parent folders first, so a path inside a new sub-folder works in an empty temporary
// folder. An existing file is truncated. Empty bytes count as success, since 0 bytes written
// equals size 0, and leave an empty file behind. The file is closed when the function returns, so
// TagLib and SongTagger then find the complete content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, just like an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The seed changes the audio bytes, as samplesAreAudio() checks. An extension other than mp3, in
// whatever case, gives the M4A sample, so "M4A" works too.
QByteArray sample(const QString &ext, int seed)
{
    return ext.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0 ? mpegAudio(8, seed) : m4aAudio(6, seed);
}

// Makes the same choice by extension as sample(), so a file made there is always taken apart by
// the matching reader.
QByteArray payload(const QString &ext, const QByteArray &file)
{
    return ext.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0 ? mp3Payload(file) : m4aMediaData(file);
}

// The index counts from 0 while the track number in the tags counts from 1. Fields not set here,
// such as Id and AudioUrl, keep their defaults.
ArticleInfo record(const QString &title, const QString &singer, const QString &album, const QString &catalogTitle,
                   int index, int trackCount)
{
    ArticleInfo a;
    a.Title = title;
    a.Singer = singer;
    a.Album = album;
    a.CatalogTitle = catalogTitle;
    a.Index = index;
    a.TrackCount = trackCount;
    a.CatalogUrl = QStringLiteral("http://127.0.0.1:1/playlist_detail/3");
    return a;
}

// The files of the folder, but for the one given: what a failed write left
// behind.
QStringList otherFiles(const QString &folder, const QString &path)
{
    // Hidden and system files are listed as well, since a temporary file may have a name starting
    // with a dot, which a plain listing leaves out.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QFileInfo(path).fileName());
    return names;
}

} // namespace

// Qt Test runs the private slots in order and calls a test once per row of the slot with the same
// name and "_data". The tests make their own QTemporaryDir on each run, so no row sees the files
// of another.
class TestSongTagger : public QObject
{
    Q_OBJECT

private slots:
    void samplesAreAudio_data();
    void samplesAreAudio();
    void writesTheSongRecord_data();
    void writesTheSongRecord();
    void retaggingReplacesOnlyOurTags_data();
    void retaggingReplacesOnlyOurTags();
    void refusedFileKeepsItsBytes_data();
    void refusedFileKeepsItsBytes();
    void otherExtensionsStayUntouched_data();
    void otherExtensionsStayUntouched();
};

void TestSongTagger::samplesAreAudio_data()
{
    QTest::addColumn<QString>("ext");
    QTest::newRow("mp3") << "mp3";
    QTest::newRow("m4a") << "m4a";
}

void TestSongTagger::samplesAreAudio()
{
    // The test files are what a player takes for audio, without tags yet:
    // otherwise the tests below would prove little.
    QFETCH(QString, ext);
    QTemporaryDir dir;
    const QString path = dir.filePath("sample." + ext);
    QVERIFY(writeFile(path, sample(ext, 1)));
    // TagLib takes a file name as char pointer. The named variable keeps the encoded bytes alive
    // for as long as the pointer is in use.
    const QByteArray name = QFile::encodeName(path);
    if (ext == "mp3") {
        TagLib::MPEG::File file(name.constData());
        QVERIFY(file.isValid());
        QVERIFY(!file.hasID3v2Tag());
        QVERIFY(file.audioProperties());
        QCOMPARE(file.audioProperties()->sampleRate(), 48000);
        QCOMPARE(file.audioProperties()->bitrate(), 32);
        // Without a tag the payload is the whole file. This also proves that mp3Payload() cuts
        // nothing off an untagged file, which the later comparisons rely on.
        QCOMPARE(mp3Payload(readAll(path)), sample(ext, 1));
    } else {
        TagLib::MP4::File file(name.constData());
        QVERIFY(file.isValid());
        QVERIFY(file.audioProperties());
        QCOMPARE(file.audioProperties()->sampleRate(), 44100);
        QCOMPARE(file.audioProperties()->channels(), 2);
        // Six AAC frames of 1024 samples are 6144 samples; at 44100 Hz the integer division gives
        // 139 ms.
        QCOMPARE(file.audioProperties()->lengthInMilliseconds(), 6 * 1024 * 1000 / 44100);
        QVERIFY(file.tag()->isEmpty());
        // Six frames of 64 bytes make 384 bytes of media data.
        QCOMPARE(m4aMediaData(readAll(path)).size(), 6 * 64);
    }
    QVERIFY(sample(ext, 1) != sample(ext, 2));
}

// The "track" column is the text expected back: Index + 1, followed by the count if that is not
// below the track number. Index 2 of 21 gives "3/21"; index 0 with count 0 gives "1"; index 5 with
// count 3 gives "6", because "6/3" would make no sense.
void TestSongTagger::writesTheSongRecord_data()
{
    QTest::addColumn<ArticleInfo>("song");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("track");

    // 307 characters, but 907 bytes in UTF-8, as the repeated character takes three. ID3v2.4
    // stores sizes with seven bits per byte, so a text of more than 127 bytes also tests the
    // higher size bytes.
    const QString longTitle = QString(300, QChar(0x957F)) + QStringLiteral(" (Live)");
    const struct {
        const char *name;
        ArticleInfo song;
        const char *track;
    } songs[] = {
        {"chinese texts", record(QStringLiteral("月亮代表我的心"), QStringLiteral("邓丽君"),
                                 QStringLiteral("岛国之情歌第四集 淡淡幽情"), QStringLiteral("华语经典 100 首"), 2, 21),
         "3/21"},
        {"empty album, count unknown", record(QStringLiteral("Song 7"), QStringLiteral("Ann"), QString(),
                                              QStringLiteral("飙升榜"), 0, 0),
         "1"},
        {"long names", record(longTitle, QString(200, QChar(0x6B4C)) + QStringLiteral("&Band"),
                              QString(500, QLatin1Char('a')), QString(260, QChar(0x699C)), 998, 1000),
         "999/1000"},
        // Characters no file name may hold: the tags keep them.
        {"file name characters", record(QStringLiteral("What? a/b\\c:d*e\"f<g>h|i"), QStringLiteral("AC/DC"),
                                        QStringLiteral("..."), QString(), 4, 5),
         "5/5"},
        {"beyond the basic plane", record(QStringLiteral("\U0001F3B5 音符 \U0001F3B6"), QStringLiteral("𠀋 Ann"),
                                          QStringLiteral("Album \U0001F4BF"), QStringLiteral("Mix \U0001F3A7"), 9,
                                          12),
         "10/12"},
        {"count below the track", record(QStringLiteral("Song 6"), QStringLiteral("Ann"), QStringLiteral("A"),
                                         QStringLiteral("C"), 5, 3),
         "6"},
    };
    // Six songs times two formats give twelve rows, with names such as "long names, m4a".
    for (const auto &s : songs) {
        for (const char *ext : {"mp3", "m4a"}) {
            QTest::addRow("%s, %s", s.name, ext) << s.song << QString::fromLatin1(ext)
                                                 << QString::fromLatin1(s.track);
        }
    }
    // The extension is upper-case both in the file name and in the argument of write(), so neither
    // may be compared by exact case.
    QTest::newRow("upper-case extension") << record(QStringLiteral("大写"), QStringLiteral("Ann"), QStringLiteral("A"),
                                                    QStringLiteral("C"), 0, 1)
                                          << "M4A" << "1/1";
}

void TestSongTagger::writesTheSongRecord()
{
    QFETCH(ArticleInfo, song);
    QFETCH(QString, ext);
    QFETCH(QString, track);
    QTemporaryDir dir;
    // The folder and the file name are not ASCII, so the path has to survive its conversion for
    // TagLib. The folder does not exist yet; writeFile() creates it.
    const QString path = dir.filePath(QStringLiteral("歌手/歌手-歌名.") + ext);
    const QByteArray original = sample(ext, 3);
    QVERIFY(writeFile(path, original));

    QString reason;
    // The reason is for failures: a successful write has to leave it empty.
    QCOMPARE(SongTagger::forSong(song).write(path, ext, &reason), SongTagger::Written);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));

    const QByteArray tagged = readAll(path);
    QVERIFY(tagged.size() > original.size());
    // The file grew by its tags, so the whole files cannot be compared, but the audio inside them
    // can.
    QCOMPARE(payload(ext, tagged), payload(ext, original));
    QCOMPARE(otherFiles(QFileInfo(path).path(), path), QStringList());

    // The whole map is compared at the end, so a surplus tag fails the test just like a missing
    // one.
    QMap<QString, QString> expected;
    expected.insert("title", song.Title);
    expected.insert("artist", song.Singer);
    // An empty album must give no album entry at all, not one with an empty text. The same holds
    // for the comment, which carries the catalog title.
    if (!song.Album.isEmpty())
        expected.insert("album", song.Album);
    if (!song.CatalogTitle.isEmpty())
        expected.insert("comment", song.CatalogTitle);
    expected.insert("track", track);
    if (ext == "mp3") {
        expected.insert("id3v2", "4");
        // UTF-8 on disk, as the record has it.
        QVERIFY(tagged.contains(song.Title.toUtf8()));
        QVERIFY(tagged.contains(song.Singer.toUtf8()));
    }
    QCOMPARE(readTags(path, ext), expected);
}

void TestSongTagger::retaggingReplacesOnlyOurTags_data()
{
    QTest::addColumn<QString>("ext");
    QTest::newRow("mp3") << "mp3";
    QTest::newRow("m4a") << "m4a";
}

void TestSongTagger::retaggingReplacesOnlyOurTags()
{
    // A file that came with tags (from the site, or an earlier download):
    // our texts replace theirs, one of each; what we do not write stays.
    QFETCH(QString, ext);
    QTemporaryDir dir;
    const QString path = dir.filePath("song." + ext);
    const QByteArray original = sample(ext, 5);
    QVERIFY(writeFile(path, original));
    const QByteArray name = QFile::encodeName(path);
    // The TagLib file lives only in this block, so it is closed again before write() opens the
    // same path.
    if (ext == "mp3") {
        TagLib::MPEG::File file(name.constData());
        // The sample has no ID3v2 tag yet; true makes TagLib create one.
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        tag->setTitle("Old title");
        tag->setAlbum("Old album");
        tag->setYear(1999);
        tag->setComment("old comment");
        // A comment frame with a description is a different entry from the plain comment set
        // above, so a tagger that drops all COMM frames would lose it.
        auto *player = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        player->setDescription("iTunNORM");
        player->setText("00000A2B");
        // The tag takes ownership of the frame and deletes it later, so it must not be deleted
        // here.
        tag->addFrame(player);
        // Saved as ID3v2.3 on purpose: the version "4" checked below then shows that write()
        // stored the tag anew in the other version.
        QVERIFY(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
    } else {
        TagLib::MP4::File file(name.constData());
        file.tag()->setTitle("Old title");
        file.tag()->setAlbum("Old album");
        file.tag()->setYear(1999);
        QVERIFY(file.save());
    }
    // Makes sure the old tags really are in the file; otherwise the replacement below would be
    // tested against an untagged one.
    QCOMPARE(readTags(path, ext).value("title"), QStringLiteral("Old title"));

    ArticleInfo song = record(QStringLiteral("新歌"), QStringLiteral("新歌手"), QString(), QStringLiteral("新歌单"), 1, 2);
    QCOMPARE(SongTagger::forSong(song).write(path, ext), SongTagger::Written);
    const QMap<QString, QString> tags = readTags(path, ext);
    QCOMPARE(tags.value("title"), song.Title);
    QCOMPARE(tags.value("artist"), song.Singer);
    QCOMPARE(tags.value("album"), QStringLiteral("Old album")); // no album of ours to put there
    QCOMPARE(tags.value("comment"), song.CatalogTitle);
    QCOMPARE(tags.value("track"), QStringLiteral("2/2"));
    QCOMPARE(payload(ext, readAll(path)), payload(ext, original));

    if (ext == "mp3") {
        QCOMPARE(tags.value("id3v2"), QStringLiteral("4"));
        TagLib::MPEG::File file(name.constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        // The record has no year, so the old one has to survive, here even the change from ID3v2.3
        // to ID3v2.4.
        QCOMPARE(tag->year(), 1999u);
        // Our plain comment replaced the old one; the player's stays.
        const TagLib::ID3v2::FrameList comments = tag->frameListMap()["COMM"];
        // Adding our comment beside the old plain one, instead of replacing it, would give three
        // frames.
        QCOMPARE(comments.size(), 2u);
        QStringList described;
        for (TagLib::ID3v2::Frame *frame : comments) {
            auto *comment = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame);
            QVERIFY(comment);
            // A plain comment has an empty description, so its entry starts with "=".
            described << qs(comment->description()) + "=" + qs(comment->text());
        }
        // The order of the frames does not matter. After sorting, "=" comes before "i", which is
        // the order of the expected list.
        described.sort();
        QCOMPARE(described, QStringList({"=" + song.CatalogTitle, "iTunNORM=00000A2B"}));
    } else {
        TagLib::MP4::File file(name.constData());
        QCOMPARE(file.tag()->year(), 1999u);
    }
}

void TestSongTagger::refusedFileKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("readOnly");

    QByteArray garbage;
    // The bytes are the same on every run: 11, 48, 85 and so on. The byte after 0xFF is always
    // 0x24, as 255 + 37 wraps around to 36, so the eleven set bits that start an MPEG frame never
    // occur.
    for (int i = 0; i < 20000; ++i)
        garbage += char((37 * i + 11) & 0xFF);
    QTest::newRow("garbage named mp3") << garbage << "mp3" << false;
    QTest::newRow("garbage named m4a") << garbage << "m4a" << false;
    QTest::newRow("html page named mp3") << QByteArray("<html><body>404 Not Found</body></html>\n") << "mp3" << false;
    QTest::newRow("empty mp3") << QByteArray() << "mp3" << false;
    QTest::newRow("empty m4a") << QByteArray() << "m4a" << false;
    QTest::newRow("mp3 named m4a") << mpegAudio(8, 1) << "m4a" << false;
    QTest::newRow("m4a cut short") << m4aAudio(6, 1).left(200) << "m4a" << false;
    // The tags of an MP4 file live inside the moov box, so without it there is no place to put
    // them, although the other boxes are well formed.
    QTest::newRow("m4a without moov") << box("ftyp", "M4A ") + box("mdat", filler(300, 2)) << "m4a" << false;
    // Here the content is good audio; just the permissions keep it from being written.
    QTest::newRow("read-only mp3") << mpegAudio(8, 1) << "mp3" << true;
    QTest::newRow("read-only m4a") << m4aAudio(6, 1) << "m4a" << true;
}

void TestSongTagger::refusedFileKeepsItsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ext);
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    const QString path = dir.filePath("song." + ext);
    QVERIFY(writeFile(path, bytes));
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Taken after the content and the permissions are set, so that from here on a change of the
    // time can come only from write().
    const QDateTime modified = QFileInfo(path).lastModified();

    const ArticleInfo song = record(QStringLiteral("歌"), QStringLiteral("Ann"), QStringLiteral("A"),
                                    QStringLiteral("C"), 0, 1);
    QString reason;
    QCOMPARE(SongTagger::forSong(song).write(path, ext, &reason), SongTagger::Failed);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(readAll(path), bytes);
    // Equal bytes alone would not show a file that was rewritten with the same content; the time
    // does.
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QCOMPARE(otherFiles(dir.path(), path), QStringList());
    // Gives the write permission back so that the temporary folder can be removed; Windows does
    // not delete read-only files.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSongTagger::otherExtensionsStayUntouched_data()
{
    QTest::addColumn<QString>("ext");
    // Real MP3 and M4A content under other names: the name decides.
    for (const char *ext : {"flac", "ogg", "wav", "aac", "mp4", "wma", "mp3.temp", ""})
        QTest::newRow(*ext ? ext : "no extension") << QString::fromLatin1(ext);
}

void TestSongTagger::otherExtensionsStayUntouched()
{
    QFETCH(QString, ext);
    QTemporaryDir dir;
    const ArticleInfo song = record(QStringLiteral("歌"), QStringLiteral("Ann"), QStringLiteral("A"),
                                    QStringLiteral("C"), 0, 1);
    // Both samples use the same path in turn; writeFile() truncates the first before it writes the
    // second.
    for (const QByteArray &bytes : {mpegAudio(8, 1), m4aAudio(6, 1)}) {
        const QString path = dir.filePath(QStringLiteral("song.") + ext);
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(SongTagger::forSong(song).write(path, ext), SongTagger::Untouched);
        QCOMPARE(readAll(path), bytes);
    }
    // Nor is a missing file of such a name any concern.
    QCOMPARE(SongTagger::forSong(song).write(dir.filePath("missing.flac"), "flac"), SongTagger::Untouched);
    QString reason;
    // With an extension that is tagged, a missing file is a failure with a reason, unlike the
    // missing FLAC file above.
    QCOMPARE(SongTagger::forSong(song).write(dir.filePath("missing.mp3"), "mp3", &reason), SongTagger::Failed);
    QVERIFY(!reason.isEmpty());
}

// Creates a QCoreApplication without any GUI, so the test runs on machines without a display.
QTEST_GUILESS_MAIN(TestSongTagger)

#include "tst_songtagger.moc"
