// The command line: which mode the arguments ask for, what a download run
// takes from them, and the errors that end the program before anything
// starts.

#include "batchcommandline.h"
#include "programlanguage.h"

#include <QDir>
#include <QtTest>

// Checks how BatchCommandLine turns an argument list into a mode, addresses and option values, or
// into an error text, by calling parse() and reading the fields it leaves behind. A table of
// argument lists drives the mode checks; the other tests look at the values kept, at a second
// parse on the same object and at the help text. Qt Test runs the private slots in the order they
// are declared, so the test that installs the program's language comes last and the earlier ones
// run before that set-up.
class TestBatchCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void modes_data();
    void modes();
    void downloadOptions();
    void addressesOpenInTheWindow();
    void helpNamesEveryOption();
    void helpHeadingsInChinese();
};

// Qt Test pairs this table with modes() by the "_data" suffix and runs modes() once for every row.
void TestBatchCommandLine::modes_data()
{
    // QFETCH in modes() finds the columns by these names and types, so both places must change
    // together.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    // Read for ErrorMode rows only. Such a row needs a text that is not empty, because contains()
    // is true for an empty one.
    QTest::addColumn<QString>("errorPart");

    const QString album = QStringLiteral("http://music.test/album_detail/45");
    const QString song = QStringLiteral("https://music.test/play_detail/45001");
    using C = BatchCommandLine;
    QTest::newRow("nothing") << QStringList() << int(C::WindowMode) << QString();
    // Qt's own options are Qt's when the windows open.
    QTest::newRow("Qt's option") << QStringList{"-style", "fusion"} << int(C::WindowMode) << QString();
    QTest::newRow("help") << QStringList{"--help"} << int(C::HelpMode) << QString();
    QTest::newRow("-h") << QStringList{"-h"} << int(C::HelpMode) << QString();
    QTest::newRow("version") << QStringList{"--version"} << int(C::VersionMode) << QString();
    QTest::newRow("catalog") << QStringList{"--download", album} << int(C::DownloadMode) << QString();
    QTest::newRow("song and catalog") << QStringList{"--download", song, album} << int(C::DownloadMode) << QString();
    // --download takes no value itself; the addresses are free-standing arguments, so leaving them
    // out has to be noticed separately.
    QTest::newRow("no address") << QStringList{"--download"} << int(C::ErrorMode) << QStringLiteral("至少一个");
    QTest::newRow("not a catalog or song page")
        << QStringList{"--download", "http://music.test/search?key=a"} << int(C::ErrorMode)
        << QStringLiteral("http://music.test/search?key=a");
    // One bad address fails the whole command: modes() also checks that the good album is not left
    // in addresses.
    QTest::newRow("one bad among good") << QStringList{"--download", album, "http://music.test/"}
                                        << int(C::ErrorMode) << QStringLiteral("http://music.test/");
    // The path alone would fit a catalog, but without scheme and host it is refused.
    QTest::newRow("not a web address") << QStringList{"--download", "/album_detail/45"} << int(C::ErrorMode)
                                       << QStringLiteral("不是网页地址");
    QTest::newRow("other scheme") << QStringList{"--download", "file:///album_detail/45"} << int(C::ErrorMode)
                                  << QStringLiteral("不是网页地址");
    // 0 and 9 are both refused, while downloadOptions() has 3 accepted.
    QTest::newRow("max-task 0") << QStringList{"--download", album, "--max-task", "0"} << int(C::ErrorMode)
                                << QStringLiteral("--max-task");
    QTest::newRow("max-task 9") << QStringList{"--download", album, "--max-task", "9"} << int(C::ErrorMode)
                                << QStringLiteral("--max-task");
    QTest::newRow("max-task text") << QStringList{"--download", album, "--max-task", "two"} << int(C::ErrorMode)
                                   << QStringLiteral("two");
    QTest::newRow("max-task missing value") << QStringList{"--download", album, "--max-task"} << int(C::ErrorMode)
                                            << QStringLiteral("max-task");
    // The value is a single space, so a blank name counts as empty too.
    QTest::newRow("empty save folder") << QStringList{"--download", album, "--save-folder", " "}
                                       << int(C::ErrorMode) << QStringLiteral("--save-folder");
    QTest::newRow("unknown option") << QStringList{"--download", album, "--fast"} << int(C::ErrorMode)
                                    << QStringLiteral("fast");
    // The option is known but useless alone, so the error has to name the missing --download.
    QTest::newRow("options without download") << QStringList{"--quiet"} << int(C::ErrorMode)
                                              << QStringLiteral("--download");
    QTest::newRow("verbose without download") << QStringList{"--verbose"} << int(C::ErrorMode)
                                              << QStringLiteral("--download");
    // Options nobody knows are no reason to open the windows.
    QTest::newRow("unknown option alone") << QStringList{"--frobnicate"} << int(C::ErrorMode)
                                          << QStringLiteral("--frobnicate");
    QTest::newRow("unknown single-dash option") << QStringList{"-x"} << int(C::ErrorMode) << QStringLiteral("-x");
    // "fusion" is the value of -style and must not be taken for an address; the unknown option
    // behind it must still be found.
    QTest::newRow("unknown option after Qt's") << QStringList{"-style", "fusion", "--fast"} << int(C::ErrorMode)
                                               << QStringLiteral("--fast");
    // The engine's switches pass through to it.
    QTest::newRow("engine switches") << QStringList{"--disable-gpu", "--proxy-server=127.0.0.1:3128", "-platform",
                                                    "offscreen"}
                                     << int(C::WindowMode) << QString();
    QTest::newRow("a path is no web address") << QStringList{"/tmp/list.txt"} << int(C::ErrorMode)
                                              << QStringLiteral("不是网页地址");
}

void TestBatchCommandLine::modes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(QString, errorPart);

    BatchCommandLine line;
    // The program name goes first, as in QCoreApplication::arguments(), so even the "nothing" row
    // passes a list of one.
    line.parse(QStringList{"melodrop"} + arguments);
    QCOMPARE(int(line.mode), mode);
    if (mode == BatchCommandLine::ErrorMode)
        QVERIFY2(line.errorText.contains(errorPart), qPrintable(line.errorText));
    else
        QVERIFY(line.errorText.isEmpty());
    // Holds for failed download commands too: an error leaves no addresses behind.
    if (mode != BatchCommandLine::DownloadMode)
        QVERIFY(line.addresses.isEmpty());
    if (mode != BatchCommandLine::WindowMode)
        QVERIFY(line.openAddresses.isEmpty());
}

void TestBatchCommandLine::downloadOptions()
{
    BatchCommandLine line;
    // Options stand before, between and after the addresses, whose order must survive. Run in
    // /work, "music/../songs" has to become /work/songs.
    line.parse({"melodrop", "--max-task", "3", "--download", "http://h.test/album_detail/1", "--quiet",
                "http://h.test/rankList/93", "--save-folder", "music/../songs"});
    QCOMPARE(int(line.mode), int(BatchCommandLine::DownloadMode));
    QCOMPARE(line.addresses, (QStringList{"http://h.test/album_detail/1", "http://h.test/rankList/93"}));
    QCOMPARE(line.maxTask, 3);
    QVERIFY(line.quiet);
    // Relative to where the command runs, cleaned.
    QCOMPARE(line.saveFolder, QDir::current().absoluteFilePath(QStringLiteral("songs")));

    // A second parse starts afresh.
    line.parse({"melodrop", "--download", "http://h.test/play_detail/1"});
    QCOMPARE(line.addresses, QStringList{"http://h.test/play_detail/1"});
    // 0 means the option was not given. It cannot be mistaken for a user's value, since
    // "--max-task 0" is an error.
    QCOMPARE(line.maxTask, 0);
    QVERIFY(!line.quiet);
    QVERIFY(line.saveFolder.isEmpty());
}

void TestBatchCommandLine::addressesOpenInTheWindow()
{
    BatchCommandLine line;
    // The site's root opens in a window although --download refuses such an address. "fusion"
    // again belongs to -style and must not appear in openAddresses.
    line.parse({"melodrop", "http://h.test/album_detail/1", "-style", "fusion", "https://h.test/"});
    QCOMPARE(int(line.mode), int(BatchCommandLine::WindowMode));
    QCOMPARE(line.openAddresses, (QStringList{"http://h.test/album_detail/1", "https://h.test/"}));
    QVERIFY(line.addresses.isEmpty());
    // Reuses the object, so the two addresses from the first parse must be gone; with --download
    // the address goes to addresses instead.
    line.parse({"melodrop", "--download", "http://h.test/album_detail/1", "--verbose"});
    QVERIFY(line.verbose);
    QVERIFY(line.openAddresses.isEmpty());
}

void TestBatchCommandLine::helpNamesEveryOption()
{
    BatchCommandLine line;
    line.parse({"melodrop", "--help"});
    const QString help = line.helpText();
    // The option doubles as the failure message, which therefore names the one missing from the
    // help.
    for (const char *option : {"--download", "--save-folder", "--max-task", "--quiet", "--verbose", "--help", "--version"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // The project's version in CMake, as the build passes it to this test.
    QCOMPARE(BatchCommandLine::versionText(), QStringLiteral("Melodrop " MELODROP_PROJECT_VERSION));
}

// After the program's translation set-up, the headings Qt writes into the
// help are Chinese like the rest of it.
void TestBatchCommandLine::helpHeadingsInChinese()
{
    // Must come before helpText(), which picks up the translated headings when it builds the text.
    QVERIFY(ProgramLanguage::install());
    QVERIFY(ProgramLanguage::install()); // once only: a second call changes nothing
    const QString help = BatchCommandLine::helpText();
    // These literals are not Latin-1 and need fromUtf8(); the English ones below are plain ASCII.
    for (const char *heading : {"用法：", "选项：", "参数："})
        QVERIFY2(help.contains(QString::fromUtf8(heading)), qPrintable(help));
    for (const char *heading : {"Usage:", "Options:", "Arguments:"})
        QVERIFY2(!help.contains(QLatin1String(heading)), qPrintable(help));
}

// Creates a QCoreApplication, so the test runs without a display. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBatchCommandLine)
#include "tst_batchcommandline.moc"
