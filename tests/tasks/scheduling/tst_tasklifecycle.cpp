// Task records without a browser: the JSON forms of the tasks, createTask,
// the states a stored task comes back in, the catalog task on an address
// that names no catalog, and the file names made of a song's site data.

#include "articletask.h"
#include "catalogtask.h"
#include "cfg.h"
#include "createtask.h"
#include "utils.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// QtTest runs the private slots in declared order, and a slot named X_data fills the rows that X
// then goes through one by one. A failing check returns from the slot at once, so tasks sit on the
// stack or in a unique_ptr.
class TestTaskLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void storedStateOfARun_data();
    void storedStateOfARun();
    void createTaskByType_data();
    void createTaskByType();
    void catalogTaskRoundTrip();
    void articleTaskRoundTrip();
    void catalogTaskWithoutCatalogAddressEndsAtOnce_data();
    void catalogTaskWithoutCatalogAddressEndsAtOnce();
    void startAndStopSignals();
    void songFileNames_data();
    void songFileNames();
    void songFileNamesFitTheFileSystem_data();
    void songFileNamesFitTheFileSystem();

private:
    Cfg cfg;
};

// state and code are put on the task, stored is the TaskState that save() must write and loaded
// the one createTask() must give back. A running task is written as 1 but comes back as 0; an
// ended one stays 3 unless its code is negative, when save() already writes 0.
void TestTaskLifecycle::storedStateOfARun_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("loaded");
    QTest::newRow("waiting") << 0 << 0 << 0 << 0;
    QTest::newRow("running") << 1 << 0 << 1 << 0;
    QTest::newRow("ended well") << 3 << 0 << 3 << 3;
    QTest::newRow("ended for a reason") << 3 << 2 << 3 << 3;
    QTest::newRow("failed") << 3 << -1 << 0 << 0;
    QTest::newRow("state 2") << 2 << 0 << 2 << 0;
}

void TestTaskLifecycle::storedStateOfARun()
{
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(int, stored);
    QFETCH(int, loaded);
    ArticleTask task;
    task.TaskState = state;
    task.resultCode = code;
    task.resultMessage = QStringLiteral("message %1").arg(code);
    task.RunLoop = 4;
    QJsonObject object;
    task.save(object);
    QCOMPARE(object.value("TaskState").toInt(), stored);
    BaseTask *back = nullptr;
    QCOMPARE(createTask(object, &back), 0);
    // createTask() hands the new task over to the caller, so the owner is set up before the next
    // check can leave the function.
    std::unique_ptr<BaseTask> owner(back);
    QCOMPARE(back->TaskState, loaded);
    QCOMPARE(back->RunLoop, 4);
    // The last result comes back for the row to show.
    QCOMPARE(back->resultCode, code);
    QCOMPARE(back->resultMessage, QStringLiteral("message %1").arg(code));
    // A file written before results were kept: none.
    object.remove(QStringLiteral("resultCode"));
    object.remove(QStringLiteral("resultMessage"));
    BaseTask *old = nullptr;
    QCOMPARE(createTask(object, &old), 0);
    std::unique_ptr<BaseTask> oldOwner(old);
    QCOMPARE(old->TaskState, loaded);
    QCOMPARE(old->resultCode, 0);
    QCOMPARE(old->resultMessage, QString());
}

void TestTaskLifecycle::createTaskByType_data()
{
    QTest::addColumn<QJsonValue>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("className");
    QTest::newRow("song") << QJsonValue(1) << 0 << "ArticleTask";
    QTest::newRow("catalog") << QJsonValue(2) << 0 << "CatalogTask";
    QTest::newRow("zero") << QJsonValue(0) << -1 << "";
    QTest::newRow("three") << QJsonValue(3) << -1 << "";
    // Text is not converted: "1" is refused although the number 1 makes an ArticleTask.
    QTest::newRow("text") << QJsonValue("1") << -1 << "";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << -1 << "";
}

void TestTaskLifecycle::createTaskByType()
{
    QFETCH(QJsonValue, type);
    QFETCH(int, result);
    QFETCH(QString, className);
    QJsonObject object;
    if (!type.isUndefined())
        object.insert("TaskType", type);
    // A non-null start value shows that createTask() itself writes nullptr when it refuses; with
    // nullptr here, a call that left the pointer alone would pass unnoticed. The address is no
    // real object, so nothing may use it before the call has replaced it.
    BaseTask *task = reinterpret_cast<BaseTask *>(quintptr(1));
    QCOMPARE(createTask(object, &task), result);
    std::unique_ptr<BaseTask> owner(task);
    if (className.isEmpty()) {
        QVERIFY(!task);
    } else {
        QVERIFY(task);
        QCOMPARE(QString(task->metaObject()->className()), className);
        QVERIFY(!task->parent());
        QCOMPARE(task->TaskType, type.toInt());
    }
}

void TestTaskLifecycle::catalogTaskRoundTrip()
{
    CatalogTask task;
    task.Url = "http://site.test/rankList/93";
    task.pageType = 2;
    task.catalog.Id = "93";
    task.catalog.Url = "http://site.test/rankList";
    task.catalog.Title = "飙升榜";
    task.catalog.ArtCount = 2;
    for (int i = 0; i < 2; ++i) {
        ArticleInfo a;
        a.Id = QString::number(100 + i);
        a.Url = "http://site.test/play_detail/" + a.Id;
        a.Title = "Song";
        task.catalog.articles.append(a);
    }
    task.RunLoop = 2;
    QJsonObject object;
    task.save(object);
    QCOMPARE(object.value("Url").toString(), task.Url); // the task's address, not the catalog's
    BaseTask *back = nullptr;
    QCOMPARE(createTask(object, &back), 0);
    std::unique_ptr<BaseTask> owner(back);
    auto *loaded = qobject_cast<CatalogTask *>(back);
    QVERIFY(loaded);
    QCOMPARE(loaded->Url, task.Url);
    QCOMPARE(loaded->pageType, 2);
    QCOMPARE(loaded->catalog.articles.size(), 2);
    QCOMPARE(loaded->catalog.Title, task.catalog.Title);
    QCOMPARE(loaded->catalog.Id, task.catalog.Id);
    // The test never sets TaskInfo; loading builds it from the task's Url.
    QCOMPARE(loaded->TaskInfo, QStringLiteral("，课程=%1").arg(task.Url));
    QCOMPARE(loaded->TaskType, 2);
}

void TestTaskLifecycle::articleTaskRoundTrip()
{
    ArticleInfo a;
    a.CatalogUrl = "http://site.test/playlist_detail/7";
    a.Url = "http://site.test/play_detail/123";
    a.Id = "123";
    a.Title = "晴天";
    a.Singer = "周小雨";
    a.AudioUrl = "http://site.test/audio/123.m4a";
    a.AudioExt = "m4a";
    ArticleTask task;
    // setArticle() also builds TaskInfo from the article's two addresses, which a plain assignment
    // to article would not do.
    task.setArticle(a);
    task.TaskId = a.Url;
    QCOMPARE(task.TaskInfo, QStringLiteral("，课程=%1，章节=%2").arg(a.CatalogUrl, a.Url));
    QJsonObject object;
    task.save(object);
    object.insert("TaskInfo", "stale"); // replaced on load
    ArticleTask loaded;
    QCOMPARE(loaded.load(object), 0);
    QCOMPARE(loaded.article, task.article);
    QCOMPARE(loaded.TaskId, a.Url);
    QCOMPARE(loaded.TaskInfo, task.TaskInfo);
}

void TestTaskLifecycle::catalogTaskWithoutCatalogAddressEndsAtOnce_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("song page") << "http://site.test/play_detail/1";
    QTest::newRow("start page") << "http://site.test/index.html";
    // The catalog fragment is there, but at index 0 with no host before it, and must still count
    // as no catalog address.
    QTest::newRow("fragment at the very start") << "/playlist_detail/1";
    QTest::newRow("empty") << "";
}

void TestTaskLifecycle::catalogTaskWithoutCatalogAddressEndsAtOnce()
{
    QFETCH(QString, url);
    CatalogTask task;
    task.Url = url;
    // Both spies must be attached before start(), since the task emits its start and its end
    // inside that one call; no event loop runs here.
    QSignalSpy starts(&task, &BaseTask::taskStart);
    QSignalSpy ends(&task, &BaseTask::taskEnd);
    QCOMPARE(task.start(), 0);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QVERIFY(!task.listView);
    QCOMPARE(task.TaskState, int(BaseTask::Ended));
    // The sign also matters when saving: as storedStateOfARun shows, state 3 with code 2 stays
    // ended, while state 3 with code -1 is written as 0, the waiting state.
    QVERIFY(task.resultCode > 0); // not restarted by the task list
    QCOMPARE(task.resultMessage, QStringLiteral("结束，不是歌单、专辑、歌手或排行榜的地址。"));
}

void TestTaskLifecycle::startAndStopSignals()
{
    ArticleTask task;
    // With NotListen set, an article task ends inside start() itself, so each start() brings one
    // taskStart and one taskEnd and can be repeated at once. RunLoop counts the starts, hence 2.
    task.article.NotListen = true;
    QSignalSpy starts(&task, &BaseTask::taskStart);
    QSignalSpy ends(&task, &BaseTask::taskEnd);
    task.start();
    task.start();
    QCOMPARE(task.RunLoop, 2);
    QCOMPARE(starts.count(), 2);
    QCOMPARE(ends.count(), 2);
    task.stop(); // already ended: nothing
    QCOMPARE(ends.count(), 2);
}

void TestTaskLifecycle::songFileNames_data()
{
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected"); // with '/' between folder and file

    QTest::newRow("plain") << "Ann" << "Rain" << "Ann/Ann-Rain.mp3";
    // Forbidden characters are dropped, not replaced, so a title may shrink to nothing, as in the
    // dot rows below. The hyphen and the extension stay even then.
    QTest::newRow("forbidden characters") << "Ann" << "a/b\\c:d*e?f\"g<h>i|j" << "Ann/Ann-abcdefghij.mp3";
    QTest::newRow("control characters") << "Ann" << QString("x\x01y\x07z\x7f") << "Ann/Ann-xyz.mp3";
    QTest::newRow("tab and newline become blanks") << "Ann" << "a\tb\nc" << "Ann/Ann-a b c.mp3";
    QTest::newRow("dot-dot title") << "Ann" << ".." << "Ann/Ann-.mp3";
    QTest::newRow("empty title") << "Ann" << "" << "Ann/Ann-.mp3";
    QTest::newRow("dots only title") << "Ann" << "....." << "Ann/Ann-.mp3";
    // A singer with nothing left after cleaning gives no folder at all: the path is just the file
    // name, and no ".." gets into it.
    QTest::newRow("dot-dot singer") << ".." << "Rain" << "-Rain.mp3";
    QTest::newRow("singer of separators") << "../.." << "Rain" << "-Rain.mp3";
    QTest::newRow("control singer") << QString("\x01\x02") << "Rain" << "-Rain.mp3";
}

void TestTaskLifecycle::songFileNames()
{
    QFETCH(QString, singer);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    ArticleInfo a;
    a.Singer = singer;
    a.Title = title;
    expected.replace(QLatin1Char('/'), pathJoinSeparator());
    QCOMPARE(a.relativeFilePath(), expected);
}

void TestTaskLifecycle::songFileNamesFitTheFileSystem_data()
{
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ext");
    // The limit counts UTF-8 bytes: 120 of these characters take 3 bytes each, 360 in all, well
    // over 255 although 120 looks short.
    QTest::newRow("120 Chinese characters") << "周小雨" << QString(120, QChar(0x957F)) << "m4a";
    QTest::newRow("300 letters") << "Ann" << QString(300, 'x') << "mp3";
    QTest::newRow("long singer too") << QString(200, QChar(0x6797)) << QString(100, QChar(0x957F)) << "mp3";
    // Each of these takes 4 bytes in UTF-8 and two QChars, so a cut counted in QChars could split
    // one.
    QTest::newRow("characters outside the basic plane")
        << "Ann" << QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(80) << "mp3";
    QTest::newRow("cut lands on dots and blanks") << "Ann" << QString(240, 'x') + " . . . " + QString(50, 'y') << "mp3";
}

void TestTaskLifecycle::songFileNamesFitTheFileSystem()
{
    QFETCH(QString, singer);
    QFETCH(QString, title);
    QFETCH(QString, ext);
    ArticleInfo a;
    a.Singer = singer;
    a.Title = title;
    a.AudioExt = ext;
    const QStringList parts = a.relativeFilePath().split(pathJoinSeparator());
    QCOMPARE(parts.size(), 2);
    for (const QString &part : parts) {
        QVERIFY(!part.isEmpty());
        QVERIFY2(part.toUtf8().size() <= 255, qPrintable(part));
        QVERIFY(!part.endsWith('.') && !part.endsWith(' '));
        QVERIFY(part.toUtf8() == part.toUtf8().toStdString().c_str()); // no NUL
        // Half of a surrogate pair does not survive the way through UTF-8, so a name cut inside a
        // character comes back different.
        QCOMPARE(QString::fromUtf8(part.toUtf8()), part); // whole characters only
    }
    const QString file = parts.at(1);
    QVERIFY(file.endsWith("." + ext));
    // The browser downloads into "<file>.temp.crdownload" first.
    const QByteArray whileDownloading = (file + ".temp.crdownload").toUtf8();
    // The suffix takes 16 bytes, which leaves 239 for the file name. With 4-byte characters,
    // "Ann-" and ".mp3" take 8 and 57 characters 228: 236 + 16 = 252, within 255 and above 251; a
    // 58th would make 256.
    QVERIFY(whileDownloading.size() <= 255);
    // Folder and file are shortened separately, so for a long singer just the first ten characters
    // are compared; left(10) gives the whole name when it is shorter.
    QVERIFY(file.startsWith(parts.at(0).left(10)));
    // As long as the limit allows: one character more would not fit.
    QVERIFY(whileDownloading.size() > 255 - 4);
}

QTEST_GUILESS_MAIN(TestTaskLifecycle)

#include "tst_tasklifecycle.moc"
