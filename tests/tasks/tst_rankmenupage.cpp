/*
 * Checks how a rank list page becomes a RankMenu: parseRankMenuPage() finds the data script by its
 * window.__NUXT__ marker and fills the menu from the object literal after "return". JSON needs
 * quotes that such a literal lacks, so the two functions that add them, one for keys and one for
 * values behind keys already quoted, are tested on short texts of their own. Results are compared
 * as flat lists: items in menu order, groups sorted. A result of -1 means that no usable data was
 * found in the page, while 0 can still go with an empty menu.
 */
#include "rankmenu.h"
#include "siteresponses.h"

#include <QtTest>

namespace {

// A rank list page whose data script returns the given object literal.
QString pageWith(const QString &literal)
{
    // The braces in the first script and the "}" in the body lie outside the data script and must
    // not be taken for its start or end.
    return QStringLiteral("<html><head><script>var x={};</script>"
                          "<script>window.__NUXT__=(function(a,b,c){return %1}(1,\"x\",null));</script>"
                          "</head><body><div>}</div></body></html>")
        .arg(literal);
}

QStringList itemsOf(const RankMenu &menu)
{
    QStringList items;
    for (const RankMenuItem &item : menu.items)
        items << item.group + QLatin1Char('|') + item.sourceid + QLatin1Char('|') + item.name;
    return items;
}

QStringList groupsOf(const RankMenu &menu)
{
    QStringList groups = menu.groups.values();
    groups.sort();
    return groups;
}

} // namespace

class TestRankMenuPage : public QObject
{
    Q_OBJECT

private slots:
    void quoteKeys_data();
    void quoteKeys();
    void quoteValues_data();
    void quoteValues();
    void parsePage_data();
    void parsePage();
    void menuItemReplaced();
};

void TestRankMenuPage::quoteKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nested") << "{a:1,b:{c:x}}" << R"({"a":1,"b":{"c":x}})";
    QTest::newRow("colon in quoted value") << R"({u:"p:q",v:2})" << R"({"u":"p:q","v":2})";
    QTest::newRow("blanks around colon") << "{ a : 1 }" << R"({ "a" : 1 })";
    QTest::newRow("after bracket") << "[{k:1},{k:2}]" << R"([{"k":1},{"k":2}])";
    // Not repeatable: a second pass over quoted text doubles the quotes, so it may run just once
    // on a text.
    QTest::newRow("already quoted gets a second pair") << R"({"a":1})" << R"({""a"":1})";
    QTest::newRow("empty key") << "{:1}" << R"({"":1})";
    // Without a delimiter in front of the first key the work ends there, and b, which has a comma
    // before it, stays bare too.
    QTest::newRow("colon at the start stops") << ":a,b:1" << ":a,b:1";
    QTest::newRow("no delimiter before the key stops") << "a:1,b:2" << "a:1,b:2";
    QTest::newRow("unmatched quote value") << R"({a:"x,b:1})" << R"({"a":"x,"b":1})";
    // The second colon is taken for one after a key. From {"t":12:30} the key is read back to the
    // brace as "t":12 and gets its own pair of quotes.
    QTest::newRow("colon inside bare value") << "{t:12:30}" << R"({""t":12":30})";
    QTest::newRow("multi-byte text") << R"({名:"榜:一",b:2})" << R"({"名":"榜:一","b":2})";
    QTest::newRow("empty") << "" << "";
}

void TestRankMenuPage::quoteKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(quoteObjectKeys(text), expected);
}

void TestRankMenuPage::quoteValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nested") << R"({"a":1,"b":{"c":x}})" << R"({"a":"1","b":{"c":"x"}})";
    QTest::newRow("colon in quoted value") << R"({"u":"p:q","v":2})" << R"({"u":"p:q","v":"2"})";
    QTest::newRow("null and bools") << R"({"a":null,"b":true})" << R"({"a":"null","b":"true"})";
    QTest::newRow("array left alone") << R"({"a":[1,2]})" << R"({"a":[1,2]})";
    QTest::newRow("blank before value") << R"({"a": 1})" << R"({"a": "1"})";
    QTest::newRow("empty value") << R"({"a":,"b":2})" << R"({"a":"","b":"2"})";
    QTest::newRow("value to the end stays") << R"("a":1)" << R"("a":1)";
    QTest::newRow("colon at the end") << R"({"a":)" << R"({"a":)";
    QTest::newRow("unmatched quote stays") << R"({"a":"x})" << R"({"a":"x})";
    // Two steps: 12:30 is quoted up to the brace, then the colon inside it counts again and 30" up
    // to the brace gets a pair, which gives "12:"30"".
    QTest::newRow("colon inside bare value") << R"({"t":12:30})" << R"({"t":"12:"30""})";
    QTest::newRow("value ended by bracket") << R"([{"a":b}])" << R"([{"a":"b"}])";
}

void TestRankMenuPage::quoteValues()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(quoteObjectValues(text), expected);
}

void TestRankMenuPage::parsePage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("groups");

    // Covers the forms a sourceid may take: bare 17, quoted "16", and the bare letter g, which
    // comes out as 93. Blanks around names are trimmed and runs of them reduced to one, so " 特色  榜
    // " becomes "特色 榜".
    const QString menu = QStringLiteral(
        "{layout:\"default\",data:[{bangMenu:[{name:\"官方榜\",list:[{sourceid:17,name:\"飙升榜\"},"
        "{sourceid:g,name:\"新歌榜\"}]},{name:\" 特色  榜 \",list:[{sourceid:\"16\",name:\" 热歌 榜 \"}]}]}],"
        "fetch:{},state:{count:0,user:null}}");

    QTest::newRow("menu") << pageWith(menu) << 0
                          << QStringList{"官方榜|17|飙升榜", "官方榜|93|新歌榜", "特色 榜|16|热歌 榜"}
                          << QStringList{"官方榜", "特色 榜"};

    QString multiline = menu;
    multiline.replace(QLatin1Char(','), QStringLiteral(",\r\n\t"));
    QTest::newRow("line breaks and tabs") << pageWith(multiline) << 0
                                          << QStringList{"官方榜|17|飙升榜", "官方榜|93|新歌榜", "特色 榜|16|热歌 榜"}
                                          << QStringList{"官方榜", "特色 榜"};

    // The id alone decides: B's entry overwrites group and name of A's but keeps index 0. The
    // padding is there to pass the minimum length checked further down.
    QTest::newRow("same id in two groups: later one wins, first place kept")
        << pageWith("{data:[{bangMenu:[{name:A,list:[{sourceid:5,name:a},{sourceid:6,name:six}]},"
                    "{name:B,list:[{sourceid:5,name:b}]}]}],padding:\"............................\"}")
        << 0 << QStringList{"B|5|b", "A|6|six"} << QStringList{"A", "B"};
    QTest::newRow("unnamed group")
        << pageWith("{data:[{bangMenu:[{name:\"\",list:[{sourceid:\" g \",name:x}]}]}],"
                    "padding:\"..........................................\"}")
        << 0 << QStringList{"|93|x"} << QStringList{""};
    QTest::newRow("several data entries")
        << pageWith("{data:[{bangMenu:[{name:A,list:[{sourceid:1,name:a}]}]},"
                    "{bangMenu:[{name:B,list:[{sourceid:2,name:b}]}]}]}")
        << 0 << QStringList{"A|1|a", "B|2|b"} << QStringList{"A", "B"};
    // Text that does not parse as JSON is no failure for the caller: the result is 0 with an empty
    // menu.
    QTest::newRow("data not parseable")
        << pageWith("{data:[{bangMenu:[{name:A,list:[{sourceid:1,name:a}]}]}]],,,,{{{{") << 0
        << QStringList{} << QStringList{};
    QTest::newRow("no data key")
        << pageWith("{layout:default,fetch:{},state:{bangMenu:[{name:A,list:[{sourceid:1}]}]}}") << 0
        << QStringList{} << QStringList{};

    QTest::newRow("no marker") << QStringLiteral("<script>var a={return xxxxxxxxxx}</script>") << -1
                               << QStringList{} << QStringList{};
    QTest::newRow("marker is case-sensitive") << pageWith(menu).replace("window", "Window") << -1
                                              << QStringList{} << QStringList{};
    QTest::newRow("no end of script")
        << QStringLiteral("</script><script>window.__NUXT__=(function(){return %1}())").arg(menu) << -1
        << QStringList{} << QStringList{};
    QTest::newRow("no return")
        << QStringLiteral("<script>window.__NUXT__=(function(){ %1 }())</script>").arg(menu) << -1
        << QStringList{} << QStringList{};
    QTest::newRow("no brace")
        << QStringLiteral("<script>window.__NUXT__=return %1</script>").arg(QString(80, QLatin1Char('x')))
        << -1 << QStringList{} << QStringList{};

    // "return" and the last brace 63 and 64 characters apart.
    const QString shortScript = QStringLiteral("<script>window.__NUXT__=(function(){return %1}())</script>");
    // "return " is 7 characters, so 56 more put the brace 63 after the "r", one below the limit of
    // 64, and 57 reach it.
    QTest::newRow("data too short") << shortScript.arg(QString(57 - 1, QLatin1Char('x'))) << -1
                                    << QStringList{} << QStringList{};
    QTest::newRow("data just long enough") << shortScript.arg(QString(57, QLatin1Char('x'))) << 0
                                           << QStringList{} << QStringList{};
    // The first marker's data is just 16 characters, "return " and {data:[]}, so the page fails;
    // the full menu behind the second marker is not tried.
    QTest::newRow("first marker used")
        << pageWith("{data:[]}") + pageWith(menu) << -1 << QStringList{} << QStringList{};
}

void TestRankMenuPage::parsePage()
{
    QFETCH(QString, html);
    QFETCH(int, result);
    QFETCH(QStringList, items);
    QFETCH(QStringList, groups);

    RankMenu menu;
    QCOMPARE(parseRankMenuPage(menu, html), result);
    QCOMPARE(itemsOf(menu), items);
    QCOMPARE(groupsOf(menu), groups);
}

void TestRankMenuPage::menuItemReplaced()
{
    RankMenu menu;
    menu.addOrReplace({QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("one")});
    menu.addOrReplace({QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("two")});
    menu.addOrReplace({QString(), QStringLiteral("1"), QStringLiteral("uno")});
    // The third call has the id of the first, so it takes over index 0 with its group, here an
    // empty one. findItem() looks by id and gives the index, or -1.
    QCOMPARE(itemsOf(menu), (QStringList{"|1|uno", "A|2|two"}));
    QCOMPARE(menu.findItem(QStringLiteral("2")), 1);
    QCOMPARE(menu.findItem(QStringLiteral("3")), -1);
}

QTEST_APPLESS_MAIN(TestRankMenuPage)
#include "tst_rankmenupage.moc"
