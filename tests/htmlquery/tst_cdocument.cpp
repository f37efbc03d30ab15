/*
 * Tests how a parsed document owns its memory: it must not depend on the caller's buffer, must
 * handle and release very deep trees on a small stack, and must survive a second parse. Qt Test
 * runs each _data slot first and then its test once per row.
 */
#include "cdocument.h"
#include "cnode.h"
#include "cselection.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <string>

class TestCDocument : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsOwnText_data();
    void keepsItsOwnText();
    void deepPageOnSmallStack_data();
    void deepPageOnSmallStack();
    void reparseReleasesTheFormerTree();
};

void TestCDocument::keepsItsOwnText_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QByteArray>("tagName");

    // Names gumbo does not know are read from the page text itself.
    QTest::newRow("unknown element") << QByteArray("<x>") << QByteArray("body > *") << QByteArray("x");
    QTest::newRow("custom element") << QByteArray("<p><my-element id=a>t</my-element>") << QByteArray("#a")
                                    << QByteArray("my-element");
    QTest::newRow("unknown in a table") << QByteArray("<table><tr><td><zz>1</zz>") << QByteArray("td > *")
                                        << QByteArray("zz");
}

void TestCDocument::keepsItsOwnText()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, selector);
    QFETCH(QByteArray, tagName);

    for (const bool fromPointer : {false, true}) {
        CDocument document;
        {
            // The caller's buffer is overwritten and freed right after the parse.
            std::string text(html.constData(), html.size());
            // Sized exactly, with no terminating NUL, so the pointer overload has to go by the
            // length it is given.
            auto buffer = std::make_unique<char[]>(text.size());
            std::memcpy(buffer.get(), text.data(), text.size());
            if (fromPointer)
                document.parseHtml(buffer.get(), text.size());
            else
                document.parseHtml(text);
            // A name still read from the caller's memory would now come out as '#' characters.
            std::memset(buffer.get(), '#', text.size());
            text.assign(text.size(), '#');
        }
        const CSelection found = document.select(selector.toStdString());
        // QCOMPARE returns on failure, so getNode(0) is reached only when there is a node.
        QCOMPARE(found.count(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(found.getNode(0).tagName()), tagName);
    }
}

void TestCDocument::deepPageOnSmallStack_data()
{
    QTest::addColumn<QByteArray>("open");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("textPerLevel");
    QTest::addColumn<QByteArray>("tag");

    // A 256 KiB stack held about 8,000 levels of the recursive release.
    QTest::newRow("unknown elements") << QByteArray("<x>") << 100000 << 0 << QByteArray("x");
    QTest::newRow("spans with text") << QByteArray("<span>t") << 30000 << 1 << QByteArray("span");
}

void TestCDocument::deepPageOnSmallStack()
{
    QFETCH(QByteArray, open);
    QFETCH(int, depth);
    QFETCH(int, textPerLevel);
    QFETCH(QByteArray, tag);

    std::string html;
    html.reserve(open.size() * depth);
    for (int i = 0; i < depth; ++i)
        html.append(open.constData(), open.size());

    // Results are carried out of the thread and compared after wait(), because a failing QCOMPARE
    // inside the lambda would only leave the lambda.
    size_t nested = 0;
    size_t withNested = 0;
    size_t textLength = 0;
    bool done = false;
    // Parse, query and release on a thread with a small stack, so that a
    // walk of one frame per level fails long before the page ends.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        {
            // The inner block destroys the document before done is set, so the release also runs
            // on the small stack.
            CDocument document;
            document.parseHtml(html);
            nested = document.select("body " + tag.toStdString()).count();
            withNested = document.select(":has(:has(*))").count();
            textLength = document.select("html").getNode(0).allText().size();
        }
        done = true;
    }));
    // The stack size takes effect only if set before start().
    worker->setStackSize(256 * 1024);
    worker->start();
    QVERIFY(worker->wait());

    QVERIFY(done);
    QCOMPARE(nested, size_t(depth));
    // html, body and every level but the innermost one or two.
    QVERIFY(withNested >= size_t(depth) - 2 && withNested <= size_t(depth) + 2);
    // 30000 spans with one letter each give 30000; the row without text gives 0.
    QCOMPARE(textLength, size_t(textPerLevel) * depth);
}

void TestCDocument::reparseReleasesTheFormerTree()
{
    CDocument document;
    std::string html;
    for (int i = 0; i < 50000; ++i)
        html += "<b>";
    document.parseHtml(html);
    QCOMPARE(document.select("b").count(), size_t(50000));
    // Parsing again into the same object has to dispose of the 50000 nested levels first built.
    document.parseHtml("<p>a</p><p>b</p>");
    QCOMPARE(document.select("p").count(), size_t(2));
    // allText() ends a paragraph with "\r\n", which belongs to the expected value.
    QCOMPARE(document.select("p").getNode(1).allText(), std::string("b\r\n"));
}

// No application object is needed, as the worker thread is joined with wait() and no event loop
// runs.
QTEST_APPLESS_MAIN(TestCDocument)
#include "tst_cdocument.moc"
