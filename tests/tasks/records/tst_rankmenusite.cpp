// The rank menu reader against the rank-list page the fixture site serves,
// fetched the way a browser would ask for it.
#include "fixturesite.h"
#include "rankmenu.h"
#include "siteresponses.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

class TestRankMenuSite : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the tests, and a failure here keeps them from running, so they
    // can rely on a started site.
    void initTestCase()
    {
        QVERIFY2(m_site.start(), qPrintable(m_site.errorString()));
    }

    void readsTheMenuOfTheRankListPage()
    {
        const QString html = fetch(m_site.httpUrl(QStringLiteral("/rankList")));
        // Tells a failed fetch, which gives an empty string, from a failure of the parser.
        QVERIFY(html.contains(QLatin1String("window.__NUXT__")));

        RankMenu menu;
        QCOMPARE(parseRankMenuPage(menu, html), 0);

        QStringList ids;
        for (const RankMenuItem &item : menu.items)
            ids << item.sourceid;
        // "g" stands for 93 and replaces the first item in its place.
        QCOMPARE(ids, QStringList({"93", "17", "16", "158", "145", "187", "104", "182"}));
        QCOMPARE(menu.groups, QSet<QString>({"官方", "特色", "全球"}));

        // The comparison of ids above returns on failure, so 93 and 182 are known to exist and
        // findItem() cannot give -1 here.
        const RankMenuItem &replaced = menu.items.at(menu.findItem("93"));
        QCOMPARE(replaced.group, QStringLiteral("特色"));
        QCOMPARE(replaced.name, QStringLiteral("飙升榜(旧)"));
        const RankMenuItem &last = menu.items.at(menu.findItem("182"));
        QCOMPARE(last.group, QStringLiteral("全球"));
        QCOMPARE(last.name, QStringLiteral("日韩榜"));
    }

    void otherPagesCarryNoMenu_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("single rank list") << "/rankList/93";
        QTest::newRow("album") << "/album_detail/45";
        QTest::newRow("singer") << "/singer_detail/7";
    }

    void otherPagesCarryNoMenu()
    {
        QFETCH(QString, path);
        const QString html = fetch(m_site.httpUrl(path));
        // Without this check a page that failed to load could pass as one without a menu.
        QVERIFY(!html.isEmpty());
        RankMenu menu;
        QCOMPARE(parseRankMenuPage(menu, html), -1);
        QVERIFY(menu.items.isEmpty());
    }

private:
    // Waits in a local event loop until the reply finishes or 15 seconds pass. An error or a
    // timeout gives an empty string.
    QString fetch(const QString &url)
    {
        // The braces matter: with round ones this line would declare a function.
        QNetworkRequest request{QUrl(url)};
        QNetworkReply *reply = m_net.get(request);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        // isFinished() is needed as well, because a reply still running at the timeout reports
        // NoError.
        const QString body = reply->isFinished() && reply->error() == QNetworkReply::NoError
            ? QString::fromUtf8(reply->readAll()) : QString();
        reply->deleteLater();
        return body;
    }

    // Members are destroyed in reverse order, so the network manager goes before the site it talks
    // to.
    FixtureSite m_site;
    QNetworkAccessManager m_net;
};

// Networking and the event loop need an application object, which this macro creates without a
// GUI.
QTEST_GUILESS_MAIN(TestRankMenuSite)
#include "tst_rankmenusite.moc"
