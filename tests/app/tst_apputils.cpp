// Path, file-name, URL, cookie and JSON helpers; page types; task id register.
#include "appconst.h"
#include "pagetype.h"
#include "taskidregister.h"
#include "utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

// Checks path, file-name, URL, cookie and JSON helpers against tables of inputs and expected
// results, and a register of task ids that keeps its state between calls. QtTest runs each slot
// once for every row of the slot with the same name and "_data" added, so the rules mostly sit in
// the rows and the test bodies just compare. Expected values are literals, apart from the user's
// folders and the join separator, which are asked for at run time. cookieRoundTrip() and
// taskIdRegister() have no table, and the steps of the latter build on each other.
class TestAppUtils : public QObject
{
    Q_OBJECT

private slots:
    void byteTextTable_data();
    void byteTextTable();
    void appFilePathTable_data();
    void appFilePathTable();
    void joinPathTable_data();
    void joinPathTable();
    void cleanFileNameTable_data();
    void cleanFileNameTable();
    void fileSuffixOfTable_data();
    void fileSuffixOfTable();
    void dirOfPathTable_data();
    void dirOfPathTable();
    void urlPathSegmentTable_data();
    void urlPathSegmentTable();
    void parseCookieStringTable_data();
    void parseCookieStringTable();
    void cookieStringOfTable_data();
    void cookieStringOfTable();
    void cookieRoundTrip();
    void jsonValueAtTable_data();
    void jsonValueAtTable();
    void pageTypeOfUrlTable_data();
    void pageTypeOfUrlTable();
    void rankListIdOfUrlTable_data();
    void rankListIdOfUrlTable();
    void taskIdRegister();
};

// Expected joined paths are written with '|' where the join separator goes.
static QString withSeparator(QString text)
{
    // Replaces every '|', so an expected path cannot contain that character for its own sake.
    return text.replace(QLatin1Char('|'), pathJoinSeparator());
}

void TestAppUtils::byteTextTable_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("speed");
    QTest::newRow("zero") << qint64(0) << "0 B" << "0 B/s";
    // Up to 1023 the number is shown whole; from 1024 on it is divided by 1024 per unit and gets
    // one decimal, as in 1536 / 1024 = 1.5.
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B" << "1023 B/s";
    QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB" << "1.0 KB/s";
    QTest::newRow("kilobytes rounded") << qint64(1536) << "1.5 KB" << "1.5 KB/s";
    // 3355443 / 1048576 is just under 3.2 and is rounded to one decimal.
    QTest::newRow("megabytes") << qint64(3355443) << "3.2 MB" << "3.2 MB/s";
    // The cast comes before the shift, since 5 << 30 does not fit a 32-bit int.
    QTest::newRow("gigabytes") << (qint64(5) << 30) << "5.0 GB" << "5.0 GB/s";
    // 2048 TB would be 2 of the next unit, but the scale ends at TB and the number simply grows.
    QTest::newRow("terabytes stay the last unit") << (qint64(2048) << 40) << "2048.0 TB" << "2048.0 TB/s";
}

void TestAppUtils::byteTextTable()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QFETCH(QString, speed);
    QCOMPARE(byteText(bytes), text);
    QCOMPARE(speedText(bytes), speed);
}

void TestAppUtils::appFilePathTable_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("expected");

    // The folder that holds the executable, not the executable itself.
    const QString exe = QStringLiteral("/opt/melodrop");
    // These folders depend on the user and the platform, so the expected paths are built from the
    // same Qt calls and not written out.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // An empty folder would turn the expected paths below into ones at the root, such as
    // "/taskcache.cfg".
    QVERIFY(!config.isEmpty() && !cache.isEmpty() && !music.isEmpty());

    // A portable copy keeps everything beside the executable.
    QTest::newRow("portable settings") << "profile/Melodrop.cfg" << true << exe + "/profile/Melodrop.cfg";
    QTest::newRow("portable cache") << "cache" << true << exe + "/cache";
    QTest::newRow("portable data") << "data" << true << exe + "/data";
    // Installed where the user cannot write: the user's folders.
    QTest::newRow("installed settings") << "profile/Melodrop.cfg" << false << config + "/Melodrop.cfg";
    // The leading "profile" is replaced by the user's settings folder, not kept below it:
    // profile/taskcache.cfg becomes taskcache.cfg directly in that folder.
    QTest::newRow("installed task cache") << "profile/taskcache.cfg" << false << config + "/taskcache.cfg";
    // The folder alone maps to the settings folder with no separator left at the end.
    QTest::newRow("installed profile folder") << "profile" << false << config;
    QTest::newRow("installed cache") << "cache" << false << cache;
    // Data goes to a subfolder of the user's music folder, while the cache row above uses the
    // cache folder as it is.
    QTest::newRow("installed data") << "data" << false << music + "/Melodrop";
    // What the program only reads stays beside the executable.
    QTest::newRow("installed helper") << "render" << false << exe + "/render";
}

void TestAppUtils::appFilePathTable()
{
    QFETCH(QString, relative);
    QFETCH(bool, writable);
    QFETCH(QString, expected);
    // Whether the folder can be written is passed in, so both cases run without such a folder on
    // the disk.
    QCOMPARE(appFilePathIn(relative, QStringLiteral("/opt/melodrop"), writable), expected);
}

void TestAppUtils::joinPathTable_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "/opt/app" << "profile/Melodrop.cfg" << "/opt/app|profile/Melodrop.cfg";
    // Backslashes are trimmed first and slashes second, on both sides: "C:/a/\" loses its
    // backslash, then its slash, and "\/b.txt" becomes "b.txt".
    QTest::newRow("slash then backslash trimmed") << "C:/a/\\" << "\\/b.txt" << "C:/a|b.txt";
    // The other order shows there is one pass for each character: no backslash stands at the end,
    // the slash goes, and the backslash it uncovers stays.
    QTest::newRow("backslashes before slashes") << "C:/a\\/" << "x" << "C:/a\\|x";
    QTest::newRow("leading slashes before backslashes") << "d" << "/\\x" << "d|\\x";
    QTest::newRow("many trailing") << "d///" << "///n" << "d|n";
    // The separator is put in even when both sides are empty, so the result is not an empty
    // string.
    QTest::newRow("both empty") << "" << "" << "|";
    // An empty folder does not give a relative path: the result starts with the separator.
    QTest::newRow("empty dir") << "" << "a" << "|a";
    QTest::newRow("empty name") << "/d/" << "" << "/d|";
    // Only the ends that meet are trimmed; doubled separators inside either part are left alone.
    QTest::newRow("inner separators kept") << "a//b" << "c\\\\d" << "a//b|c\\\\d";
    QTest::newRow("unicode") << "/音乐" << "歌手" << "/音乐|歌手";
}

void TestAppUtils::joinPathTable()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(joinPath(dir, name), withSeparator(expected));
}

void TestAppUtils::cleanFileNameTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Forbidden characters go first, giving "..abc..", and then the dots at both ends.
    QTest::newRow("dots and forbidden") << "..a:b?c.." << "abc";
    QTest::newRow("inner dots and blanks kept") << "a . b" << "a . b";
    QTest::newRow("every forbidden character") << "1/2\\3:4*5?6\"7<8>9|0" << "1234567890";
    // Fixes the order of the steps: removal gives ".a." and trimming then gives "a". Trimming
    // first would find no dots at the ends and leave ".a.".
    QTest::newRow("dots exposed by removal") << "?.a.?" << "a";
    // A name can be cleaned away to nothing, so a caller has to reckon with an empty result.
    QTest::newRow("only dots") << "...." << "";
    QTest::newRow("empty") << "" << "";
    // Only dots are trimmed at the ends; blanks stay, even leading and trailing ones.
    QTest::newRow("blanks at ends kept") << " a " << " a ";
    QTest::newRow("chinese") << "歌手 - 歌名?.mp3" << "歌手 - 歌名.mp3";
}

void TestAppUtils::cleanFileNameTable()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(cleanFileName(name), expected);
}

void TestAppUtils::fileSuffixOfTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // A dot at the very start begins a hidden file's name and not a suffix.
    QTest::newRow("hidden") << ".hidden" << "";
    QTest::newRow("last dot wins") << "a.b.mp3" << "mp3";
    QTest::newRow("no dot") << "file" << "";
    QTest::newRow("trailing dot") << "file." << "";
    QTest::newRow("empty") << "" << "";
    // Separators are not looked at, so the result is a real suffix only when the argument is a
    // bare file name.
    QTest::newRow("dot in folder") << "dir.d/file" << "d/file";
}

void TestAppUtils::fileSuffixOfTable()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(fileSuffixOf(name), expected);
}

void TestAppUtils::dirOfPathTable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The cut is made at the last separator of either kind, here the slash after y; in the next
    // row it is the backslash.
    QTest::newRow("mixed separators") << "C:/x\\y/z.mp3" << "C:/x\\y";
    QTest::newRow("backslash later") << "C:/x/y\\z.mp3" << "C:/x/y";
    QTest::newRow("backslash first") << "\\z" << "";
    // A file directly in the root gives the same empty result as a name with no folder, so the two
    // cannot be told apart.
    QTest::newRow("slash first") << "/z" << "";
    QTest::newRow("no separator") << "z.mp3" << "";
    QTest::newRow("empty") << "" << "";
    // Only what follows the last separator is cut, here nothing, so the folder itself comes back
    // and not its parent.
    QTest::newRow("trailing separator") << "/a/b/" << "/a/b";
}

void TestAppUtils::dirOfPathTable()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(dirOfPath(path), expected);
}

void TestAppUtils::urlPathSegmentTable_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    // The path splits at its slashes into three parts: an empty one before the first slash,
    // "playlist_detail" and "123". They have the indexes 0, 1 and 2, or -3, -2 and -1 counted from
    // the end.
    const QString list = QStringLiteral("http://127.0.0.1:8080/playlist_detail/123");
    QTest::newRow("last") << list << -1 << "123";
    QTest::newRow("before first slash") << list << 0 << "";
    QTest::newRow("first part") << list << 1 << "playlist_detail";
    QTest::newRow("second from end") << list << -2 << "playlist_detail";
    QTest::newRow("past the end") << list << 5 << "";
    // With three parts -3 is the first, so -4 lies outside; an index out of range gives an empty
    // string at either end.
    QTest::newRow("before the start") << list << -4 << "";
    QTest::newRow("query not part of path")
        << "http://127.0.0.1/play_detail/77?x=1#frag" << -1 << "77";
    // The slash at the end makes a last part that is empty, so -1 does not reach the 9.
    QTest::newRow("trailing slash") << "http://127.0.0.1/album_detail/9/" << -1 << "";
    // The parts are "", "a", "" and "b"; dropping the empty ones would make index 2 fall outside
    // and move b to index 1.
    QTest::newRow("empty parts kept") << "http://127.0.0.1/a//b" << 2 << "";
    // The segment comes back percent-encoded as UTF-8, the blank as %20, and not as readable text.
    QTest::newRow("fully encoded") << "http://127.0.0.1/singer/歌 手" << -1 << "%E6%AD%8C%20%E6%89%8B";
    QTest::newRow("empty address") << "" << 0 << "";
    QTest::newRow("empty address, last") << "" << -1 << "";
}

void TestAppUtils::urlPathSegmentTable()
{
    QFETCH(QString, url);
    QFETCH(int, index);
    QFETCH(QString, expected);
    QCOMPARE(urlPathSegment(url, index), expected);
}

void TestAppUtils::parseCookieStringTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStrMap>("expected");

    // The first of two equal names wins, so a=3 is ignored; the blank piece, =4 without a name and
    // c= without a value are skipped.
    QTest::newRow("mixed") << "a=1; ;b = 2 ;a=3;=4;c=" << QStrMap{{"a", "1"}, {"b", "2"}};
    QTest::newRow("empty") << "" << QStrMap{};
    QTest::newRow("no equals") << "abc; def" << QStrMap{};
    // The split is at the first equals sign, so values that contain or end with one stay whole.
    QTest::newRow("value keeps later equals") << "t=a=b==" << QStrMap{{"t", "a=b=="}};
    // Blanks at the ends are removed and runs of them inside become one, in names as well as in
    // values.
    QTest::newRow("inner blanks simplified") << "  n  a =  x   y " << QStrMap{{"n a", "x y"}};
    QTest::newRow("blank name") << " =v; k=v" << QStrMap{{"k", "v"}};
    QTest::newRow("only separators") << ";;; ;" << QStrMap{};
}

void TestAppUtils::parseCookieStringTable()
{
    QFETCH(QString, text);
    QFETCH(QStrMap, expected);
    QCOMPARE(parseCookieString(text), expected);
}

void TestAppUtils::cookieStringOfTable_data()
{
    QTest::addColumn<QStrMap>("map");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one pair") << QStrMap{{"a", "1"}} << "a=1";
    // The pairs come out in the map's key order, not in the order they were given.
    QTest::newRow("map order") << QStrMap{{"b", "2"}, {"a", "1"}} << "a=1; b=2";
    QTest::newRow("empty") << QStrMap{} << "";
    // A semicolon at the end of the text is removed, so this value does not come back unchanged.
    QTest::newRow("trailing semicolon of a value dropped") << QStrMap{{"a", "1;"}} << "a=1";
}

void TestAppUtils::cookieStringOfTable()
{
    QFETCH(QStrMap, map);
    QFETCH(QString, expected);
    QCOMPARE(cookieStringOf(map), expected);
}

// Holds for names and values that are not empty and have no semicolons, outer blanks or runs of
// blanks; the single blank in "x y" survives the parser's clean-up.
void TestAppUtils::cookieRoundTrip()
{
    const QStrMap cookies{{"__csrf", "abc123"}, {"MUSIC_U", "x y"}, {"os", "pc"}};
    QCOMPARE(parseCookieString(cookieStringOf(cookies)), cookies);
}

void TestAppUtils::jsonValueAtTable_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("expected");

    const QByteArray doc = R"({"data":{"list":[1],"n":5,"s":"x","inner":{"k":true}},"code":200})";
    QTest::newRow("array") << doc << "data.list" << QJsonValue(QJsonArray{1});
    // A path that leads nowhere gives Undefined, whether a name is missing on the way or, as in
    // the next row, the value reached is a number with nothing below it.
    QTest::newRow("missing in the middle") << doc << "data.none.x" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("below a number") << doc << "data.n.x" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("top level") << doc << "code" << QJsonValue(200);
    QTest::newRow("deep") << doc << "data.inner.k" << QJsonValue(true);
    // Empty parts are skipped, so this path is read as data.s.
    QTest::newRow("empty parts dropped") << doc << ".data..s." << QJsonValue("x");
    // A path with no parts gives Null and not Undefined, so it differs from a value that was not
    // found.
    QTest::newRow("empty path") << doc << "" << QJsonValue();
    QTest::newRow("only dots") << doc << "..." << QJsonValue();
    QTest::newRow("empty object") << QByteArray("{}") << "a" << QJsonValue(QJsonValue::Undefined);
}

void TestAppUtils::jsonValueAtTable()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QFETCH(QJsonValue, expected);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QJsonValue fromObject = jsonValueAt(object, path);
    // Compared first so that a mix-up of Null and Undefined shows up as a difference in type.
    QCOMPARE(fromObject.type(), expected.type());
    QCOMPARE(fromObject, expected);
    // The same path through the overload that takes a QJsonValue has to give the same result.
    const QJsonValue fromValue = jsonValueAt(QJsonValue(object), path);
    QCOMPARE(fromValue.type(), expected.type());
    QCOMPARE(fromValue, expected);
}

// In these rows 2 stands for a list page (playlist, singer, album or one rank list), 1 for a song
// page and 0 for anything else.
void TestAppUtils::pageTypeOfUrlTable_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("expected");

    const QString site = QStringLiteral("http://127.0.0.1:8080");
    QTest::newRow("playlist") << site + "/playlist_detail/123" << 2;
    QTest::newRow("singer") << site + "/singer_detail/9" << 2;
    QTest::newRow("album") << site + "/album_detail/5" << 2;
    QTest::newRow("one rank list") << site + "/rankList/3" << 2;
    // The list fragments are tested before the song one, so 2 wins although the query names a song
    // page.
    QTest::newRow("album also naming a song") << site + "/album_detail/5?from=/play_detail/7" << 2;
    QTest::newRow("song") << site + "/play_detail/7" << 1;
    // Without a slash and something after it, rankList is the start page and not one list.
    QTest::newRow("start page") << site + "/rankList" << 0;
    QTest::newRow("other page") << site + "/search?q=x" << 0;
    QTest::newRow("case differs") << site + "/Playlist_detail/123" << 0;
    QTest::newRow("song case differs") << site + "/Play_Detail/7" << 0;
    QTest::newRow("empty") << "" << 0;
    // A fragment counts only after position 0, so a bare path without a site in front is no page
    // of either kind.
    QTest::newRow("catalog fragment at position 0") << "/playlist_detail/1" << 0;
    QTest::newRow("song fragment at position 0") << "/play_detail/1" << 0;
    // The list fragment at position 0 is passed over and the song fragment at position 16 is
    // found, so the result is 1 and not 2.
    QTest::newRow("catalog at 0, song later") << "/singer_detail/1/play_detail/2" << 1;
    QTest::newRow("fragment at position 1") << "x/playlist_detail/1" << 2;
}

void TestAppUtils::pageTypeOfUrlTable()
{
    QFETCH(QString, url);
    QFETCH(int, expected);
    QCOMPARE(pageTypeOfUrl(url), expected);
}

// Stricter than the page type: the path itself has to be /rankList/ and one id, and anything else
// gives an empty string.
void TestAppUtils::rankListIdOfUrlTable_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    const QString site = QStringLiteral("https://127.0.0.1:8080");
    QTest::newRow("one rank list") << site + "/rankList/93" << "93";
    QTest::newRow("http") << "http://127.0.0.1/rankList/17" << "17";
    // The id is returned as text with its options, so it cannot be taken for a number.
    QTest::newRow("id with options") << site + "/rankList/45_mode8" << "45_mode8";
    QTest::newRow("query and fragment ignored") << site + "/rankList/16?from=menu#top" << "16";
    // One slash after the id is accepted, but with nothing before it, as in "overview with slash",
    // there is no id.
    QTest::newRow("trailing slash") << site + "/rankList/16/" << "16";
    QTest::newRow("overview") << site + "/rankList" << "";
    QTest::newRow("overview with slash") << site + "/rankList/" << "";
    // A further part after the id makes the whole address invalid; the id is not picked out of it.
    QTest::newRow("deeper path") << site + "/rankList/16/more" << "";
    QTest::newRow("not at the start of the path") << site + "/x/rankList/16" << "";
    QTest::newRow("case differs") << site + "/ranklist/16" << "";
    // The query is no part of the path, so an address carried inside it does not match.
    QTest::newRow("in the query only") << site + "/search?next=/rankList/16" << "";
    QTest::newRow("playlist") << site + "/playlist_detail/16" << "";
    QTest::newRow("empty") << "" << "";
}

void TestAppUtils::rankListIdOfUrlTable()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(rankListIdOfUrl(url), expected);
}

void TestAppUtils::taskIdRegister()
{
    const QString upper = QStringLiteral("HTTP://127.0.0.1/PLAYLIST_DETAIL/ABC");
    const QString lower = upper.toLower();
    const QString other = QStringLiteral("http://127.0.0.1/playlist_detail/abd");

    // The register outlives single calls, so this also relies on nothing having registered the id
    // earlier in the process.
    QVERIFY(!isTaskIdRegistered(lower));
    registerTaskId(upper);
    // Registered in capitals and found in small letters: ids are compared without regard to case.
    QVERIFY(isTaskIdRegistered(lower));
    QVERIFY(isTaskIdRegistered(upper));
    QVERIFY(!isTaskIdRegistered(other));

    registerTaskId(lower); // already present: still one entry
    // One removal is enough after two registrations, since the register holds ids once and does
    // not count them.
    unregisterTaskId(lower);
    QVERIFY(!isTaskIdRegistered(upper));

    unregisterTaskId(other); // absent: no effect
    QVERIFY(!isTaskIdRegistered(other));

    // Case is ignored beyond ASCII too: Ä matches ä, while the Chinese character has no case and
    // must match as it is.
    registerTaskId(QStringLiteral("Ä/歌"));
    QVERIFY(isTaskIdRegistered(QStringLiteral("ä/歌")));
    // Removed in the other case, which also leaves the register without the ids added here.
    unregisterTaskId(QStringLiteral("ä/歌"));
    QVERIFY(!isTaskIdRegistered(QStringLiteral("Ä/歌")));
}

QTEST_GUILESS_MAIN(TestAppUtils)
#include "tst_apputils.moc"
