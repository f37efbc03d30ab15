// The log dialog: the lines of the in-memory log as they were when it was
// shown or refreshed.
#include "logdlg.h"

#include "loghandler.h"
#include "logstore.h"
#include "screenshot.h"
#include "uitestsetup.h"

#include <QFontInfo>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

QTextEdit *textOf(const LogDlg &dlg)
{
    // The lookup is by object name and gives null when no such child exists. form() checks for
    // that; the other tests use the result directly, so renaming the widget makes them crash
    // rather than fail.
    return dlg.findChild<QTextEdit *>(QStringLiteral("teLog"));
}

QPushButton *refreshOf(const LogDlg &dlg)
{
    return dlg.findChild<QPushButton *>(QStringLiteral("btLoadLog"));
}

// Builds `count` lines numbered upwards from `from`: numbered("new ", 1, 2) gives "new 1" and "new
// 2". A count of 0 gives an empty list.
QStringList numbered(const QString &prefix, int from, int count)
{
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines << prefix + QString::number(i);
    return lines;
}

} // namespace

// Most tests fill a LogStore through useStore(), create a LogDlg and compare its text with the
// lines put in. The dialog finds the store through the global LogStore::instance(), not through a
// parameter, so the store has to be registered before show() and cleared again after each test.
class TestLogDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void form();
    void showLoadsLines_data();
    void showLoadsLines();
    void refreshShowsNewLines();
    void refreshAfterTrimStartsAtTheOldestKeptLine();
    void withoutLogNothingChanges();
    void realHandlerLines();
    void longLinesWrap();
    void screenshot();

private:
    void useStore(const QStringList &lines);

    QTemporaryDir m_store;
    // Owns the store; LogStore::instance() only holds a plain pointer to it.
    std::unique_ptr<LogStore> m_log;
};

void TestLogDlg::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
}

// QtTest calls this after each test function and each data row, also after a failed one, so no
// store leaks into the next test.
void TestLogDlg::cleanup()
{
    // The global pointer is cleared before the store is deleted, or it would dangle. The
    // comparison leaves an instance alone that this class did not register; when both are null the
    // call changes nothing.
    if (LogStore::instance() == m_log.get())
        LogStore::setInstance(nullptr);
    m_log.reset();
}

void TestLogDlg::useStore(const QStringList &lines)
{
    m_log = std::make_unique<LogStore>();
    for (const QString &line : lines)
        m_log->append(line);
    LogStore::setInstance(m_log.get());
}

void TestLogDlg::form()
{
    LogDlg dlg;
    QCOMPARE(dlg.objectName(), QStringLiteral("LogDlg"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("查看日志"));
    QCOMPARE(dlg.size(), QSize(700, 500));
    QCOMPARE(dlg.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(dlg.font().pointSize(), 10);
    QVERIFY(!dlg.windowIcon().isNull());
    QVERIFY(isCloseOnlyDialog(dlg));
    QCOMPARE(dlg.layout()->objectName(), QStringLiteral("layMain"));
    QCOMPARE(dlg.layout()->spacing(), 0);
    QCOMPARE(dlg.layout()->contentsMargins(), QMargins());

    const QTextEdit *text = textOf(dlg);
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->frameShape(), QFrame::NoFrame);
    QCOMPARE(text->lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(text->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(text->font().family(), QStringLiteral("宋体"));
    QCOMPARE(text->font().pointSize(), 12);
    // font() above only repeats the family that was asked for. QFontInfo names the font actually
    // matched, so this line proves that the substitution works.
    QCOMPARE(QFontInfo(text->font()).family(), QStringLiteral("Noto Sans Mono CJK SC")); // initUiResources()

    const QPushButton *refresh = refreshOf(dlg);
    QVERIFY(refresh);
    QCOMPARE(refresh->text(), QStringLiteral("刷新日志"));
    QVERIFY(refresh->isDefault());
}

void TestLogDlg::showLoadsLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty log") << QStringList();
    QTest::newRow("one line") << QStringList{QStringLiteral("2023-06-11 11:45:45 i 开始")};
    // If the text were inserted as HTML, the tags would vanish from toPlainText() and `&amp;`
    // would turn into `&`.
    QTest::newRow("markup stays text")
        << QStringList{QStringLiteral("2023-06-11 11:45:45 w <b>bold</b> &amp; <i>"), QStringLiteral("x < y > z")};
    QTest::newRow("blank line kept") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")};
    // Exactly as many lines as the store keeps, so none is trimmed and the whole list can be
    // expected back.
    QTest::newRow("full log") << numbered(QStringLiteral("2023-06-11 11:45:45 i line "), 1, LogStore::MaxLines);
}

void TestLogDlg::showLoadsLines()
{
    QFETCH(QStringList, lines);
    useStore(lines);
    LogDlg dlg;
    QVERIFY(textOf(dlg)->toPlainText().isEmpty()); // nothing before it is shown
    dlg.show();
    QCOMPARE(textOf(dlg)->toPlainText(), lines.join(QLatin1Char('\n')));
    // A QTextDocument has at least one block even when it is empty, hence 1 and not 0 for the
    // empty log. The blank line row gives 3 blocks.
    QCOMPARE(textOf(dlg)->document()->blockCount(), qMax(1, lines.size()));
}

void TestLogDlg::refreshShowsNewLines()
{
    useStore(numbered(QStringLiteral("old "), 1, 3));
    LogDlg dlg;
    dlg.show();
    QCOMPARE(textOf(dlg)->toPlainText(), numbered(QStringLiteral("old "), 1, 3).join(QLatin1Char('\n')));

    // Appended while the dialog is open, to tell a text loaded once from one that follows the
    // store.
    m_log->append(QStringLiteral("new 1"));
    m_log->append(QStringLiteral("new 2"));
    // The dialog does not follow the log by itself.
    QCOMPARE(textOf(dlg)->toPlainText(), numbered(QStringLiteral("old "), 1, 3).join(QLatin1Char('\n')));

    refreshOf(dlg)->click();
    const QStringList expected = numbered(QStringLiteral("old "), 1, 3) + numbered(QStringLiteral("new "), 1, 2);
    QCOMPARE(textOf(dlg)->toPlainText(), expected.join(QLatin1Char('\n')));
    refreshOf(dlg)->click(); // again: the same, not twice
    QCOMPARE(textOf(dlg)->toPlainText(), expected.join(QLatin1Char('\n')));
}

void TestLogDlg::refreshAfterTrimStartsAtTheOldestKeptLine()
{
    useStore(numbered(QStringLiteral("line "), 1, LogStore::MaxLines));
    LogDlg dlg;
    dlg.show();
    for (int i = LogStore::MaxLines + 1; i <= LogStore::MaxLines + 20; ++i)
        m_log->append(QStringLiteral("line ") + QString::number(i));
    refreshOf(dlg)->click();
    const QTextDocument *document = textOf(dlg)->document();
    QCOMPARE(document->blockCount(), LogStore::MaxLines);
    QCOMPARE(document->firstBlock().text(), QStringLiteral("line 21"));
    QCOMPARE(document->lastBlock().text(), QStringLiteral("line 520"));
}

void TestLogDlg::withoutLogNothingChanges()
{
    // Holds because cleanup() unregistered the store of the test before.
    QVERIFY(!LogStore::instance());
    LogDlg dlg;
    dlg.show();
    QVERIFY(textOf(dlg)->toPlainText().isEmpty());
    // A marker text: on an empty view, a refresh that clears the text could not be told from one
    // that does nothing.
    textOf(dlg)->setPlainText(QStringLiteral("kept"));
    refreshOf(dlg)->click();
    QCOMPARE(textOf(dlg)->toPlainText(), QStringLiteral("kept"));
}

// Uses the installed message handler instead of useStore(), so the lines carry the handler's own
// format, with " i " and " w " before the message.
void TestLogDlg::realHandlerLines()
{
    installLogHandler();
    qInfo("melodrop log dialog test: 信息");
    qDebug("melodrop log dialog test: debug");
    qWarning("melodrop log dialog test: 警告");
    LogDlg dlg;
    dlg.show();
    // The shown text and the snapshot are both taken before the handler is removed, and the checks
    // come after that: a failing QCOMPARE returns from the function at once and would otherwise
    // leave the handler installed for later tests.
    const QString shown = textOf(dlg)->toPlainText();
    const QStringList kept = logSnapshot();
    removeLogHandler();

    QCOMPARE(shown, kept.join(QLatin1Char('\n')));
    QVERIFY(shown.contains(QStringLiteral(" i melodrop log dialog test: 信息")));
    QVERIFY(shown.contains(QStringLiteral(" w melodrop log dialog test: 警告")));
    // Only the qDebug message contains this word, so its absence shows that debug output is not
    // kept.
    QVERIFY(!shown.contains(QStringLiteral("debug")));
}

// An address has no spaces to break at; it still wraps, nothing is cut off
// and nothing has to be scrolled sideways.
void TestLogDlg::longLinesWrap()
{
    const QString address = QStringLiteral("http://127.0.0.1:8080/playlist_detail/45?page=")
                            + QString(300, QLatin1Char('x')) + QStringLiteral("&end=1");
    const QString line = QStringLiteral("2023-07-01 09:30:12 w 下载失败, url= ") + address;
    useStore({line, QStringLiteral("short")});
    LogDlg dlg;
    dlg.show();
    // Wrapping depends on the real width of the view, so the layout is examined only once the
    // window is on screen. The 60 seconds are an upper limit; the wait ends as soon as the window
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
    QTextEdit *text = textOf(dlg);
    // A maximum of 0 means there is no range to scroll sideways.
    QCOMPARE(text->horizontalScrollBar()->maximum(), 0);
    const QTextBlock first = text->document()->firstBlock();
    QCOMPARE(first.text(), line);
    QVERIFY2(first.layout()->lineCount() > 1, qPrintable(QString::number(first.layout()->lineCount())));
    // The short line still takes a single row, so the extra rows above come from the length of the
    // address.
    QCOMPARE(first.next().layout()->lineCount(), 1);
    // The last characters of the address are laid out inside the view.
    const QTextLine last = first.layout()->lineAt(first.layout()->lineCount() - 1);
    // naturalTextWidth() is the width the characters really use, not the width the row was given.
    QVERIFY(last.naturalTextWidth() <= text->viewport()->width());
}

void TestLogDlg::screenshot()
{
    useStore({QStringLiteral("2023-07-01 09:30:12 i tid= 4242 this= 1869973471808 开始, url= \"http://music.example/playlist?id=1\""),
              QStringLiteral("2023-07-01 09:30:15 i tid= 4242 this= 1869973471808 目录解析完成, 歌曲数= 20"),
              QStringLiteral("2023-07-01 09:31:02 w tid= 4242 this= 1869973472000 下载超时, 稍后重试"),
              QStringLiteral("2023-07-01 09:31:40 i tid= 4242 this= 1869973472000 下载完成: 歌手-歌名.mp3")});
    LogDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
    QVERIFY(saveScreenshot(&dlg, QStringLiteral("logdlg")));
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(TestLogDlg)
#include "tst_logdlg.moc"
