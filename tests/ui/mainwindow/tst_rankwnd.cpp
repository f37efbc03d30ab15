// The rank chooser: which rank lists it lists, in which order, and which ids
// it hands back after the user confirmed or closed it.
#include "rankwnd.h"

#include "modalanswer.h"
#include "screenshot.h"
#include "uitestsetup.h"

#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// "group|sourceid|name" entries separated by ";".
RankMenu menuOf(const QString &text)
{
    // Entries keep the order of the text, which the expected row orders below rely on; a trailing
    // ";" adds no item because empty entries are skipped.
    RankMenu menu;
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Unlike the outer split, this one keeps empty parts, so "|3|丙" gives an empty group with
        // id "3" instead of moving the id into the group. value() returns an empty string for a
        // field the entry lacks.
        const QStringList parts = entry.split(QLatin1Char('|'));
        RankMenuItem item;
        item.group = parts.value(0);
        item.sourceid = parts.value(1);
        item.name = parts.value(2);
        menu.groups.insert(item.group);
        menu.items.append(item);
    }
    return menu;
}

QTreeWidget *listOf(const RankWnd &wnd)
{
    return wnd.findChild<QTreeWidget *>(QStringLiteral("twRankList"));
}

// Rows as "group/name/id".
QStringList rowsOf(const RankWnd &wnd)
{
    // The id is not in a visible column: it is read from column 0 under SourceIdRole. It is taken
    // as stored, with any spaces, so the expected rows show exactly what fillRankList() kept.
    QStringList rows;
    const QTreeWidget *list = listOf(wnd);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        rows << row->text(0) + QLatin1Char('/') + row->text(1) + QLatin1Char('/')
                    + row->data(0, RankWnd::SourceIdRole).toString();
    }
    return rows;
}

// Seven entries, of which six become rows: the "全球" one is left out. Row numbers used by the tests
// therefore skip it, and row 3 is "日语榜", the fifth entry. The text is UTF-8 and has to be decoded
// with QString::fromUtf8().
const char SampleMenu[] = "官方|19723756|飙升榜;官方|3779629|新歌榜;特色|2250011882|抖音排行榜;"
                          "全球|60198|美国Billboard榜;场景|5059644681|日语榜;特色|71384707|古典榜;"
                          "官方|3778678|热歌榜";

} // namespace

// Each test builds its own RankWnd, so no rows or selection carry over from one test or data row
// to the next.
class TestRankWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form();
    void fillRankList_data();
    void fillRankList();
    void fillingAgainReplacesRows();
    void selectedIds_data();
    void selectedIds();
    void closedWithoutAccepting_data();
    void closedWithoutAccepting();
    void screenshot();

private:
    // A member, so that the folder given to prepareUiTest() lasts as long as the test object;
    // QTemporaryDir deletes it when destroyed.
    QTemporaryDir m_store;
};

void TestRankWnd::initTestCase()
{
    QVERIFY(prepareUiTest(m_store));
}

void TestRankWnd::form()
{
    RankWnd wnd;
    QCOMPARE(wnd.objectName(), QStringLiteral("RankWnd"));
    QCOMPARE(wnd.windowTitle(), QStringLiteral("请选择要下载的排行榜"));
    QCOMPARE(wnd.size(), QSize(325, 523));
    QCOMPARE(wnd.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(wnd.font().pointSize(), 10);
    QVERIFY(isCloseOnlyDialog(wnd));
    QCOMPARE(wnd.layout()->objectName(), QStringLiteral("verticalLayout_2"));
    QCOMPARE(wnd.layout()->contentsMargins(), QMargins(6, 6, 6, 6));

    const QTreeWidget *list = listOf(wnd);
    // QVERIFY leaves the function on failure, so a missing list ends the test here and is not
    // dereferenced below.
    QVERIFY(list);
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("类别"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("名称"));
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->lineWidth(), 2);
    QCOMPARE(list->midLineWidth(), 2);

    const QPushButton *add = wnd.findChild<QPushButton *>(QStringLiteral("btAddRankTask"));
    QVERIFY(add);
    QCOMPARE(add->text(), QStringLiteral("添加选择的到下载任务"));
    QCOMPARE(add->iconSize(), QSize(20, 20));
    QVERIFY(!add->icon().isNull());
}

void TestRankWnd::fillRankList_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("empty menu") << QString() << QStringList();
    QTest::newRow("three groups interleaved, other groups left out")
        << QString::fromUtf8(SampleMenu)
        << QStringList{QStringLiteral("官方/飙升榜/19723756"), QStringLiteral("官方/新歌榜/3779629"),
                       QStringLiteral("特色/抖音排行榜/2250011882"), QStringLiteral("场景/日语榜/5059644681"),
                       QStringLiteral("特色/古典榜/71384707"), QStringLiteral("官方/热歌榜/3778678")};
    // The last entry has an empty group, which is left out like any unknown one.
    QTest::newRow("only other groups") << QStringLiteral("全球|1|甲;曲风|2|乙;|3|丙") << QStringList();
    // A trailing space, a leading space, a longer name and a shorter one each fail to match; only
    // "场景" remains.
    QTest::newRow("group names must match exactly")
        << QStringLiteral("官方 |1|甲; 特色|2|乙;场景榜|3|丙;官|4|丁;场景|5|戊")
        << QStringList{QStringLiteral("场景/戊/5")};
    // Filling does not trim the id. The clean-up shows only in what the selection returns, see the
    // white space row of selectedIds_data().
    QTest::newRow("ids kept as given in the list") << QStringLiteral("官方|  7 |甲") << QStringList{QStringLiteral("官方/甲/  7 ")};
}

void TestRankWnd::fillRankList()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, rows);
    RankWnd wnd;
    wnd.setRankMenu(menuOf(menu));
    wnd.fillRankList();
    QCOMPARE(rowsOf(wnd), rows);
    // Filling the list alone hands back no ids.
    QVERIFY(wnd.selectedIds().isEmpty());
}

void TestRankWnd::fillingAgainReplacesRows()
{
    RankWnd wnd;
    wnd.setRankMenu(menuOf(QString::fromUtf8(SampleMenu)));
    wnd.fillRankList();
    const QStringList first = rowsOf(wnd);
    wnd.fillRankList();
    // A second fill must clear the first: six rows again, not twelve.
    QCOMPARE(rowsOf(wnd), first);
    wnd.setRankMenu(menuOf(QStringLiteral("特色|9|新")));
    wnd.fillRankList();
    QCOMPARE(rowsOf(wnd), QStringList{QStringLiteral("特色/新/9")});
}

void TestRankWnd::selectedIds_data()
{
    QTest::addColumn<QString>("menu");
    // Numbers index the rows shown, not the menu entries, so they must stay below the number of
    // entries that pass the group filter.
    QTest::addColumn<QVector<int>>("selected"); // rows, in the order the user picks them
    QTest::addColumn<QStringList>("ids");       // in list order
    const QString sample = QString::fromUtf8(SampleMenu);
    QTest::newRow("two rows") << sample << QVector<int>{0, 3} << QStringList{"19723756", "5059644681"};
    // Picked as 5, 2, 0 but returned as the ids of rows 0, 2, 5: the order of picking does not
    // matter.
    QTest::newRow("picked bottom up, listed in order")
        << sample << QVector<int>{5, 2, 0} << QStringList{"19723756", "2250011882", "3778678"};
    QTest::newRow("every row") << sample << QVector<int>{0, 1, 2, 3, 4, 5}
                               << QStringList{"19723756", "3779629", "2250011882", "5059644681", "71384707",
                                              "3778678"};
    QTest::newRow("nothing selected") << sample << QVector<int>{} << QStringList();
    // Runs of white space inside an id shrink to one space as well, so "a \t  b" comes back as "a
    // b".
    QTest::newRow("white space trimmed and collapsed")
        << QStringLiteral("官方|  19723756 |甲;特色|a \t  b|乙") << QVector<int>{0, 1}
        << QStringList{"19723756", "a b"};
    // " 5" equals "5" only after trimming, so duplicates have to be dropped after the clean-up,
    // not before.
    QTest::newRow("the same id twice") << QStringLiteral("官方|5|甲;特色| 5|乙") << QVector<int>{0, 1}
                                       << QStringList{"5"};
    // An id of spaces only becomes empty when trimmed and is then dropped, although its row is
    // selected.
    QTest::newRow("a row without id names nothing") << QStringLiteral("官方|  |甲;特色|6|乙") << QVector<int>{0, 1}
                                                    << QStringList{"6"};
    QTest::newRow("empty list") << QStringLiteral("全球|1|甲") << QVector<int>{} << QStringList();
}

void TestRankWnd::selectedIds()
{
    QFETCH(QString, menu);
    QFETCH(QVector<int>, selected);
    QFETCH(QStringList, ids);
    RankWnd wnd;
    wnd.setRankMenu(menuOf(menu));
    wnd.fillRankList();
    wnd.setWindowModality(Qt::ApplicationModal);
    bool unanswered = false;
    // The answer has to be arranged before exec(), which blocks in its own event loop until the
    // dialog closes; the lambda runs inside that loop.
    answerModal(
        [&wnd, selected](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(&wnd));
            QTreeWidget *list = listOf(wnd);
            // setSelected() adds to the selection instead of replacing it, so the loop builds up
            // several selected rows.
            for (int row : selected)
                list->topLevelItem(row)->setSelected(true);
            wnd.findChild<QPushButton *>(QStringLiteral("btAddRankTask"))->click();
        },
        &unanswered);
    QCOMPARE(wnd.exec(), int(QDialog::Accepted));
    QVERIFY(!unanswered);
    // The list is compared with its order, the set below without it; both must name the same ids.
    QCOMPARE(wnd.selectedIdList(), ids);
    QCOMPARE(wnd.selectedIds(), QSet<QString>(ids.cbegin(), ids.cend()));
}

void TestRankWnd::closedWithoutAccepting_data()
{
    QTest::addColumn<bool>("escape"); // else the window's close button
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

void TestRankWnd::closedWithoutAccepting()
{
    QFETCH(bool, escape);
    RankWnd wnd;
    wnd.setRankMenu(menuOf(QString::fromUtf8(SampleMenu)));
    wnd.fillRankList();
    wnd.setWindowModality(Qt::ApplicationModal);
    bool unanswered = false;
    answerModal(
        [&wnd, escape](QWidget *) {
            // A row is selected first, so the empty results below come from the dialog not being
            // accepted and not from an empty selection.
            listOf(wnd)->topLevelItem(1)->setSelected(true);
            if (escape)
                QTest::keyClick(&wnd, Qt::Key_Escape);
            else
                wnd.close();
        },
        &unanswered);
    // Escape and close() must both end exec() as Rejected.
    QCOMPARE(wnd.exec(), int(QDialog::Rejected));
    QVERIFY(!unanswered);
    QVERIFY(wnd.selectedIds().isEmpty());
    QVERIFY(wnd.selectedIdList().isEmpty());
}

void TestRankWnd::screenshot()
{
    RankWnd wnd;
    wnd.setRankMenu(menuOf(QString::fromUtf8(SampleMenu)));
    wnd.fillRankList();
    listOf(wnd)->topLevelItem(2)->setSelected(true);
    wnd.show();
    // show() returns before the window is on the screen, so the picture waits up to 60 seconds for
    // it to be exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&wnd, 60000));
    QVERIFY(saveScreenshot(&wnd, QStringLiteral("rankwnd")));
}

// The Q_OBJECT class is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestRankWnd)
#include "tst_rankwnd.moc"
