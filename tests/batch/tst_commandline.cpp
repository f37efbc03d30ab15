// The program run from the command line with --download: a copy of it in a
// folder of its own (its settings, download archive and browser profile
// live beside it) downloads catalogs of the fixture site without a window,
// prints a line per song and ends with an exit code that tells the result.

#include "appconst.h"
#include "fixturesite.h"
#include "testshare.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Generous: the program starts a browser and works a whole catalog.
constexpr int RunMs = 300000;

bool writeJson(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(object).toJson()) > 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool copyExecutable(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// Every file under the folder, relative to it.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The song lines that start with the result word.
    QStringList songs(const QString &result) const
    {
        return lines().filter(QRegularExpression(QStringLiteral("^%1\\t").arg(result)));
    }
};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void catalogDownloadsAndSecondRunSkips();
    void failingSongEndsWithOne();
    void songPageDownloads();
    void terminalGetsAProgressLine();
    void wrongAddressEndsWithTwo_data();
    void wrongAddressEndsWithTwo();
    void helpAndErrorsInChinese_data();
    void helpAndErrorsInChinese();
    void interruptedRunLeavesNoHalfFile();
    void severalAtOnceEndAtRest_data();
    void severalAtOnceEndAtRest();
    void songLinesAndSummary_data();
    void songLinesAndSummary();
    void standardErrorSaysOnlyWhatMatters();
    void catalogWithoutAListFails_data();
    void catalogWithoutAListFails();
    void twoRunsOfOneCatalogAtOnce();
    void twoRunsOfSongsOfOneNameAtOnce();
    void limitedSiteListsWhole_data();
    void limitedSiteListsWhole();
    void siteNeverRelentsEndsWithOne();

private:
    QString programFile(const QString &relative) const { return m_app.filePath(relative); }
    QString music() const { return m_home.filePath(QStringLiteral("music")); }
    QProcessEnvironment environment(bool display) const;
    void startProgram(QProcess &program, const QStringList &arguments, bool display = true);
    Run run(const QStringList &arguments, bool display = true);
    // Runs the programs at once; each one's result, in order.
    QVector<Run> runAtOnce(const QVector<QStringList> &argumentLists);
    // The download archive's entries: song id -> paths, one per line.
    QHash<QString, QStringList> archiveEntries() const;

    FixtureSite m_site;
    QString m_host; // the site host of the runs: m_site's unless a case starts its own
    QTemporaryDir m_home;
    QTemporaryDir m_app;
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    QVERIFY(m_home.isValid());
    QVERIFY(m_app.isValid());
    QVERIFY(copyExecutable(QStringLiteral(MELODROP_EXECUTABLE), programFile(QStringLiteral("melodrop"))));
    QVERIFY(copyExecutable(QStringLiteral(RENDER_EXECUTABLE),
                           programFile(QLatin1String(AppConst::SubprocessExecutable))));
}

void TestCommandLine::init()
{
    // Each case starts with an empty profile and save folder; failed songs
    // are not restarted, so a failure ends the run at once.
    QDir(programFile(QStringLiteral("profile"))).removeRecursively();
    QDir(music()).removeRecursively();
    QVERIFY(writeJson(programFile(QLatin1String(AppConst::SettingsFile)),
                      QJsonObject{{"main", QJsonObject{{"SavePath", m_home.filePath(QStringLiteral("elsewhere"))},
                                                       {"MaxRetry", 0},
                                                       {"MaxTask", 1}}}}));
    QVERIFY(m_site.reset());
    m_host = m_site.host();
}

QProcessEnvironment TestCommandLine::environment(bool display) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODROP_SITE_HOST"), m_host);
    // The site's lists are asked over TLS, with the fixture's own certificate.
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--ignore-certificate-errors"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    return environment;
}

void TestCommandLine::startProgram(QProcess &program, const QStringList &arguments, bool display)
{
    program.setProcessEnvironment(environment(display));
    program.setProgram(programFile(QStringLiteral("melodrop")));
    program.setArguments(arguments);
    program.setWorkingDirectory(m_home.path());
    program.start();
}

Run TestCommandLine::run(const QStringList &arguments, bool display)
{
    QProcess program;
    startProgram(program, arguments, display);
    Run result;
    if (!program.waitForStarted() || !program.waitForFinished(RunMs)) {
        program.kill();
        program.waitForFinished();
        result.err = QStringLiteral("did not end: ") + QString::fromUtf8(program.readAllStandardError());
        return result;
    }
    result.exitCode = program.exitCode();
    result.status = program.exitStatus();
    result.out = QString::fromUtf8(program.readAllStandardOutput());
    result.err = QString::fromUtf8(program.readAllStandardError());
    return result;
}

QVector<Run> TestCommandLine::runAtOnce(const QVector<QStringList> &argumentLists)
{
    std::vector<std::unique_ptr<QProcess>> programs;
    for (const QStringList &arguments : argumentLists) {
        programs.push_back(std::make_unique<QProcess>());
        startProgram(*programs.back(), arguments);
    }
    QVector<Run> results;
    for (const auto &program : programs) {
        Run result;
        if (!program->waitForStarted() || !program->waitForFinished(RunMs)) {
            program->kill();
            program->waitForFinished();
            result.err = QStringLiteral("did not end: ") + QString::fromUtf8(program->readAllStandardError());
        } else {
            result.exitCode = program->exitCode();
            result.status = program->exitStatus();
            result.out = QString::fromUtf8(program->readAllStandardOutput());
            result.err = QString::fromUtf8(program->readAllStandardError());
        }
        results.append(result);
    }
    return results;
}

QHash<QString, QStringList> TestCommandLine::archiveEntries() const
{
    QHash<QString, QStringList> entries;
    const QByteArray bytes = readFile(programFile(QStringLiteral("profile/downloads.jsonl")));
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        entries[object.value(QStringLiteral("id")).toString()].append(object.value(QStringLiteral("path")).toString());
    }
    return entries;
}

void TestCommandLine::catalogDownloadsAndSecondRunSkips()
{
    const QString album = m_site.httpUrl(QStringLiteral("/album_detail/3"));
    const QStringList arguments{"--download", album, "--save-folder", music(), "--max-task", "2"};
    // No display: the pages are drawn off screen.
    const Run first = run(arguments, false);
    QVERIFY2(first.status == QProcess::NormalExit && first.exitCode == 0, qPrintable(first.out + first.err));
    // Not a terminal: whole lines, no control characters.
    QVERIFY(!first.out.contains(QLatin1Char('\r')));
    QVERIFY(!first.out.contains(QLatin1Char('\x1b')));
    const QStringList done = first.songs(QStringLiteral("完成"));
    QCOMPARE(done.size(), 3);

    // Each line names a file that holds one of the album's songs, byte for byte.
    QSet<QByteArray> expected;
    for (int k = 0; k < 3; ++k)
        expected.insert(FixtureSite::audioFile(FixtureSite::catalogSongId(3, k)));
    QSet<QByteArray> found;
    for (const QString &line : done) {
        const QString path = line.section(QLatin1Char('\t'), 1, 1);
        QVERIFY2(QFileInfo(path).isRelative(), qPrintable(line));
        found.insert(readFile(QDir(music()).filePath(path)));
    }
    QCOMPARE(found, expected);
    QVERIFY2(first.lines().last().contains(QStringLiteral("完成 3 首")), qPrintable(first.out));
    // The folder holds the songs and nothing half done; the settings file
    // keeps its own save folder.
    const QStringList files = filesIn(music());
    QVERIFY2(files.filter(QRegularExpression(QStringLiteral("\\.(mp3|m4a)$"))).size() == 3, qPrintable(files.join(' ')));
    QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(readFile(programFile(QLatin1String(AppConst::SettingsFile))).contains("elsewhere"));

    // Again: everything is there, nothing is downloaded.
    QVERIFY(m_site.reset());
    const Run second = run(arguments);
    QVERIFY2(second.status == QProcess::NormalExit && second.exitCode == 0, qPrintable(second.out + second.err));
    QCOMPARE(second.songs(QStringLiteral("跳过")).size(), 3);
    QCOMPARE(second.songs(QStringLiteral("完成")).size(), 0);
    QCOMPARE(m_site.requests(QStringLiteral("/audio/")).size(), 0);
    QCOMPARE(filesIn(music()), files);
}

void TestCommandLine::failingSongEndsWithOne()
{
    const Run result = run({"--download", m_site.httpUrl(QStringLiteral("/album_detail/3_fail2")), "--save-folder",
                            music(), "--quiet"});
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 1, qPrintable(result.out + result.err));
    // Quiet: the failed song and the summary only.
    const QStringList failed = result.songs(QStringLiteral("失败"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(QString::number(FixtureSite::catalogSongId(3, 1))), qPrintable(failed[0]));
    QCOMPARE(result.songs(QStringLiteral("完成")).size(), 0);
    QCOMPARE(result.lines().size(), 2);
    QVERIFY2(result.lines().last().contains(QStringLiteral("完成 2 首，失败 1 首")), qPrintable(result.out));
    QCOMPARE(filesIn(music()).filter(QRegularExpression(QStringLiteral("\\.(mp3|m4a)$"))).size(), 2);
}

void TestCommandLine::songPageDownloads()
{
    // A song page given on its own: its title and singer are read from it.
    // The page's title is "What? 7" and its singer "The Quiet Ones" (the
    // site's names of song 7 in that mode); "?" is kept out of file names.
    const quint32 rid = FixtureSite::songId(FixtureSite::M4aSong, 7);
    const Run result = run({"--download", m_site.httpUrl(QStringLiteral("/play_detail/%1").arg(rid)), "--save-folder",
                            music()});
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 0, qPrintable(result.out + result.err));
    const QStringList done = result.songs(QStringLiteral("完成"));
    QCOMPARE(done.size(), 1);
    const QString path = done[0].section(QLatin1Char('\t'), 1, 1);
    QCOMPARE(path, QStringLiteral("The Quiet Ones/The Quiet Ones-What 7.m4a"));
    QCOMPARE(readFile(QDir(music()).filePath(path)), FixtureSite::audioFile(rid));
}

void TestCommandLine::terminalGetsAProgressLine()
{
    // script(1) gives the program a terminal as its output.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script(1) is not installed");
    QStringList command{programFile(QStringLiteral("melodrop")), QStringLiteral("--download"),
                        m_site.httpUrl(QStringLiteral("/album_detail/2")), QStringLiteral("--save-folder"), music()};
    for (QString &word : command)
        word = QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    QProcess program;
    program.setProcessEnvironment(environment(true));
    program.setWorkingDirectory(m_home.path());
    program.setProgram(script);
    program.setArguments({"-qefc", command.join(QLatin1Char(' ')), "/dev/null"});
    program.start();
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(RunMs));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(program.exitCode() == 0, qPrintable(out));
    // Drawn in place: back to the line's start, erased, redrawn — at the
    // start, and again under each song line (one song at a time here, so the
    // first song's line is followed by "1 of 2"); the song lines still come
    // whole.
    QVERIFY2(out.contains(QStringLiteral("\r\x1b[K歌曲 0/0，失败 0")), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\r\x1b\\[K完成\t[^\r\n]*\r?\n\r\x1b\\[K歌曲 1/2"))),
             qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\r\x1b\\[K完成\t"))), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("完成 2 首")), qPrintable(out));
}

void TestCommandLine::wrongAddressEndsWithTwo_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("not a catalog") << m_site.httpUrl(QStringLiteral("/")) << QStringLiteral("不是歌单");
    // A catalog of another site: nothing of this run goes there.
    QTest::newRow("other host") << QStringLiteral("http://127.0.0.2:9/album_detail/3")
                                << QStringLiteral("127.0.0.2:9/album_detail/3");
}

void TestCommandLine::wrongAddressEndsWithTwo()
{
    QFETCH(QString, address);
    QFETCH(QString, errorPart);
    const Run result = run({"--download", m_site.httpUrl(QStringLiteral("/album_detail/3")), address,
                            "--save-folder", music()});
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 2, qPrintable(result.out + result.err));
    QVERIFY2(result.err.contains(errorPart), qPrintable(result.err));
    // Nothing started, not even the good address.
    QCOMPARE(m_site.requests(QStringLiteral("/album_detail/")).size(), 0);
    QVERIFY(filesIn(music()).isEmpty());
}

void TestCommandLine::helpAndErrorsInChinese_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << QStringList{"用法：", "选项：", "参数：", "--download", "显示这个帮助后结束。"}
                          << QStringList{"Usage:", "Options:", "Arguments:"};
    QTest::newRow("option without its value")
        << QStringList{"--download", "http://127.0.0.1:9/album_detail/3", "--max-task"} << 2
        << QStringList{"“--max-task”之后缺少值。", "用法见 "} << QStringList{"Missing value"};
}

// Qt's own parts of the help and of its errors are in the program's
// language, whatever language the system is set to.
void TestCommandLine::helpAndErrorsInChinese()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    QProcess program;
    QProcessEnvironment english = environment(false);
    english.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    english.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
    english.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    program.setProcessEnvironment(english);
    program.setProgram(programFile(QStringLiteral("melodrop")));
    program.setArguments(arguments);
    program.start();
    QVERIFY(program.waitForFinished(RunMs));
    const QString out = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == exitCode, qPrintable(out));
    for (const QString &text : said)
        QVERIFY2(out.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + out));
    for (const QString &text : unsaid)
        QVERIFY2(!out.contains(text), qPrintable(text + QStringLiteral(" in:\n") + out));
}

void TestCommandLine::interruptedRunLeavesNoHalfFile()
{
    // Every song's audio stalls after a first part: the downloads never end
    // on their own.
    QProcess program;
    startProgram(program, {"--download", m_site.httpUrl(QStringLiteral("/album_detail/2_mode11")), "--save-folder",
                           music(), "--max-task", "2"});
    QVERIFY(program.waitForStarted());
    const QJsonArray audio = m_site.waitForRequests(QStringLiteral("/audio/"), 2, RunMs);
    QVERIFY2(audio.size() >= 2, program.readAllStandardError().constData());
    QCOMPARE(program.state(), QProcess::Running);

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(RunMs));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 1,
             qPrintable(out + QString::fromUtf8(program.readAllStandardError())));
    QVERIFY2(out.contains(QStringLiteral("中断：歌曲 2 首，完成 0 首，失败 0 首，未完成 2 首")), qPrintable(out));
    // No song file: what came is not under a song's name.
    const QStringList files = filesIn(music());
    QVERIFY2(files.filter(QRegularExpression(QStringLiteral("\\.(mp3|m4a)$"))).isEmpty(), qPrintable(files.join(' ')));
}

void TestCommandLine::severalAtOnceEndAtRest_data()
{
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("maxTask");
    QTest::addColumn<int>("songFiles");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("skipped");
    const quint32 alone = FixtureSite::songId(FixtureSite::NormalSong, 11);
    // A song given alone ends long before the catalog's songs: the run goes
    // on until they have all ended.
    QTest::newRow("catalog and a song, 2 at once")
        << QStringList{"/album_detail/5", QStringLiteral("/play_detail/%1").arg(alone)} << "2" << 6 << 6 << 0;
    // Same number, same songs: the second catalog's rows wait for the first
    // catalog's downloads of their songs and find the files.
    QTest::newRow("two catalogs share their songs, 3 at once")
        << QStringList{"/album_detail/4", "/playlist_detail/4"} << "3" << 4 << 4 << 4;
    QTest::newRow("two catalogs and a song, 3 at once")
        << QStringList{"/album_detail/3", "/playlist_detail/3", QStringLiteral("/play_detail/%1").arg(alone)} << "3"
        << 4 << 4 << 3;
}

// MaxTask 2 and 3 with catalogs and songs given alone: the run ends when
// every task has ended, with its summary as its last line; every song is
// downloaded once.
void TestCommandLine::severalAtOnceEndAtRest()
{
    QFETCH(QStringList, pages);
    QFETCH(QString, maxTask);
    QFETCH(int, songFiles);
    QFETCH(int, done);
    QFETCH(int, skipped);
    QStringList arguments{"--download"};
    for (const QString &page : pages)
        arguments << m_site.httpUrl(page);
    arguments << "--save-folder" << music() << "--max-task" << maxTask;
    const Run result = run(arguments, false);
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 0, qPrintable(result.out + result.err));
    const QStringList lines = result.lines();
    QCOMPARE(result.songs(QStringLiteral("完成")).size(), done);
    QCOMPARE(result.songs(QStringLiteral("跳过")).size(), skipped);
    QCOMPARE(lines.size(), done + skipped + 1);
    QVERIFY2(lines.last().startsWith(QStringLiteral("结束：歌曲 %1 首，完成 %1 首，失败 0 首，").arg(done + skipped)),
             qPrintable(result.out));
    QVERIFY2(!lines.last().contains(QStringLiteral("未完成")), qPrintable(result.out));
    const QStringList files = filesIn(music());
    QVERIFY2(files.filter(QRegularExpression(QStringLiteral("\\.(mp3|m4a)$"))).size() == songFiles,
             qPrintable(files.join(' ')));
    QVERIFY2(files.filter(QStringLiteral(".temp")).isEmpty(), qPrintable(files.join(' ')));
    // One archive line per song: no song was downloaded twice.
    const QHash<QString, QStringList> entries = archiveEntries();
    QCOMPARE(entries.size(), songFiles);
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        QVERIFY2(entry.value().size() == 1, qPrintable(entry.key() + ": " + entry.value().join(' ')));
}

void TestCommandLine::twoRunsOfOneCatalogAtOnce()
{
    // Two programs on one profile and one save folder download the same
    // album at once (its songs arrive slowly, so that their downloads meet).
    const QString album = m_site.httpUrl(QStringLiteral("/album_detail/4_mode10"));
    const QStringList arguments{"--download", album, "--save-folder", music(), "--max-task", "2"};
    const QVector<Run> runs = runAtOnce({arguments, arguments});
    int done = 0;
    int skipped = 0;
    for (const Run &run : runs) {
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.lines().last().contains(QStringLiteral("失败 0 首")), qPrintable(run.out));
        done += run.songs(QStringLiteral("完成")).size();
        skipped += run.songs(QStringLiteral("跳过")).size();
    }
    // Each song downloaded once, and found there by the other program.
    QCOMPARE(done, 4);
    QCOMPARE(skipped, 4);

    // Every song exactly once: one file holding it, one archive line.
    const QHash<QString, QStringList> entries = archiveEntries();
    QCOMPARE(entries.size(), 4);
    QStringList songFiles;
    for (int k = 0; k < 4; ++k) {
        const quint32 rid = FixtureSite::catalogSongId(4, k, FixtureSite::AudioSlow);
        const QStringList paths = entries.value(QString::number(rid));
        QVERIFY2(paths.size() == 1, qPrintable(QString::number(rid) + QLatin1Char(' ') + paths.join(' ')));
        QCOMPARE(readFile(QDir(music()).filePath(paths[0])), FixtureSite::audioFile(rid));
        songFiles << paths[0];
    }
    songFiles.sort();
    // Nothing else: no ".temp", no lock, no second copy; and one playlist
    // listing every song once.
    const QStringList files = filesIn(music());
    const QStringList playlists = files.filter(QRegularExpression(QStringLiteral("\\.m3u8$")));
    QCOMPARE(playlists.size(), 1);
    QStringList others = files;
    others.removeAll(playlists[0]);
    QCOMPARE(others, songFiles);
    QStringList listed = QString::fromUtf8(readFile(QDir(music()).filePath(playlists[0])))
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                             .filter(QRegularExpression(QStringLiteral("^[^#]")));
    listed.sort();
    QCOMPARE(listed, songFiles);
    // The runs used browser profiles of their own, not the window's folder.
    QVERIFY(!QFile::exists(programFile(QLatin1String(AppConst::CacheFolder))));
}

void TestCommandLine::twoRunsOfSongsOfOneNameAtOnce()
{
    // Two playlists of one title whose songs have the same singers and
    // titles (different songs), downloaded by two programs at once.
    const QString first = m_site.httpUrl(QStringLiteral("/playlist_detail/3_mode10_title5"));
    const QString second = m_site.httpUrl(QStringLiteral("/playlist_detail/1003_mode10_title5_namesof3"));
    const QVector<Run> runs = runAtOnce({{"--download", first, "--save-folder", music(), "--max-task", "2"},
                                         {"--download", second, "--save-folder", music(), "--max-task", "2"}});
    for (const Run &run : runs) {
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.out + run.err));
        // No song is taken for there already: each is its own.
        QVERIFY2(run.songs(QStringLiteral("跳过")).isEmpty(), qPrintable(run.out));
        QCOMPARE(run.songs(QStringLiteral("完成")).size(), 3);
    }

    // Each song its own file, with its own bytes; every name taken once.
    const QHash<QString, QStringList> entries = archiveEntries();
    QCOMPARE(entries.size(), 6);
    QHash<QString, quint32> songOfFile;
    for (quint32 catalog : {3u, 1003u}) {
        for (int k = 0; k < 3; ++k) {
            const quint32 rid = FixtureSite::catalogSongId(catalog, k, FixtureSite::AudioSlow);
            const QStringList paths = entries.value(QString::number(rid));
            QVERIFY2(paths.size() == 1, qPrintable(QString::number(rid) + QLatin1Char(' ') + paths.join(' ')));
            QVERIFY2(!songOfFile.contains(paths[0]), qPrintable(paths[0]));
            songOfFile.insert(paths[0], rid);
            QCOMPARE(readFile(QDir(music()).filePath(paths[0])), FixtureSite::audioFile(rid));
        }
    }
    // Three names, each taken by a song of either playlist once plainly and
    // once numbered.
    QCOMPARE(QStringList(songOfFile.keys()).filter(QStringLiteral(" (2).")).size(), 3);

    // Two playlists of one title, each listing its own three songs.
    const QStringList files = filesIn(music());
    const QStringList playlists = files.filter(QRegularExpression(QStringLiteral("\\.m3u8$")));
    QCOMPARE(playlists.size(), 2);
    QSet<quint32> listedSongs;
    for (const QString &playlist : playlists) {
        const QStringList listed = QString::fromUtf8(readFile(QDir(music()).filePath(playlist)))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .filter(QRegularExpression(QStringLiteral("^[^#]")));
        QCOMPARE(listed.size(), 3);
        QSet<quint32> catalogs;
        for (const QString &path : listed) {
            QVERIFY2(songOfFile.contains(path), qPrintable(playlist + QLatin1String(": ") + path));
            listedSongs.insert(songOfFile.value(path));
            catalogs.insert(songOfFile.value(path) % 100000000 / 1000);
        }
        QCOMPARE(catalogs.size(), 1);
    }
    QCOMPARE(listedSongs.size(), 6);
    QCOMPARE(files.size(), 8);
}

void TestCommandLine::songLinesAndSummary_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("maxRetry");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("results"); // result words of the song lines, in any order
    QTest::addColumn<QString>("summaryPart");
    // The failing song is restarted twice (at once): one line, at its last end.
    QTest::newRow("failure restarted") << "/album_detail/3_fail2" << 2 << 1 << QStringList{"完成", "完成", "失败"}
                                       << "歌曲 3 首，完成 2 首，失败 1 首，接收";
    // A song the site does not let a computer play has no file and is no
    // failure: counted apart.
    QTest::newRow("song the site bars") << "/album_detail/3_fee2" << 0 << 0 << QStringList{"完成", "完成", "跳过"}
                                        << "歌曲 3 首，完成 2 首，失败 0 首，不能下载 1 首，接收";
}

// Each song's line comes once, at its last end; the summary counts what
// really happened.
void TestCommandLine::songLinesAndSummary()
{
    QFETCH(QString, page);
    QFETCH(int, maxRetry);
    QFETCH(int, exitCode);
    QFETCH(QStringList, results);
    QFETCH(QString, summaryPart);
    QVERIFY(writeJson(programFile(QLatin1String(AppConst::SettingsFile)),
                      QJsonObject{{"main", QJsonObject{{"MaxRetry", maxRetry}, {"RetryDelay", 0}, {"MaxTask", 2}}}}));
    const Run result = run({"--download", m_site.httpUrl(page), "--save-folder", music()}, false);
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == exitCode, qPrintable(result.out + result.err));
    QStringList lines = result.lines();
    QVERIFY2(lines.size() == results.size() + 1, qPrintable(result.out));
    const QString summary = lines.takeLast();
    QVERIFY2(summary.contains(summaryPart), qPrintable(summary));
    QVERIFY2(!summary.contains(QStringLiteral("未完成")), qPrintable(summary));
    QStringList words;
    for (const QString &line : qAsConst(lines))
        words << line.section(QLatin1Char('\t'), 0, 0);
    words.sort();
    results.sort();
    QCOMPARE(words, results);
}

// Standard error carries this program's warnings and errors only, not its
// info lines nor the engine's own logging (songs that play through the
// page's <audio> element included); --verbose adds the info lines.
void TestCommandLine::standardErrorSaysOnlyWhatMatters()
{
    const QStringList arguments{"--download", m_site.httpUrl(QStringLiteral("/album_detail/2_mode19")), "--save-folder",
                                music()};
    const QRegularExpression infoLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d i "),
                                      QRegularExpression::MultilineOption);
    // Chromium's log lines: "[pid:tid:date/time:LEVEL:file(line)] ...".
    const QRegularExpression engineLine(QStringLiteral("^\\[\\d+:\\d+:\\d+/\\d+\\.\\d+:"),
                                        QRegularExpression::MultilineOption);
    const Run quiet = run(arguments, false);
    QVERIFY2(quiet.status == QProcess::NormalExit && quiet.exitCode == 0, qPrintable(quiet.out + quiet.err));
    QCOMPARE(quiet.songs(QStringLiteral("完成")).size(), 2);
    QVERIFY2(!quiet.err.contains(infoLine), qPrintable(quiet.err));
    QVERIFY2(!quiet.err.contains(engineLine), qPrintable(quiet.err));

    QDir(music()).removeRecursively();
    QDir(programFile(QStringLiteral("profile"))).removeRecursively();
    const Run verbose = run(QStringList(arguments) << "--verbose", false);
    QVERIFY2(verbose.status == QProcess::NormalExit && verbose.exitCode == 0, qPrintable(verbose.out + verbose.err));
    QCOMPARE(verbose.out.count(QLatin1Char('\n')), quiet.out.count(QLatin1Char('\n')));
    QVERIFY2(verbose.err.contains(infoLine), qPrintable(verbose.err));
    QVERIFY2(verbose.err.contains(QStringLiteral("settings:")), qPrintable(verbose.err));
}

void TestCommandLine::limitedSiteListsWhole_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("refusal");
    // The rank page asks for a list of its own first: the view's first
    // request is over the limit.
    QTest::newRow("throttle with Retry-After") << QStringList{"--throttle=1:8:1"} << 429;
    QTest::newRow("a page fails once") << QStringList{"--flaky-page=1"} << 500;
}

// A site that pushes back: the list still comes whole, the run waits as
// long as the site asks, and ends with 0.
void TestCommandLine::limitedSiteListsWhole()
{
    QFETCH(QStringList, options);
    QFETCH(int, refusal);
    FixtureSite site;
    QVERIFY2(site.start(options), qPrintable(site.errorString()));
    m_host = site.host();
    const Run result = run({"--download", site.httpUrl(QStringLiteral("/rankList/3")), "--save-folder", music()});
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 0, qPrintable(result.out + result.err));
    QCOMPARE(result.songs(QStringLiteral("完成")).size(), 3);
    QCOMPARE(result.songs(QStringLiteral("失败")).size(), 0);
    const QJsonArray requests = site.requests(QStringLiteral("bangId=3&"));
    bool refused = false;
    for (int i = 0; i < requests.size(); ++i) {
        const QJsonObject request = requests.at(i).toObject();
        if (request.value("status").toInt() != refusal)
            continue;
        refused = true;
        QVERIFY(i + 1 < requests.size());
        const double wait = request.contains("retryAfter") ? request.value("retryAfter").toDouble() : 2.0;
        const double gap = requests.at(i + 1).toObject().value("time").toDouble() - request.value("time").toDouble();
        QVERIFY2(gap >= wait - 0.01, qPrintable(QString::number(gap)));
    }
    QVERIFY(refused);
}

// One list request an hour past the rank page's own two: the first page of
// 25 songs comes, then only 429s. The songs read are downloaded, the
// catalog gets a "失败" line with the count and the cause, and the run ends
// with 1.
void TestCommandLine::siteNeverRelentsEndsWithOne()
{
    FixtureSite site;
    QVERIFY2(site.start({"--throttle=2:3600:1"}), qPrintable(site.errorString()));
    m_host = site.host();
    const QString rankList = site.httpUrl(QStringLiteral("/rankList/25"));
    const Run result = run({"--download", rankList, "--save-folder", music(), "--max-task", "3"}, false);
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == 1, qPrintable(result.out + result.err));
    const QStringList failed = result.songs(QStringLiteral("失败"));
    QCOMPARE(failed, QStringList{QStringLiteral("失败\t%1\t列表只读到 20/25 首：网站要求放慢（HTTP 429）").arg(rankList)});
    QCOMPARE(result.songs(QStringLiteral("完成")).size(), 20);
    QVERIFY2(result.lines().last().startsWith(QStringLiteral("结束：歌曲 20 首，完成 20 首，失败 0 首")),
             qPrintable(result.out));
}

void TestCommandLine::catalogWithoutAListFails_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // the catalog's line, empty: none
    // The site answers the catalog page with 404: no list, a failed catalog.
    QTest::newRow("page answers 404") << "/album_detail/none" << 1 << "失败\t%1\t";
    // The site says the catalog holds no song: an empty catalog, no failure.
    QTest::newRow("really empty") << "/album_detail/1000" << 0 << QString();
}

// A catalog that ends without songs because its page or its list failed is
// a failure with its reason; one that is really empty is not.
void TestCommandLine::catalogWithoutAListFails()
{
    QFETCH(QString, page);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    const QString address = m_site.httpUrl(page);
    const Run result = run({"--download", address, "--save-folder", music()}, false);
    QVERIFY2(result.status == QProcess::NormalExit && result.exitCode == exitCode, qPrintable(result.out + result.err));
    const QStringList lines = result.lines();
    QVERIFY2(lines.last().startsWith(QStringLiteral("结束：歌曲 0 首")), qPrintable(result.out));
    if (line.isEmpty()) {
        QCOMPARE(lines.size(), 1);
        return;
    }
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(line.arg(address)), qPrintable(lines.first()));
    // The reason follows the address.
    QVERIFY2(lines.first().section(QLatin1Char('\t'), 2).size() > 2, qPrintable(lines.first()));
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TestCommandLine test;
    return testshare::exec(&test, argc, argv);
}
#include "tst_commandline.moc"
