/*
 * Checks how a menu of ranked lists is read out of a script embedded in a web page. The path under
 * test finds the script by its marker, cuts out the object literal after "return", turns it into
 * JSON by quoting bare keys and then bare values, and fills a RankMenu with groups and items keyed
 * by sourceid. The two quoting steps are tested alone, then the whole parser on handmade pages, on
 * random pages compared with a slow reference filling, and on one very large page. A parser result
 * of 0 means the literal was cut out, even if nothing could be read from it, and -1 means it was
 * not.
 */
#include "rankmenu.h"
#include "siteresponses.h"
#include "testrandom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cstdint>

namespace {

// A rank list page whose data script returns the given object literal.
QString pageWith(const QString &literal)
{
    // The first script and the div hold braces outside the data script, so a search for the last
    // brace that strays beyond that script picks the wrong one. Inside it, the last brace is the
    // one closing the function, right after the literal.
    return QStringLiteral("<html><head><script>var x={};</script>"
                          "<script>window.__NUXT__=(function(a,b,c){return %1}(1,\"x\",null));</script>"
                          "</head><body><div>}</div></body></html>")
        .arg(literal);
}

QStringList itemsOf(const RankMenu &menu)
{
    QStringList items;
    // Each item becomes group|sourceid|name in menu order, so one list comparison checks contents
    // and positions together.
    for (const RankMenuItem &item : menu.items)
        items << item.group + QLatin1Char('|') + item.sourceid + QLatin1Char('|') + item.name;
    return items;
}

QStringList groupsOf(const RankMenu &menu)
{
    QStringList groups = menu.groups.values();
    // A set has no fixed order, so the names are sorted to make the comparison repeatable.
    groups.sort();
    return groups;
}

// The menu filled as it first was: each item looked up by a walk over the
// menu, the whole menu simplified after each group. Quadratic, kept as the
// reference the linear filling must equal.
void referenceFill(RankMenu &menu, const QString &literal)
{
    // Blanks and line breaks go first, then keys and values are quoted. Quoting turns a bare 17
    // into "17", which matters because toString() below gives an empty string for a JSON number.
    const QString body = quoteObjectValues(quoteObjectKeys(literal.simplified()));
    const QJsonObject root = QJsonDocument::fromJson(body.toUtf8()).object();
    for (const QJsonValue &entry : root.value(QLatin1String("data")).toArray()) {
        for (const QJsonValue &groupValue : entry.toObject().value(QLatin1String("bangMenu")).toArray()) {
            const QJsonObject group = groupValue.toObject();
            const QString groupName = group.value(QLatin1String("name")).toString();
            // The group is recorded even when its name is empty or its list is absent, and before
            // its name is simplified.
            menu.groups.insert(groupName);
            for (const QJsonValue &element : group.value(QLatin1String("list")).toArray()) {
                const QJsonObject object = element.toObject();
                RankMenuItem item;
                item.sourceid = object.value(QLatin1String("sourceid")).toString();
                item.name = object.value(QLatin1String("name")).toString();
                // Simplifying has to come before the test for "g", or an id written as " g " would
                // not become 93.
                item.simplify();
                if (item.sourceid == QLatin1String("g"))
                    item.sourceid = QStringLiteral("93");
                // An item of an unnamed group keeps an empty group.
                if (!groupName.isEmpty())
                    item.group = groupName;
                menu.addOrReplace(item);
            }
            // This also cleans what the menu held before the call, but only once a first group has
            // been filled. A literal without groups therefore leaves a given menu as it was,
            // blanks included, and the parser must do the same.
            menu.simplify();
        }
    }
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
    void sameAsGroupByGroupReference();
    void manyGroups();
};

// The rows fix the exact text produced, including results that are not valid JSON, so a rewrite of
// the scan must keep its behaviour on odd input too.
void TestRankMenuPage::quoteKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nested") << "{a:1,b:{c:x}}" << R"({"a":1,"b":{"c":x}})";
    QTest::newRow("colon in quoted value") << R"({u:"p:q",v:2})" << R"({"u":"p:q","v":2})";
    QTest::newRow("blanks around colon") << "{ a : 1 }" << R"({ "a" : 1 })";
    QTest::newRow("after bracket") << "[{k:1},{k:2}]" << R"([{"k":1},{"k":2}])";
    // The key is taken from the delimiter up to the colon without looking for quotes already
    // there, so the step must run only once on a text.
    QTest::newRow("already quoted gets a second pair") << R"({"a":1})" << R"({""a"":1})";
    QTest::newRow("empty key") << "{:1}" << R"({"":1})";
    // A colon with nothing before it ends the whole scan, so b stays bare although a comma
    // precedes it.
    QTest::newRow("colon at the start stops") << ":a,b:1" << ":a,b:1";
    QTest::newRow("no delimiter before the key stops") << "a:1,b:2" << "a:1,b:2";
    // A quoted value is skipped only if its closing quote exists. Here it does not, so the scan
    // goes on inside the value and still quotes b.
    QTest::newRow("unmatched quote value") << R"({a:"x,b:1})" << R"({"a":"x,"b":1})";
    // The first colon gives {"t":12:30}. The second finds no delimiter nearer than the opening
    // brace, so its pair goes around "t":12 as a whole.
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

// The inputs have quoted keys, as the key step leaves them.
void TestRankMenuPage::quoteValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nested") << R"({"a":1,"b":{"c":x}})" << R"({"a":"1","b":{"c":"x"}})";
    QTest::newRow("colon in quoted value") << R"({"u":"p:q","v":2})" << R"({"u":"p:q","v":"2"})";
    // null and the booleans become plain text, so later code sees the string "null" and not a JSON
    // null.
    QTest::newRow("null and bools") << R"({"a":null,"b":true})" << R"({"a":"null","b":"true"})";
    QTest::newRow("array left alone") << R"({"a":[1,2]})" << R"({"a":[1,2]})";
    QTest::newRow("blank before value") << R"({"a": 1})" << R"({"a": "1"})";
    QTest::newRow("empty value") << R"({"a":,"b":2})" << R"({"a":"","b":"2"})";
    // A bare value is quoted only when something ends it; running into the end of the text leaves
    // it alone.
    QTest::newRow("value to the end stays") << R"("a":1)" << R"("a":1)";
    QTest::newRow("colon at the end") << R"({"a":)" << R"({"a":)";
    QTest::newRow("unmatched quote stays") << R"({"a":"x})" << R"({"a":"x})";
    // The first colon wraps 12:30 as a whole. The colon now inside that string then wraps 30 and
    // the quote after it, giving "12:"30"".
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

    // Covers a bare id, the id g that must turn into 93, and names with outer and doubled blanks,
    // next to keys the menu does not use.
    const QString menu = QStringLiteral(
        "{layout:\"default\",data:[{bangMenu:[{name:\"官方榜\",list:[{sourceid:17,name:\"飙升榜\"},"
        "{sourceid:g,name:\"新歌榜\"}]},{name:\" 特色  榜 \",list:[{sourceid:\"16\",name:\" 热歌 榜 \"}]}]}],"
        "fetch:{},state:{count:0,user:null}}");

    QTest::newRow("menu") << pageWith(menu) << 0
                          << QStringList{"官方榜|17|飙升榜", "官方榜|93|新歌榜", "特色 榜|16|热歌 榜"}
                          << QStringList{"官方榜", "特色 榜"};

    QString multiline = menu;
    // No name contains a comma, so the breaks fall only between members and the expected menu
    // stays the same.
    multiline.replace(QLatin1Char(','), QStringLiteral(",\r\n\t"));
    QTest::newRow("line breaks and tabs") << pageWith(multiline) << 0
                                          << QStringList{"官方榜|17|飙升榜", "官方榜|93|新歌榜", "特色 榜|16|热歌 榜"}
                                          << QStringList{"官方榜", "特色 榜"};

    // Item 5 of group B takes over place 0 from group A, while group A remains in the set. The
    // padding only lengthens the literal, since very short data is refused.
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
    // The literal is long enough to be cut out but is not JSON, so the result is 0 with an empty
    // menu.
    QTest::newRow("data not parseable")
        << pageWith("{data:[{bangMenu:[{name:A,list:[{sourceid:1,name:a}]}]}]],,,,{{{{") << 0
        << QStringList{} << QStringList{};
    // A bangMenu outside data must be ignored.
    QTest::newRow("no data key")
        << pageWith("{layout:default,fetch:{},state:{bangMenu:[{name:A,list:[{sourceid:1}]}]}}") << 0
        << QStringList{} << QStringList{};

    QTest::newRow("no marker") << QStringLiteral("<script>var a={return xxxxxxxxxx}</script>") << -1
                               << QStringList{} << QStringList{};
    QTest::newRow("marker is case-sensitive") << pageWith(menu).replace("window", "Window") << -1
                                              << QStringList{} << QStringList{};
    // The only end tag stands before the marker, so it must not be taken for the end of the data
    // script.
    QTest::newRow("no end of script")
        << QStringLiteral("</script><script>window.__NUXT__=(function(){return %1}())").arg(menu) << -1
        << QStringList{} << QStringList{};
    QTest::newRow("no return")
        << QStringLiteral("<script>window.__NUXT__=(function(){ %1 }())</script>").arg(menu) << -1
        << QStringList{} << QStringList{};
    // 80 characters are more than the least length, so only the missing brace can cause the -1.
    QTest::newRow("no brace")
        << QStringLiteral("<script>window.__NUXT__=return %1</script>").arg(QString(80, QLatin1Char('x')))
        << -1 << QStringList{} << QStringList{};

    // "return" and the last brace 63 and 64 characters apart.
    const QString shortScript = QStringLiteral("<script>window.__NUXT__=(function(){return %1}())</script>");
    // "return" and the blank take 7 characters, so 56 more put the brace 63 after the start of
    // "return", and 57 put it at 64, the least accepted.
    QTest::newRow("data too short") << shortScript.arg(QString(57 - 1, QLatin1Char('x'))) << -1
                                    << QStringList{} << QStringList{};
    QTest::newRow("data just long enough") << shortScript.arg(QString(57, QLatin1Char('x'))) << 0
                                           << QStringList{} << QStringList{};
    // The first page's literal has 9 characters, which puts the brace 16 after "return" and is
    // refused. The parser must not go on to the second, valid script.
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
    // The item with id 1 is replaced as a whole: its group becomes empty too, and it stays at
    // position 0.
    menu.addOrReplace({QString(), QStringLiteral("1"), QStringLiteral("uno")});
    QCOMPARE(itemsOf(menu), (QStringList{"|1|uno", "A|2|two"}));
    QCOMPARE(menu.findItem(QStringLiteral("2")), 1);
    QCOMPARE(menu.findItem(QStringLiteral("3")), -1);
}

void TestRankMenuPage::sameAsGroupByGroupReference()
{
    // Random menus whose ids and names need simplifying, repeat within and
    // across groups, stand for 93 ("g") or are missing, added to an empty
    // menu or to one whose own ids and names are not simple yet.
    const QStringList names = {"\"A\"", "\" B \"", "\"A  \"", "\"官方榜\"", "\"\"", "\"C\u3000\""};
    const QStringList ids = {"17", "\"17\"", "\" 17 \"", "g", "\" g \"", "5", "\"5 \"", "6", "\" 9\"", "93"};
    Random random(17);
    // These tallies guard against a test that passes because its random pages hold next to
    // nothing.
    int filled = 0;
    int replaced = 0;
    for (int round = 0; round < 400; ++round) {
        QStringList entries;
        for (int d = 0, count = 1 + random.below(3); d < count; ++d) {
            QStringList groups;
            for (int g = 0, count = random.below(5); g < count; ++g) {
                QString group = QStringLiteral("{name:%1").arg(names.at(random.below(names.size())));
                // A draw of 0 leaves out the list, so the group adds its name but no items.
                if (random.below(6)) {
                    QStringList items;
                    for (int i = 0, count = random.below(5); i < count; ++i) {
                        // A bare null id is quoted to the text "null" and then counts as an id
                        // like the others, so two of them replace each other.
                        items << QStringLiteral("{sourceid:%1,name:%2}")
                                         .arg(random.below(8) ? ids.at(random.below(ids.size())) : QStringLiteral("null"),
                                              names.at(random.below(names.size())));
                    }
                    group += QStringLiteral(",list:[%1]").arg(items.join(QLatin1Char(',')));
                }
                groups << group + QLatin1Char('}');
            }
            entries << QStringLiteral("{bangMenu:[%1]}").arg(groups.join(QLatin1Char(',')));
        }
        // Without the dots the smallest literal, {data:[{bangMenu:[]}],padding:""}, has 33
        // characters, fewer than the 57 the parser needs, and the result would be -1.
        const QString literal = QStringLiteral("{data:[%1],padding:\"%2\"}")
                                        .arg(entries.join(QLatin1Char(',')), QString(64, QLatin1Char('.')));

        RankMenu start;
        if (random.below(2)) {
            start.groups = {QStringLiteral(" X  y ")};
            // Once trimmed, the first and third ids are both 5, so the two fillings must also
            // agree on which of them a new item 5 replaces.
            start.items = {{QStringLiteral(" X  y "), QStringLiteral(" 5"), QStringLiteral("pre  a")},
                           {QString(), QStringLiteral("6"), QStringLiteral("pre b")},
                           {QString(), QStringLiteral("5 "), QStringLiteral("pre c")}};
        }
        // Each filling starts from its own copy, so neither sees the other's changes.
        RankMenu expected = start;
        referenceFill(expected, literal);
        RankMenu menu = start;
        QCOMPARE(parseRankMenuPage(menu, pageWith(literal)), 0);
        QCOMPARE(itemsOf(menu), itemsOf(expected));
        QCOMPARE(groupsOf(menu), groupsOf(expected));
        const int added = itemsOf(expected).size() - start.items.size();
        filled += added > 0;
        // Every generated item contains "sourceid" once, so fewer items added than that count
        // means some were replaced. With ids 17, "17", g and 93 an empty menu gains 2 items from
        // 4.
        replaced += added > 0 && added < literal.count(QLatin1String("sourceid"));
    }
    QVERIFY(filled > 250);
    QVERIFY(replaced > 100);
}

void TestRankMenuPage::manyGroups()
{
    // Simplifying the whole menu after each group, and looking each id up
    // along the menu, cost the square of the groups: over a billion item
    // simplifications and comparisons for this page, minutes. Now one pass.
    const int groups = 40000;
    QStringList menuGroups;
    // arg() fills every %1 with the same number, so group 5 has the items r5, named "list  5", and
    // g, named g5.
    for (int g = 0; g < groups; ++g)
        menuGroups << QStringLiteral("{name:\" group %1 \",list:[{sourceid:r%1,name:\"list  %1\"},{sourceid:g,name:g%1}]}").arg(g);
    const QString literal = QStringLiteral("{data:[{bangMenu:[%1]}]}").arg(menuGroups.join(QLatin1Char(',')));

    RankMenu menu;
    QCOMPARE(parseRankMenuPage(menu, pageWith(literal)), 0);
    // Every group's own list, and 93 once, in the place the first group
    // gave it, named and grouped by the last.
    QCOMPARE(menu.groups.size(), groups);
    // Each group adds its own r item, and the shared 93 is added only once, which makes 40001.
    QCOMPARE(menu.items.size(), groups + 1);
    QCOMPARE(menu.findItem(QStringLiteral("93")), 1);
    const QString last = QString::number(groups - 1);
    QCOMPARE(menu.items.at(1).group, QStringLiteral("group ") + last);
    QCOMPARE(menu.items.at(1).name, QStringLiteral("g") + last);
    for (int g = 0; g < groups; ++g) {
        // Group 0 puts r0 at 0 and 93 at 1. Each later group adds only its r item, so r1 is at 2
        // and r39999 at 40000.
        const RankMenuItem &item = menu.items.at(g == 0 ? 0 : g + 1);
        const QString number = QString::number(g);
        QCOMPARE(item.sourceid, QStringLiteral("r") + number);
        QCOMPARE(item.name, QStringLiteral("list ") + number);
        QCOMPARE(item.group, QStringLiteral("group ") + number);
        QVERIFY(menu.groups.contains(item.group));
    }
}

// No application object is created, as these tests only work on strings in memory and need no
// event loop.
QTEST_APPLESS_MAIN(TestRankMenuPage)
#include "tst_rankmenupage.moc"
