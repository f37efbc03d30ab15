// The runtime's copy of the cookie store: which response a cookie change is
// attributed to, and the cookies a request carries.

#include "cookiemirror.h"

#include <QtTest>

#include <QNetworkCookie>

namespace {

// Replays cookie and window events against a CookieMirror, with no browser or network involved.
// Each row of attribution_data() is a small script of text steps. attribution() runs it on a fresh
// mirror, feeding cookies built here to add() and page writes to noteScriptWrite(), then compares
// what closeWindow() returned for window A. The other two tests call the mirror directly, for
// changes that come too late and for the order of cookies in a request. Mirrors are local to a
// test function, so no row depends on another.
QNetworkCookie cookie(const QByteArray &name, const QByteArray &value, const QString &domain = "127.0.0.1",
                      bool httpOnly = false)
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath("/");
    c.setHttpOnly(httpOnly);
    return c;
}

QStringList texts(const QList<QByteArray> &values)
{
    QStringList list;
    for (const QByteArray &v : values)
        list.append(QString::fromUtf8(v));
    return list;
}

} // namespace

class TestCookieMirror : public QObject
{
    Q_OBJECT

private slots:
    void attribution_data();
    void attribution();
    void windowClosedBeforeChangeDoesNotClaimIt();
    void cookiesForFollowsLineOrder();
};

// Each step: "open A <host>", "close A", "net <name>=<value> [<domain>]",
// "http <name>=<value>" (HttpOnly), "script <name>=<value> <host>" (a page
// script announces and the store reports the write). expected: what closing
// window A reported, in order.
void TestCookieMirror::attribution_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("alone") << QStringList{"open A 127.0.0.1", "net t=1", "close A"} << QStringList{"t=1"};
    // The change comes before the window opens, so closing the window reports nothing.
    QTest::newRow("before it opened")
        << QStringList{"net t=1", "open A 127.0.0.1", "close A"} << QStringList{};
    QTest::newRow("other host") << QStringList{"open A 127.0.0.1", "net t=1 other.test", "close A"}
                                << QStringList{};
    QTest::newRow("domain cookie of the host")
        << QStringList{"open A a.site.test", "net t=1 .site.test", "close A"} << QStringList{"t=1"};
    QTest::newRow("script write")
        << QStringList{"open A 127.0.0.1", "script s=2 127.0.0.1", "net t=1", "close A"} << QStringList{"t=1"};
    QTest::newRow("script write of another page of the host")
        << QStringList{"open A 127.0.0.1", "script s=2 127.0.0.1", "close A"} << QStringList{};
    // The script step both announces and stores s=2, which is the page's own write. The later s=3
    // has the same name but no matching announcement, so only s=3 is reported.
    QTest::newRow("announced value differs: the network's")
        << QStringList{"open A 127.0.0.1", "script s=2 127.0.0.1", "net s=3", "close A"} << QStringList{"s=3"};
    // The second h=1 equals the announced pair in name and value. Only its HttpOnly flag tells it
    // apart, and that is enough for it to be reported.
    QTest::newRow("HttpOnly is never a script's")
        << QStringList{"open A 127.0.0.1", "script h=1 127.0.0.1", "http h=1", "close A"} << QStringList{"h=1"};
    // With A and B both open on the host when t=1 changes, the mirror cannot tell whose it is, so
    // A reports nothing even though it closes last.
    QTest::newRow("another request of the host open: nobody's")
        << QStringList{"open A 127.0.0.1", "open B 127.0.0.1", "net t=1", "close B", "close A"} << QStringList{};
    QTest::newRow("another request closed before the change")
        << QStringList{"open A 127.0.0.1", "open B 127.0.0.1", "close B", "net t=1", "close A"}
        << QStringList{"t=1"};
    QTest::newRow("another request of another host")
        << QStringList{"open A 127.0.0.1", "open B other.test", "net t=1", "close A", "close B"}
        << QStringList{"t=1"};
    QTest::newRow("the other request opened after the change")
        << QStringList{"open A 127.0.0.1", "net t=1", "open B 127.0.0.1", "close A", "close B"}
        << QStringList{"t=1"};
    QTest::newRow("two of its own, in order")
        << QStringList{"open A 127.0.0.1", "net t=1", "net u=2", "close A"} << QStringList{"t=1", "u=2"};
    QTest::newRow("attributes are not invented")
        << QStringList{"open A 127.0.0.1", "http t=1", "close A"} << QStringList{"t=1"};
}

void TestCookieMirror::attribution()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    CookieMirror mirror;
    QHash<QString, quint64> windows;
    QStringList reported;
    for (const QString &step : steps) {
        // The words are the verb, then a window name or a pair, then a host: "net t=1 other.test"
        // gives name t, value 1 and domain other.test. Open and close steps ignore name and value.
        const QStringList w = step.split(' ');
        const QByteArray pair = w.value(1).toUtf8();
        const QByteArray name = pair.left(pair.indexOf('='));
        const QByteArray value = pair.mid(pair.indexOf('=') + 1);
        if (w[0] == "open") {
            windows.insert(w[1], mirror.openWindow(QUrl("http://" + w[2] + "/x")));
        } else if (w[0] == "close") {
            const QStringList values = texts(mirror.closeWindow(windows.value(w[1])));
            // Other windows are closed too, because that changes what A may claim, but their
            // values are dropped.
            if (w[1] == "A")
                reported = values;
        } else if (w[0] == "net") {
            mirror.add(cookie(name, value, w.value(2, "127.0.0.1")));
        } else if (w[0] == "http") {
            mirror.add(cookie(name, value, "127.0.0.1", true));
        } else if (w[0] == "script") {
            mirror.noteScriptWrite(pair + "; path=/", QUrl("http://" + w[2] + "/page"));
            mirror.add(cookie(name, value, w[2]));
        }
    }
    QCOMPARE(reported, expected);
}

void TestCookieMirror::windowClosedBeforeChangeDoesNotClaimIt()
{
    CookieMirror mirror;
    const quint64 a = mirror.openWindow(QUrl("http://127.0.0.1/a"));
    QCOMPARE(texts(mirror.closeWindow(a)), QStringList());
    // No window is open at this point, so neither the closed window a nor the later window b may
    // report the cookie.
    mirror.add(cookie("late", "1"));
    QCOMPARE(texts(mirror.closeWindow(a)), QStringList()); // closing twice reports nothing more
    const quint64 b = mirror.openWindow(QUrl("http://127.0.0.1/b"));
    QCOMPARE(texts(mirror.closeWindow(b)), QStringList());
}

void TestCookieMirror::cookiesForFollowsLineOrder()
{
    CookieMirror mirror;
    QNetworkCookie deep = cookie("deep", "1");
    deep.setPath("/a/b");
    mirror.add(cookie("first", "1"));
    mirror.add(deep);
    mirror.add(cookie("second", "2"));
    mirror.add(cookie("elsewhere", "3", "other.test"));
    const QList<QNetworkCookie> list = mirror.cookiesFor(QUrl("http://127.0.0.1/a/b/c"));
    QStringList names;
    for (const QNetworkCookie &c : list)
        names.append(QString::fromUtf8(c.name()));
    // The cookie with the longer path /a/b comes first although it was added second. The two on
    // "/" keep the order they were added in, and the one of other.test is left out.
    QCOMPARE(names, (QStringList{"deep", "first", "second"}));
    QCOMPARE(mirror.cookieLine(QUrl("http://127.0.0.1/a/b/c")), QByteArray("deep=1; first=1; second=2"));
}

QTEST_GUILESS_MAIN(TestCookieMirror)
#include "tst_cookiemirror.moc"
