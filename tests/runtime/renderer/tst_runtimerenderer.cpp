// The script bridge over a real Qt WebEngine and the real renderer
// sub-process (runtime_test_renderer): contexts per document, functions set
// by the render process handler, values both ways, exceptions, frames,
// focus, process messages, and the sub-process's end. Pages come from a
// small HTTP server on 127.0.0.1.

#include "coretestapp.h"

#include "cef_app.h"

#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWindow>

#include <csignal>
#include <mutex>

namespace {

QString q(const CefString &s)
{
    return QString::fromStdString(s.utf8());
}

// Keeps the Qt event loop running between checks. That is what lets the pump's timer fire and
// callbacks arrive; a plain sleep would wait in vain. Gives false when the time is up.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

// Keeps bool, int and double as distinct QVariant types, so a test can check which one came over.
// Lists and dictionaries are converted recursively.
QVariant toVariant(CefRefPtr<CefValue> v)
{
    if (!v)
        return QVariant();
    switch (v->GetType()) {
    case VTYPE_BOOL: return v->GetBool();
    case VTYPE_INT: return v->GetInt();
    case VTYPE_DOUBLE: return v->GetDouble();
    case VTYPE_STRING: return q(v->GetString());
    case VTYPE_DICTIONARY: {
        QVariantMap map;
        CefDictionaryValue::KeyList keys;
        v->GetDictionary()->GetKeys(keys);
        for (const auto &k : keys)
            map.insert(q(k), toVariant(v->GetDictionary()->GetValue(k)));
        return map;
    }
    case VTYPE_LIST: {
        QVariantList list;
        for (std::size_t i = 0; i < v->GetList()->GetSize(); ++i)
            list << toVariant(v->GetList()->GetValue(i));
        return list;
    }
    // Null values and the types not listed above give an invalid QVariant.
    default: return QVariant();
    }
}

// Pages by path, served over plain HTTP/1.0.
class PageServer : public QTcpServer
{
public:
    // Keyed by path without the query. It is filled before the server starts to listen; other
    // paths are answered with 404.
    QHash<QString, QByteArray> pages;

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Peeking leaves the bytes in the socket, so a request that arrives in pieces is
            // looked at from its start each time, until the blank line that ends the headers is
            // there. Headers longer than 8192 bytes would not be recognised as complete.
            const QByteArray request = socket->peek(8192);
            if (!request.contains("\r\n\r\n"))
                return;
            // Takes the second word of the request line and cuts the query: "GET /a.html?x=1
            // HTTP/1.1" gives "/a.html".
            const QString path = QString::fromLatin1(request.split(' ').value(1)).section('?', 0, 0);
            const bool known = pages.contains(path);
            const QByteArray body = known ? pages.value(path) : QByteArray("missing");
            // no-store makes each load come back to this server instead of the cache, so loading
            // the same page twice really gives two documents.
            socket->write((known ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                          + QByteArray("Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n")
                          + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the written data has been sent. Each connection serves one request.
            socket->disconnectFromHost();
        });
        // Frees the socket once it is disconnected; until then the server owns it as its parent.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// A process message from the renderer as the test saw it. The args are positional, as the
// renderer's send() set them.
struct Message
{
    QString name;
    QVariantList args;
    // The frame the message was delivered for, or 0 without one. It is separate from the id that
    // the context messages carry in their first argument.
    qint64 frameId = 0;
    // Needs both the UI thread and the renderer as the source.
    bool onUi = false;
    bool inPump = false;
};

// Keeps the messages for the tests to poll, along with the few life span and load facts they wait
// on.
class RendererTestClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler
{
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { m_closed = true; }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override
    {
        // Child frames end their loads too; counting just the main frame lets load() wait for the
        // whole page.
        if (frame && frame->IsMain())
            ++m_loadEnds;
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        // The message is taken apart before the lock, so the mutex is held for the append alone.
        Message m;
        m.name = q(message->GetName());
        auto args = message->GetArgumentList();
        for (std::size_t i = 0; i < args->GetSize(); ++i)
            m.args << toVariant(args->GetValue(i));
        m.frameId = frame ? frame->GetIdentifier() : 0;
        m.onUi = CefCurrentlyOn(TID_UI) && source == PID_RENDERER;
        m.inPump = CorePump::insidePump();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages << m;
        return true;
    }

    // An empty name returns all messages in order of arrival. The result is a copy, so it does not
    // grow while a test walks it.
    QList<Message> messages(const QString &name = QString()) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<Message> list;
        for (const auto &m : m_messages) {
            if (name.isEmpty() || m.name == name)
                list << m;
        }
        return list;
    }
    // The value of the first "Report" with this id; invalid while none came.
    bool report(int id, QVariant *value) const
    {
        // The first match wins, so an id must not be used twice between two calls of clear(): the
        // second run would get the first one's value. The output stays untouched when nothing
        // matches.
        for (const auto &m : messages("Report")) {
            if (m.args.value(0).toInt() == id) {
                *value = m.args.value(1);
                return true;
            }
        }
        return false;
    }
    // Empties the messages but not m_loadEnds, which is why load() compares against a remembered
    // count.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

    CefRefPtr<CefBrowser> m_browser;
    bool m_closed = false;
    int m_loadEnds = 0;

private:
    mutable std::mutex m_mutex;
    QList<Message> m_messages;

    IMPLEMENT_REFCOUNTING(RendererTestClient);
};

} // namespace

class TestRuntimeRenderer : public QObject
{
    Q_OBJECT

private:
    PageServer server;
    QTemporaryDir cacheDir;
    // Declared before app, which holds a plain pointer to it: members are destroyed in reverse
    // order, so the pump outlives its user.
    CorePump pump;
    CefRefPtr<CoreTestApp> app;
    CefRefPtr<RendererTestClient> client;
    // Remembered from the first context message, for the tests and the cleanup that look the
    // process up under /proc.
    qint64 rendererPid = 0;

    QString url(const QString &path) const
    {
        // The port is known just after listen(), so addresses have to be built at run time.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    CefRefPtr<CefBrowser> browser() const { return client->m_browser; }
    // Loads path in the main frame and waits for contexts of count documents.
    bool load(const QString &path, int contexts = 1)
    {
        // Cleared before the load starts, or contexts of the previous page would count towards the
        // new one.
        client->clear();
        const int ends = client->m_loadEnds;
        browser()->GetMainFrame()->LoadURL(url(path).toStdString());
        // Both conditions are needed because they come by different ways: the load end from the
        // browser side, the contexts as messages from the renderer. A page with three child frames
        // needs a count of 4, the main document included.
        return waitFor([&] {
            return client->m_loadEnds > ends && client->messages("ContextCreated").size() >= contexts;
        });
    }
    // Runs code in the main frame; it reports with rtReport(id, …).
    QVariant run(int id, const QString &code)
    {
        // The code becomes the body of a function, so it can declare variables and use return.
        // run(1, "return 1;") executes rtReport(1, (function () { return 1; })()); and code
        // without a return reports undefined, which arrives as an invalid QVariant.
        browser()->GetMainFrame()->ExecuteJavaScript(
            QStringLiteral("rtReport(%1, (function () { %2 })());").arg(id).arg(code).toStdString(), "", 0);
        QVariant value;
        // Code that throws never reaches rtReport, so it ends here after ten seconds. The text
        // then makes the comparison in the test fail with a readable value.
        if (!waitFor([&] { return client->report(id, &value); }, 10000))
            return QStringLiteral("<no report>");
        return value;
    }

private slots:
    // Qt Test calls the slots in the order they are declared. Some tests use the page that an
    // earlier one left loaded, so moving a slot can change the document it runs in.
    void initTestCase();
    void cleanupTestCase();
    void functionsExistBeforePageScripts();
    void valuesReachTheRenderer_data();
    void valuesReachTheRenderer();
    void valuesComeBack_data();
    void valuesComeBack();
    void reportedValuesConvert_data();
    void reportedValuesConvert();
    void exceptionsAreThrownInThePage_data();
    void exceptionsAreThrownInThePage();
    void messagesArriveOnTheUiThreadInsideThePump();
    void messagesReachTheRenderer();
    void newDocumentGetsNewContext();
    void framesInDocumentOrder();
    void removedFramesGoAtLoadEnd();
    void focusChanges();
    void channelIsPrivate();
};

void TestRuntimeRenderer::initTestCase()
{
    // The script in the head runs while the page is still being parsed, so early shows whether the
    // functions were there before any page code. The inputs, the textarea and the link are for
    // focusChanges().
    server.pages["/a.html"] =
        "<!doctype html><html><head><script>var early = typeof rtReport;</script></head><body>"
        "<input id=i1><input id=i2><textarea id=t></textarea><a id=l href='#x'>link</a></body></html>";
    server.pages["/b.html"] = "<!doctype html><html><body>B</body></html>";
    // The second frame sits inside a div, so document order is checked across nesting levels and
    // not just among siblings. It is also the one with a name.
    server.pages["/frames.html"] =
        "<!doctype html><html><body><iframe src='/child1.html'></iframe>"
        "<div><iframe src='/child2.html' name='second'></iframe></div>"
        "<iframe src='/child3.html'></iframe></body></html>";
    for (int i = 1; i <= 3; ++i)
        server.pages[QStringLiteral("/child%1.html").arg(i)] =
            QStringLiteral("<!doctype html><html><body>child %1</body></html>").arg(i).toUtf8();
    // The first frame removes itself as soon as it has loaded, without any navigation of the main
    // frame.
    server.pages["/removing.html"] =
        "<!doctype html><html><body><iframe src='/child1.html' onload='this.remove()'></iframe>"
        "<iframe src='/child2.html'></iframe></body></html>";
    // No port is given, so the system picks a free one and parallel runs do not collide.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QVERIFY(cacheDir.isValid());

    app = new CoreTestApp(&pump);
    CefSettings settings;
    settings.no_sandbox = 1;
    // With this set the runtime does no looping of its own; it asks through
    // OnScheduleMessagePumpWork, and the app passes that to the pump.
    settings.external_message_pump = 1;
    settings.cache_path = cacheDir.filePath("cache").toStdString();
    // The path of the renderer program, supplied by the build as a macro.
    settings.browser_subprocess_path = RUNTIME_TEST_RENDERER;
    // The strings have to stay in place while argv points into them. That is why the pointers are
    // taken in a second loop: adding another word could move the earlier strings in memory.
    std::vector<std::string> words;
    for (const QString &a : QCoreApplication::arguments())
        words.push_back(a.toStdString());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    QVERIFY(CefInitialize(CefMainArgs(int(argv.size()), argv.data()), settings, app.get(), nullptr));

    client = new RendererTestClient;
    CefWindowInfo info;
    info.bounds = {0, 0, 800, 600};
    info.style = 0x10000000; // visible: focus events need a shown, focused page
    // Success means that creation was started. The browser itself arrives later in OnAfterCreated.
    QVERIFY(CefBrowserHost::CreateBrowser(info, client.get(), url("/a.html").toStdString(), CefBrowserSettings(),
                                          nullptr, nullptr));
    // The later tests rely on all three: a browser to talk to, a finished page, and the context
    // message that carries the process id.
    QVERIFY(waitFor([&] { return client->m_browser && client->m_loadEnds > 0
                                 && !client->messages("ContextCreated").isEmpty(); }));
    // Argument 3 of "ContextCreated" is the process id, after frame id, address and is main.
    rendererPid = client->messages("ContextCreated").first().args.value(3).toLongLong();
    QVERIFY(rendererPid > 0);
    // Shows that the page's scripts run in a process other than this one.
    QVERIFY(rendererPid != QCoreApplication::applicationPid());
}

void TestRuntimeRenderer::cleanupTestCase()
{
    // The client or browser is missing when initialisation failed early, and cleanup runs even
    // then.
    if (client && client->m_browser) {
        // True forces the close, so a page cannot hold it up with a beforeunload prompt.
        client->m_browser->GetHost()->CloseBrowser(true);
        waitFor([&] { return client->m_closed; }, 5000);
    }
    // References to CEF objects have to be dropped before CefShutdown(), and the client also holds
    // the browser. The app, which the runtime calls back, is released after it.
    client = nullptr;
    CefShutdown();
    app = nullptr;
    // The renderer sub-process ends with the browser side: no orphan.
    if (rendererPid > 0)
        QVERIFY(waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(rendererPid))
                                     || ::kill(pid_t(rendererPid), 0) != 0; }, 10000));
}

void TestRuntimeRenderer::functionsExistBeforePageScripts()
{
    QVERIFY(load("/a.html"));
    // The value was fixed by the script in the page's head, so it tells about that moment and not
    // about now.
    QCOMPARE(run(1, "return early;").toString(), QStringLiteral("function"));
    QCOMPARE(run(2, "return typeof rtContext;").toString(), QStringLiteral("number"));
    // Read-only as set by the handler.
    QCOMPARE(run(3, "var before = rtContext; rtContext = -1; return rtContext === before;").toBool(), true);
}

// What the handler's Execute receives, as its own description of the types.
void TestRuntimeRenderer::valuesReachTheRenderer_data()
{
    // Each row is a script expression and the text that describe() in the renderer makes of it.
    // The letter before the colon or brace is the type the handler was given.
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("described");
    QTest::newRow("string") << "'abc'" << "s:abc";
    // The doubled backslash leaves the escape for the script to resolve, while the expected text
    // holds the character itself. U+2028 counts as a line break in older script syntax, so it
    // shows up careless quoting.
    QTest::newRow("unicode string") << "'中文\\u2028'" << QString::fromUtf8("s:中文\u2028");
    QTest::newRow("int") << "5" << "i:5";
    QTest::newRow("negative int") << "-7" << "i:-7";
    // Above the signed 32-bit limit of 2147483647 but below the unsigned one of 4294967295, so it
    // must arrive as an unsigned int.
    QTest::newRow("uint") << "3000000000" << "ui:3000000000";
    QTest::newRow("double") << "2.5" << "d:2.5";
    QTest::newRow("negative zero") << "-0" << "d:-0";
    QTest::newRow("bool") << "true" << "b:true";
    QTest::newRow("null") << "null" << "n";
    QTest::newRow("undefined") << "undefined" << "u";
    // The empty expression makes the call rtDescribe() without arguments, which describes nothing.
    QTest::newRow("missing argument") << "" << "";
    QTest::newRow("array") << "[1, 'x', [null]]" << "a{0=i:1,1=s:x,2=a{0=n}}";
    QTest::newRow("nested object") << "({a: 1, b: [true, 2.5], c: {d: 'e'}})"
                                   << "o{a=i:1,b=a{0=b:true,1=d:2.5},c=o{d=s:e}}";
    QTest::newRow("array buffer") << "new Uint8Array([1, 2, 3]).buffer" << "ab";
    QTest::newRow("function with keys") << "(function () { function named() {} named.x = 1; return named; })()"
                                        << "f:named{x=i:1}";
    // A date has no keys of its own, so the braces stay empty.
    QTest::newRow("date") << "new Date(0)" << "dt{}";
    // The reference back to the object itself arrives as undefined, so the description ends after
    // one level.
    QTest::newRow("cycle cut") << "(function () { var o = {n: 1}; o.self = o; return o; })()" << "o{n=i:1,self=u}";
    // The failing getter costs just its own value; the key remains and the following property is
    // still read.
    QTest::newRow("getter that throws") << "({get bad() { throw 1; }, ok: 2})" << "o{bad=u,ok=i:2}";
}

void TestRuntimeRenderer::valuesReachTheRenderer()
{
    QFETCH(QString, expression);
    QFETCH(QString, described);
    // Static, so it goes on counting from row to row. The messages are not cleared between rows,
    // and a repeated id would find the report of an earlier row.
    static int id = 100;
    QCOMPARE(run(++id, QStringLiteral("return rtDescribe(%1);").arg(expression)).toString(), described);
}

// rtEcho hands the value back: the page checks what it got.
void TestRuntimeRenderer::valuesComeBack_data()
{
    QTest::addColumn<QString>("check");
    QTest::newRow("string") << "var r = rtEcho('a\"b\\n中'); return r === 'a\"b\\n中';";
    // Object.is tells -0 from 0, which === does not, and isNaN is needed because NaN is not equal
    // to itself.
    QTest::newRow("numbers") << "return rtEcho(5) === 5 && rtEcho(2.5) === 2.5 && rtEcho(3000000000) === 3000000000"
                                " && Object.is(rtEcho(-0), -0) && isNaN(rtEcho(NaN)) && rtEcho(-Infinity) === -Infinity;";
    QTest::newRow("null and undefined") << "return rtEcho(null) === null && rtEcho(undefined) === undefined"
                                           " && rtEcho() === undefined;";
    // Comparing the JSON text checks the order of the keys as well as the values.
    QTest::newRow("nested") << "var r = rtEcho({a: 1, b: [true, 2.5, {c: 'd'}]});"
                               " return JSON.stringify(r) === '{\"a\":1,\"b\":[true,2.5,{\"c\":\"d\"}]}';";
    // 70000 bytes is more than 65536, so a length kept in 16 bits would show. The pattern wraps at
    // 256: byte 37 is 259 - 256 = 3. That makes shifted or lost bytes visible.
    QTest::newRow("array buffer bytes") << "var src = new Uint8Array(70000); for (var i = 0; i < src.length; i++) src[i] = i * 7;"
                                           " var r = new Uint8Array(rtEcho(src.buffer));"
                                           " if (r.length !== src.length) return false;"
                                           " for (i = 0; i < r.length; i++) if (r[i] !== src[i]) return false; return true;";
    QTest::newRow("date") << "var r = rtEcho(new Date(1234567890123)); return r instanceof Date && r.getTime() === 1234567890123;";
    // A function from the page comes back as an ordinary object with its properties, not as
    // something that can be called.
    QTest::newRow("page function as object") << "function f() {} f.k = 'v'; var r = rtEcho(f);"
                                                " return typeof r === 'object' && r.k === 'v';";
    // Unlike a page function, one made by the handler has to keep working. Either the very same
    // function or an equivalent one is accepted.
    QTest::newRow("own function stays callable") << "var r = rtEcho(rtDescribe); return r === rtDescribe || r(1) === 'i:1';";
    // JSON.parse makes __proto__ an ordinary key. If it were assigned on the way back it would
    // replace the object's prototype, and the first comparison would fail.
    QTest::newRow("proto key is data") << "var r = rtEcho(JSON.parse('{\"__proto__\": {\"x\": 1}}'));"
                                          " return Object.getPrototypeOf(r) === Object.prototype && r.__proto__ !== undefined;";
}

void TestRuntimeRenderer::valuesComeBack()
{
    QFETCH(QString, check);
    static int id = 200;
    // Ids start at 201 here, apart from the other data-driven tests, because the reports of all of
    // them collect in one list.
    QCOMPARE(run(++id, check), QVariant(true));
}

// The renderer's conversion for process messages, as the program's bridge uses it.
void TestRuntimeRenderer::reportedValuesConvert_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("string") << "return 'abc';" << QVariant(QStringLiteral("abc"));
    // The sum is a whole number and has to arrive as an int, not as a double.
    QTest::newRow("int") << "return 1 + 1;" << QVariant(2);
    QTest::newRow("double") << "return 2.5;" << QVariant(2.5);
    // Unsigned values travel as doubles because the message format has no unsigned type.
    QTest::newRow("uint as double") << "return 3000000000;" << QVariant(3000000000.0);
    QTest::newRow("object") << "return {a: 1, b: [true, 2.5]};"
                            << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{true, 2.5}}});
    // An invalid QVariant is what toVariant() makes of null. The next row gives the same, as
    // undefined is sent as null.
    QTest::newRow("null") << "return null;" << QVariant();
    QTest::newRow("no return") << "var x = 1;" << QVariant();
}

void TestRuntimeRenderer::reportedValuesConvert()
{
    QFETCH(QString, code);
    QFETCH(QVariant, expected);
    static int id = 300;
    const QVariant value = run(++id, code);
    // Types are compared first because QVariant treats numbers of different types as equal: the
    // int 2 and the double 2.0 would pass the second check.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void TestRuntimeRenderer::exceptionsAreThrownInThePage_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::newRow("handler text") << "rtThrow('boom 中')" << QString::fromUtf8("boom 中");
    // Wrong counts on both sides of two give the same message, and the count is checked before the
    // types.
    QTest::newRow("too few arguments") << "rtReport(1)" << "Invalid argument; expecting 2 argument";
    QTest::newRow("too many arguments") << "rtReport(1, 2, 3)" << "Invalid argument; expecting 2 argument";
    QTest::newRow("first not a number") << "rtReport('x', 1)" << "Invalid argument; argument 1 must be a double";
}

void TestRuntimeRenderer::exceptionsAreThrownInThePage()
{
    QFETCH(QString, call);
    QFETCH(QString, message);
    static int id = 400;
    // Taken before the run, because the script that catches the exception reports its result
    // through rtReport itself and so adds exactly one message.
    const int before = client->messages("Report").size();
    // Also checks that the page gets a real Error object and not just a string; the text 'no
    // exception' shows up when the call did not throw.
    const QVariant caught = run(++id, QStringLiteral("try { %1; return 'no exception'; } catch (e) {"
                                                     " return (e instanceof Error ? 'Error:' : '?:') + e.message; }")
                                          .arg(call));
    QCOMPARE(caught.toString(), QStringLiteral("Error:") + message);
    // The failed call sent nothing of its own.
    QCOMPARE(client->messages("Report").size(), before + 1);
}

void TestRuntimeRenderer::messagesArriveOnTheUiThreadInsideThePump()
{
    QVERIFY(load("/b.html"));
    QCOMPARE(run(1, "return 1;"), QVariant(1));
    // Covers the context messages of the load as well as the report, since load() cleared the list
    // before it started.
    const auto all = client->messages();
    QVERIFY(!all.isEmpty());
    for (const auto &m : all) {
        QVERIFY2(m.onUi, qPrintable(m.name));
        QVERIFY2(m.inPump, qPrintable(m.name));
    }
    // The delivered frame has to be the one whose script called rtReport.
    QCOMPARE(client->messages("Report").first().frameId, browser()->GetMainFrame()->GetIdentifier());
}

void TestRuntimeRenderer::messagesReachTheRenderer()
{
    auto message = CefProcessMessage::Create("Ping");
    // The non-ASCII character checks the text encoding in both directions, as the renderer sends
    // the argument back unchanged.
    message->GetArgumentList()->SetString(0, "hello 中");
    browser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
    QVERIFY(waitFor([&] { return !client->messages("Pong").isEmpty(); }));
    QCOMPARE(client->messages("Pong").first().args.value(0).toString(), QString::fromUtf8("hello 中"));
}

void TestRuntimeRenderer::newDocumentGetsNewContext()
{
    QVERIFY(load("/a.html"));
    // Read before the next load, which clears the messages and replaces the context.
    const int first = run(1, "return rtContext;").toInt();
    const qint64 mainId = browser()->GetMainFrame()->GetIdentifier();
    QVERIFY(load("/b.html"));
    // The old document's context ends before the new one's begins.
    const auto all = client->messages();
    // The two loops' worth of positions are the first matches in arrival order, and -1 means not
    // seen. Comparing them gives the order of the events.
    int released = -1;
    int created = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].name == "ContextReleased" && all[i].args.value(1).toString().endsWith("/a.html") && released < 0)
            released = i;
        if (all[i].name == "ContextCreated" && all[i].args.value(1).toString().endsWith("/b.html") && created < 0)
            created = i;
    }
    QVERIFY(released >= 0);
    QVERIFY(created > released);
    // The id was sent as a double and is turned back into an integer before it is compared.
    QCOMPARE(qint64(all[created].args.value(0).toDouble()), mainId);
    const int second = run(2, "return rtContext;").toInt();
    // The counter belongs to the renderer process, so a higher number shows both a new context and
    // the same process going on.
    QVERIFY(second > first);
    // The functions are there again, but the variable set by the first page is gone.
    QCOMPARE(run(3, "return typeof rtEcho === 'function' && typeof early === 'undefined';"), QVariant(true));
    // Navigation replaces the document, not the main frame.
    QCOMPARE(browser()->GetMainFrame()->GetIdentifier(), mainId);
}

void TestRuntimeRenderer::framesInDocumentOrder()
{
    // Four contexts: the page and its three frames.
    QVERIFY(load("/frames.html", 4));
    std::vector<int64> ids;
    browser()->GetFrameIdentifiers(ids);
    QCOMPARE(ids.size(), std::size_t(4));
    QCOMPARE(browser()->GetFrameCount(), std::size_t(4));
    QCOMPARE(ids[0], browser()->GetMainFrame()->GetIdentifier());
    QVERIFY(browser()->GetFrame(ids[0])->IsMain());
    // An id that belongs to no frame gives null.
    QVERIFY(!browser()->GetFrame(-5));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto frame = browser()->GetFrame(ids[i]);
        QVERIFY(frame);
        // Each frame reports its own path and name under its own id, 600 to 603, so the answers
        // can come in any order.
        frame->ExecuteJavaScript(QStringLiteral("rtReport(%1, location.pathname + '|' + window.name);")
                                     .arg(600 + int(i)).toStdString(), "", 0);
    }
    // The order of the ids must follow the page's markup, with the nested second frame between the
    // other two.
    const QStringList expected{"/frames.html|", "/child1.html|", "/child2.html|second", "/child3.html|"};
    for (int i = 0; i < 4; ++i) {
        QVariant value;
        QVERIFY(waitFor([&] { return client->report(600 + i, &value); }));
        QCOMPARE(value.toString(), expected[i]);
        const auto reports = client->messages("Report");
        // Checks the other direction too: the report has to be attributed to the frame that ran
        // the script.
        for (const auto &m : reports) {
            if (m.args.value(0).toInt() == 600 + i)
                QCOMPARE(m.frameId, ids[std::size_t(i)]);
        }
    }
    auto second = browser()->GetFrame(ids[2]);
    QCOMPARE(q(second->GetName()), QStringLiteral("second"));
    QVERIFY(q(second->GetURL()).endsWith("/child2.html"));
    QCOMPARE(second->GetParent()->GetIdentifier(), ids[0]);
    QVERIFY(second->GetBrowser()->IsSame(browser()));

    // A child that navigates keeps its frame and gets a fresh context.
    client->clear();
    // The messages have just been cleared, so the first "ContextCreated" that follows belongs to
    // this navigation.
    second->LoadURL(url("/b.html").toStdString());
    QVERIFY(waitFor([&] { return !client->messages("ContextCreated").isEmpty(); }));
    QCOMPARE(qint64(client->messages("ContextCreated").first().args.value(0).toDouble()), ids[2]);
    QVERIFY(!client->messages("ContextReleased").isEmpty());
    QCOMPARE(browser()->GetFrameCount(), std::size_t(4));

    // A new main document ends every frame of the old one.
    QVERIFY(load("/b.html"));
    QCOMPARE(browser()->GetFrameCount(), std::size_t(1));
    // The test still holds this frame object. It stays usable as an object but has to say that its
    // frame is gone.
    QVERIFY(!second->IsValid());
    // One release for the main document and one for each of its three frames.
    QVERIFY(client->messages("ContextReleased").size() >= 4);
}

// A frame removed from its document without a navigation of the main
// frame goes when the main document has loaded.
void TestRuntimeRenderer::removedFramesGoAtLoadEnd()
{
    // Three contexts: the page, the frame that goes and the frame that stays.
    QVERIFY(load("/removing.html", 3));
    qint64 goneId = 0;
    // The id is taken from the messages because the browser may already have dropped the frame by
    // now.
    for (const auto &m : client->messages("ContextCreated")) {
        if (m.args.value(1).toString().endsWith("/child1.html"))
            goneId = qint64(m.args.value(0).toDouble());
    }
    QVERIFY(goneId);
    QVERIFY(waitFor([&] { return browser()->GetFrameCount() == 2; }, 5000));
    std::vector<int64> ids;
    browser()->GetFrameIdentifiers(ids);
    QVERIFY(std::find(ids.begin(), ids.end(), goneId) == ids.end());
    QVERIFY(!browser()->GetFrame(goneId));
    // The renderer has to report the end of the removed frame's context too, not just the browser
    // side forget the frame.
    QVERIFY(waitFor([&] {
        for (const auto &m : client->messages("ContextReleased")) {
            if (qint64(m.args.value(0).toDouble()) == goneId)
                return true;
        }
        return false;
    }));
    // The frame that stayed still runs code.
    browser()->GetFrame(ids[1])->ExecuteJavaScript("rtReport(700, location.pathname);", "", 0);
    // Index 1 is the first entry after the main frame, so the remaining child has moved up into
    // the place of the removed one.
    QVariant value;
    QVERIFY(waitFor([&] { return client->report(700, &value); }));
    QCOMPARE(value.toString(), QStringLiteral("/child2.html"));
}

void TestRuntimeRenderer::focusChanges()
{
    QVERIFY(load("/a.html"));
    // Focus events need the page's window to be the active one.
    const CefWindowHandle handle = browser()->GetHost()->GetWindowHandle();
    // Finds the Qt window that belongs to the browser's native handle.
    QWindow *window = nullptr;
    for (QWindow *w : QGuiApplication::allWindows()) {
        if (w->winId() == WId(handle))
            window = w;
    }
    QVERIFY(window);
    // Activation applies to top-level windows, so the search goes up from the embedded one.
    while (window->parent())
        window = window->parent();
    // Other tests' windows on the same display may take the focus away
    // meanwhile: asked again until it is this window's.
    QVERIFY(waitFor([&] {
        if (!window->isActive())
            window->requestActivate();
        return window->isActive();
    }, 60000));
    browser()->GetHost()->SetFocus(true);
    // Each poll runs a new script and so needs an id of its own; with a fixed id a first answer of
    // false would be found again each time. The random id is 5000 to 5999.
    QVERIFY(waitFor([&] { return run(int(QRandomGenerator::global()->bounded(5000, 6000)), "return document.hasFocus();").toBool(); }));
    // Focus messages caused by activating the window must not be counted below.
    client->clear();
    browser()->GetMainFrame()->ExecuteJavaScript(
        "document.getElementById('i1').focus(); document.getElementById('i2').focus();"
        "document.getElementById('t').focus(); rtReport(1, 'editable done');", "", 0);
    QVariant done;
    QVERIFY(waitFor([&] { return client->report(1, &done); }));
    // The report shows that the script is done; the extra time lets surplus focus messages arrive,
    // so that a count of exactly one means something.
    QTest::qWait(200);
    auto focus = client->messages("Focus");
    // Three editable elements were focused in turn, but the state changed just once.
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus[0].args.value(0), QVariant(true));
    browser()->GetMainFrame()->ExecuteJavaScript(
        "document.getElementById('l').focus(); rtReport(2, 'link done');", "", 0);
    QVERIFY(waitFor([&] { return client->report(2, &done); }));
    QTest::qWait(200);
    focus = client->messages("Focus");
    // The list was not cleared in between, so this is the earlier message plus the one for the
    // link.
    QCOMPARE(focus.size(), 2);
    QCOMPARE(focus[1].args.value(0), QVariant(false));
}

// The sub-process's channel lives in a folder only this user can enter and
// takes no further connections once the child is in.
void TestRuntimeRenderer::channelIsPrivate()
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(rendererPid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QString channel;
    // The kernel separates the arguments in this file with zero bytes.
    for (const QByteArray &arg : cmdline.readAll().split('\0')) {
        if (arg.startsWith("--renderer-channel="))
            channel = QString::fromLocal8Bit(arg.mid(int(strlen("--renderer-channel="))));
    }
    QVERIFY(!channel.isEmpty());
    // The option's value is the path of the socket, so its parent is the folder to check.
    const QFileInfo folder(QFileInfo(channel).path());
    // Masks out the owner's bits; what is left for group and others has to be empty.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QLocalSocket intruder;
    intruder.connectToServer(channel);
    // Has to fail to connect within a second, as the renderer is already connected.
    QVERIFY(!intruder.waitForConnected(1000));
}

int main(int argc, char **argv)
{
    // Comes before the application object is created, when settings that Qt reads at construction
    // can still be made.
    CefPrepareApplication();
    QApplication application(argc, argv);
    // Declared after the application, so it is destroyed first and its timer, sockets and windows
    // do not outlive it.
    TestRuntimeRenderer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtimerenderer.moc"
