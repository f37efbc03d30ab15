// Values, script values, the tagged JSON codec, the renderer channel and the
// sub-process entry, without a browser.

#include "cef_app.h"
#include "cef_process_message.h"
#include "cef_v8.h"
#include "cef_values.h"

#include "rendererchannel.h"
#include "runtimev8context.h"
#include "runtimev8value.h"
#include "valuecodec.h"

#include <QtTest>

#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

namespace {

// Goes through UTF-8, so text such as 中文 keeps its characters, and QCOMPARE can print both sides
// when a check fails.
QString q(const CefString &s)
{
    return QString::fromStdString(s.utf8());
}

// A readable picture of a runtime value, types included.
QString describe(CefRefPtr<CefValue> v)
{
    // An empty reference gets its own text, so a missing element shows up as a failed comparison
    // instead of a null dereference in the recursion below.
    if (!v)
        return QStringLiteral("<none>");
    switch (v->GetType()) {
    case VTYPE_NULL: return QStringLiteral("null");
    case VTYPE_BOOL: return v->GetBool() ? QStringLiteral("true") : QStringLiteral("false");
    case VTYPE_INT: return QStringLiteral("int:%1").arg(v->GetInt());
    case VTYPE_DOUBLE: return QStringLiteral("double:%1").arg(v->GetDouble());
    case VTYPE_STRING: return QStringLiteral("string:%1").arg(q(v->GetString()));
    // The buffer is sized from the value before the copy. Hex keeps zero and unprintable bytes
    // visible: 00 01 02 7f becomes "binary:0001027f".
    case VTYPE_BINARY: {
        auto b = v->GetBinary();
        QByteArray bytes(int(b->GetSize()), '\0');
        b->GetData(bytes.data(), bytes.size(), 0);
        return QStringLiteral("binary:%1").arg(QString::fromLatin1(bytes.toHex()));
    }
    // Entries appear in the order GetKeys gives them, without sorting here. Expected texts such as
    // "{a=int:1,b=[...]}" therefore depend on that order.
    case VTYPE_DICTIONARY: {
        CefDictionaryValue::KeyList keys;
        v->GetDictionary()->GetKeys(keys);
        QStringList parts;
        for (const auto &k : keys)
            parts << q(k) + "=" + describe(v->GetDictionary()->GetValue(k));
        return "{" + parts.join(",") + "}";
    }
    // Elements describe themselves recursively, so nested containers print fully. A list of true
    // and 2.5 reads "[true,double:2.5]".
    case VTYPE_LIST: {
        QStringList parts;
        for (std::size_t i = 0; i < v->GetList()->GetSize(); ++i)
            parts << describe(v->GetList()->GetValue(i));
        return "[" + parts.join(",") + "]";
    }
    // There is no default label, so a compiler can warn when an enumerator has no case. The
    // invalid type falls through to the shared return.
    case VTYPE_INVALID: break;
    }
    return QStringLiteral("invalid");
}

// A handler that reports success without setting a result or an exception. CreateFunction refuses
// a null handler, so tests that need only a function's identity pass this one.
class NullHandler : public CefV8Handler
{
public:
    bool Execute(const CefString &, CefRefPtr<CefV8Value>, const CefV8ValueList &, CefRefPtr<CefV8Value> &,
                 CefString &) override
    {
        return true;
    }
    IMPLEMENT_REFCOUNTING(NullHandler);
};

// Stores the process type given to each call of the hook. Comparing the whole list checks both the
// value and how often the hook ran; an empty list means it was not called.
class RecordingApp : public CefApp
{
public:
    void OnBeforeCommandLineProcessing(const CefString &processType, CefRefPtr<CefCommandLine>) override
    {
        types << q(processType);
    }
    QStringList types;
    IMPLEMENT_REFCOUNTING(RecordingApp);
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot
// without that suffix then runs once per row, so the two names must stay paired.
class TestRuntimeValues : public QObject
{
    Q_OBJECT

private slots:
    void valueTypes();
    void containersHoldByReference();
    void listPadsAndRefusesSelf();
    void binaryCopiesBytes_data();
    void binaryCopiesBytes();
    void processMessageRoundTrip();
    void v8Numbers_data();
    void v8Numbers();
    void v8ObjectsAndArrays();
    void v8CodecRoundTrip_data();
    void v8CodecRoundTrip();
    void codecToleratesGarbage_data();
    void codecToleratesGarbage();
    void globalPropertiesBecomeInstalls();
    void channelCarriesMessages();
    void channelRefusesBadFrames_data();
    void channelRefusesBadFrames();
    void executeProcessRoles_data();
    void executeProcessRoles();
    void rendererServesUntilTheBrowserGoes();
    void rendererWithoutChannelFails();
};

// Reuses a single value through several types, to show that each setter replaces both type and
// content, and that a getter of an unsuitable type gives a default instead of failing.
void TestRuntimeValues::valueTypes()
{
    auto v = CefValue::Create();
    QCOMPARE(v->GetType(), VTYPE_NULL);
    QVERIFY(v->SetInt(42));
    QCOMPARE(v->GetType(), VTYPE_INT);
    QCOMPARE(v->GetInt(), 42);
    QCOMPARE(v->GetDouble(), 42.0);
    // Numbers convert between int and double, but an int is not turned into text: the string
    // getter gives an empty string, not "42".
    QCOMPARE(v->GetString().utf8(), std::string());
    QVERIFY(v->SetDouble(2.75));
    QCOMPARE(v->GetType(), VTYPE_DOUBLE);
    // The fraction is cut off, not rounded: 2.75 reads as 2.
    QCOMPARE(v->GetInt(), 2);
    QVERIFY(v->SetString("中文"));
    QCOMPARE(q(v->GetString()), QStringLiteral("中文"));
    QCOMPARE(v->GetInt(), 0);
    QVERIFY(!v->GetDictionary());
    // A null dictionary is refused and the value stays as it was, which is why the type is still
    // string on the next line.
    QVERIFY(!v->SetDictionary(nullptr));
    QCOMPARE(v->GetType(), VTYPE_STRING);
    QVERIFY(v->SetBool(true));
    QVERIFY(v->GetBool());
    QVERIFY(v->SetNull());
    // The earlier true must not show through after SetNull; a null value reads as false.
    QVERIFY(!v->GetBool());
}

void TestRuntimeValues::containersHoldByReference()
{
    auto dict = CefDictionaryValue::Create();
    auto inner = CefListValue::Create();
    auto holder = CefValue::Create();
    holder->SetList(inner);
    QVERIFY(dict->SetValue("list", holder));
    // The list changes after it was stored. The 7 read back through the dictionary proves that
    // both sides share one list, so a caller that edits a stored container edits it for every
    // holder.
    inner->SetInt(0, 7);
    QCOMPARE(dict->GetValue("list")->GetList()->GetInt(0), 7);
    QCOMPARE(dict->GetType("missing"), VTYPE_INVALID);
    // A missing key gives an empty reference, so callers must check the result before using it.
    QVERIFY(!dict->GetValue("missing"));
    auto self = CefValue::Create();
    self->SetDictionary(dict);
    // A dictionary wrapped in a value may not be stored in itself. Such a cycle would keep the
    // reference count above zero and make recursive walks like describe() endless.
    QVERIFY(!dict->SetValue("me", self));
    QVERIFY(dict->SetString("b", "x"));
    QVERIFY(dict->SetInt("a", 1));
    CefDictionaryValue::KeyList keys;
    QVERIFY(dict->GetKeys(keys));
    // The keys are "list", "b" and "a"; the refused "me" left no entry behind.
    QCOMPARE(keys.size(), std::size_t(3));
    // "a" was inserted last but comes first, so keys come back sorted and not in insertion order.
    QCOMPARE(q(keys[0]), QStringLiteral("a"));
    QVERIFY(dict->Remove("a"));
    // Removing a key that is already gone reports false and changes nothing, so "list" and "b"
    // remain.
    QVERIFY(!dict->Remove("a"));
    QCOMPARE(dict->GetSize(), std::size_t(2));
}

void TestRuntimeValues::listPadsAndRefusesSelf()
{
    auto list = CefListValue::Create();
    // Writing past the end grows the list. Index 2 on an empty list gives three elements, with
    // null at 0 and 1.
    QVERIFY(list->SetString(2, "c"));
    QCOMPARE(list->GetSize(), std::size_t(3));
    QCOMPARE(list->GetType(0), VTYPE_NULL);
    // One past the end is invalid, which differs from the null used as padding, so a reader can
    // tell a gap from the end.
    QCOMPARE(list->GetType(3), VTYPE_INVALID);
    QVERIFY(!list->GetValue(3));
    QCOMPARE(list->GetInt(9), 0);
    auto self = CefValue::Create();
    self->SetList(list);
    // As with dictionaries, a list may not contain itself.
    QVERIFY(!list->SetValue(0, self));
    QVERIFY(list->SetSize(1));
    QCOMPARE(list->GetSize(), std::size_t(1));
    // A size of 2^40 must be refused, not attempted. The shift is done in std::size_t because it
    // would overflow an int; it needs a 64-bit size_t.
    QVERIFY(!list->SetSize(std::size_t(1) << 40));
}

void TestRuntimeValues::binaryCopiesBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QByteArray>("expected");
    // The length 3 is given explicitly because the literal starts with a zero byte, where a C
    // string would end.
    QTest::newRow("all") << QByteArray("\x00\x01\xff", 3) << 0 << 8 << QByteArray("\x00\x01\xff", 3);
    QTest::newRow("offset") << QByteArray("abcdef") << 2 << 8 << QByteArray("cdef");
    // Offset 1 with room for two bytes copies "bc"; the buffer size limits the copy, not the data
    // left.
    QTest::newRow("short buffer") << QByteArray("abcdef") << 1 << 2 << QByteArray("bc");
    QTest::newRow("offset at end") << QByteArray("abc") << 3 << 8 << QByteArray();
    // An offset beyond the data copies nothing. The remaining length must not be computed as 3 -
    // 10 in an unsigned type, which would wrap to a huge number.
    QTest::newRow("offset past end") << QByteArray("abc") << 10 << 8 << QByteArray();
}

void TestRuntimeValues::binaryCopiesBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(int, bufferSize);
    QFETCH(QByteArray, expected);
    auto b = CefBinaryValue::Create(bytes.constData(), std::size_t(bytes.size()));
    QVERIFY(b);
    bytes.fill('z'); // the value keeps its own copy
    QByteArray buffer(bufferSize, '\0');
    // GetData returns the number of bytes copied. Cutting the buffer to that number checks count
    // and content in one comparison.
    const std::size_t n = b->GetData(buffer.data(), std::size_t(bufferSize), std::size_t(offset));
    QCOMPARE(buffer.left(int(n)), expected);
}

void TestRuntimeValues::processMessageRoundTrip()
{
    // A message needs a name; an empty one gives no message at all.
    QVERIFY(!CefProcessMessage::Create(""));
    auto message = CefProcessMessage::Create("QCefRender.ReportJavaScriptResult");
    // This is the message's own list, not a copy: what is set on it below travels with the message
    // without being handed back.
    auto args = message->GetArgumentList();
    args->SetInt(0, 7);
    auto nested = CefDictionaryValue::Create();
    nested->SetInt("a", 1);
    auto list = CefListValue::Create();
    list->SetBool(0, true);
    list->SetDouble(1, 2.5);
    auto listValue = CefValue::Create();
    listValue->SetList(list);
    nested->SetValue("b", listValue);
    auto nestedValue = CefValue::Create();
    nestedValue->SetDictionary(nested);
    args->SetValue(1, nestedValue);
    // The data starts with a zero byte, so its length must come from sizeof and not from a
    // terminator.
    const char raw[] = {0, 1, 2, 127};
    auto bin = CefValue::Create();
    bin->SetBinary(CefBinaryValue::Create(raw, sizeof raw));
    args->SetValue(2, bin);
    // JSON has no number for NaN, so the codec has to carry it in another form and still restore a
    // double.
    args->SetDouble(3, std::nan(""));
    args->SetNull(4);
    // U+2028 counts as a line break in some JavaScript contexts, yet it has to come through the
    // codec unchanged.
    args->SetString(5, "x\u2028y");

    auto back = ValueCodec::decodeMessage(ValueCodec::encodeMessage(message));
    QVERIFY(back);
    QCOMPARE(q(back->GetName()), QStringLiteral("QCefRender.ReportJavaScriptResult"));
    auto b = back->GetArgumentList();
    QCOMPARE(b->GetSize(), std::size_t(6));
    QCOMPARE(describe(b->GetValue(0)), QStringLiteral("int:7"));
    // The picture includes types, so it would catch an int that came back as a double, which plain
    // JSON numbers cannot tell apart.
    QCOMPARE(describe(b->GetValue(1)), QStringLiteral("{a=int:1,b=[true,double:2.5]}"));
    QCOMPARE(describe(b->GetValue(2)), QStringLiteral("binary:0001027f"));
    // NaN is not equal to itself, so type and isnan are checked separately instead of comparing
    // values.
    QCOMPARE(b->GetType(3), VTYPE_DOUBLE);
    QVERIFY(std::isnan(b->GetDouble(3)));
    QCOMPARE(b->GetType(4), VTYPE_NULL);
    QCOMPARE(q(b->GetString(5)), QStringLiteral("x\u2028y"));
}

void TestRuntimeValues::v8Numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<bool>("isUInt");
    QTest::addColumn<int>("intValue");
    QTest::addColumn<uint>("uintValue");
    QTest::newRow("zero") << 0.0 << true << true << 0 << 0u;
    // An int has no negative zero, so calling this an int would lose the sign. The conversion
    // itself still gives 0.
    QTest::newRow("negative zero") << -0.0 << false << false << 0 << 0u;
    QTest::newRow("int max") << 2147483647.0 << true << true << 2147483647 << 2147483647u;
    // The literal 2147483648 does not fit an int, hence the subtraction. As unsigned, the value
    // wraps by 2^32: 4294967296 - 2147483648 = 2147483648.
    QTest::newRow("int min") << -2147483648.0 << true << false << int(-2147483647 - 1) << 2147483648u;
    // Out of int range but within uint. The int getter wraps instead of clamping: 3000000000 -
    // 4294967296 = -1294967296.
    QTest::newRow("above int") << 3000000000.0 << false << true << int(-1294967296) << 3000000000u;
    // Exactly 2^32 wraps to 0 in both conversions.
    QTest::newRow("above uint") << 4294967296.0 << false << false << 0 << 0u;
    QTest::newRow("fraction") << 2.5 << false << false << 2 << 2u;
    // The unsigned reading is 4294967296 - 7 = 4294967289.
    QTest::newRow("negative") << -7.0 << true << false << -7 << 4294967289u;
    // NaN and infinity have no integer reading and must give 0. A plain C++ cast of either would
    // be undefined behaviour.
    QTest::newRow("nan") << std::nan("") << false << false << 0 << 0u;
    QTest::newRow("infinity") << HUGE_VAL << false << false << 0 << 0u;
}

void TestRuntimeValues::v8Numbers()
{
    QFETCH(double, value);
    QFETCH(bool, isInt);
    QFETCH(bool, isUInt);
    QFETCH(int, intValue);
    QFETCH(uint, uintValue);
    auto v = CefV8Value::CreateDouble(value);
    // Every row is a double; IsInt and IsUInt only tell whether the same number also fits those
    // types exactly.
    QVERIFY(v->IsDouble());
    QCOMPARE(v->IsInt(), isInt);
    QCOMPARE(v->IsUInt(), isUInt);
    QCOMPARE(v->GetIntValue(), intValue);
    QCOMPARE(v->GetUIntValue(), uintValue);
    QVERIFY(!v->IsObject());
    QVERIFY(!v->IsString());
}

void TestRuntimeValues::v8ObjectsAndArrays()
{
    QVERIFY(!CefV8Value::CreateFunction("f", nullptr));
    auto fn = CefV8Value::CreateFunction("named", new NullHandler);
    QVERIFY(fn->IsFunction());
    QVERIFY(fn->IsObject());
    QCOMPARE(q(fn->GetFunctionName()), QStringLiteral("named"));
    QVERIFY(fn->GetFunctionHandler());

    auto s = CefV8Value::CreateString("abc");
    // A string is not an object, so setting a property fails, and reading one gives an empty
    // reference instead of undefined.
    QVERIFY(!s->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    QVERIFY(!s->GetValue("x"));

    // In the tagged form "t" names the type and "v" holds the content; for an array, "v" lists its
    // elements, each tagged in turn.
    auto json = QJsonObject{{"t", "a"}, {"v", QJsonArray{QJsonObject{{"t", "d"}, {"v", 1}},
                                                         QJsonObject{{"t", "s"}, {"v", "b"}}}}};
    auto array = ValueCodec::decodeV8(json, nullptr);
    QVERIFY(array->IsArray());
    QCOMPARE(array->GetArrayLength(), 2);
    QCOMPARE(q(array->GetValue("1")->GetStringValue()), QStringLiteral("b"));
    // Reading past the end of an array gives an undefined value, not an empty reference, so the
    // call can be chained.
    QVERIFY(array->GetValue(5)->IsUndefined());
    // A name made of digits acts as an index. Setting "3" on an array of two makes the length 4
    // and leaves index 2 undefined.
    QVERIFY(array->SetValue("3", CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_NONE));
    QCOMPARE(array->GetArrayLength(), 4);
    QVERIFY(array->GetValue(2)->IsUndefined());
    // A far-off index is refused, since filling the gap would create nearly a billion elements.
    QVERIFY(!array->SetValue("999999999", CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_NONE));
    std::vector<CefString> keys;
    QVERIFY(array->GetKeys(keys));
    // The keys cover indexes 0 to 3, the gap at 2 included; the refused index added none.
    QCOMPARE(keys.size(), std::size_t(4));

    // An object keeps names in "k" and values in "v", matched by position.
    auto object = ValueCodec::decodeV8(QJsonObject{{"t", "o"}, {"k", QJsonArray{"a"}},
                                                   {"v", QJsonArray{QJsonObject{{"t", "b"}, {"v", true}}}}},
                                       nullptr);
    QVERIFY(object->IsObject());
    QVERIFY(!object->IsArray());
    QVERIFY(object->HasValue("a"));
    QVERIFY(object->GetValue("a")->GetBoolValue());
    QVERIFY(object->GetValue("nothing")->IsUndefined());
    QVERIFY(object->SetValue("ro", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY));
    // The attribute already stored on the property decides, not the one passed with the new value,
    // so the write fails and 1 stays.
    QVERIFY(!object->SetValue("ro", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
    QCOMPARE(object->GetValue("ro")->GetIntValue(), 1);
    QVERIFY(object->SetValue("hidden", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTENUM));
    // The vector still holds the array's four keys, so GetKeys must replace its content and not
    // append. "hidden" is left out because it is marked as not enumerable.
    object->GetKeys(keys);
    QCOMPARE(keys.size(), std::size_t(2)); // a, ro
}

// The page's form of a value, decoded and encoded again, keeps type and content.
void TestRuntimeValues::v8CodecRoundTrip_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::newRow("undefined") << QJsonObject{{"t", "u"}};
    QTest::newRow("null") << QJsonObject{{"t", "n"}};
    QTest::newRow("bool") << QJsonObject{{"t", "b"}, {"v", true}};
    QTest::newRow("number") << QJsonObject{{"t", "d"}, {"v", 2.5}};
    // Numbers that a JSON number cannot carry, or not reliably, travel as text under "s" instead
    // of "v".
    QTest::newRow("nan") << QJsonObject{{"t", "d"}, {"s", "NaN"}};
    QTest::newRow("negative zero") << QJsonObject{{"t", "d"}, {"s", "-0"}};
    QTest::newRow("-infinity") << QJsonObject{{"t", "d"}, {"s", "-Infinity"}};
    QTest::newRow("string") << QJsonObject{{"t", "s"}, {"v", "中文\n\"x\""}};
    QTest::newRow("bytes") << QJsonObject{{"t", "ab"}, {"v", "AAH/"}};
    QTest::newRow("array") << QJsonObject{{"t", "a"}, {"v", QJsonArray{QJsonObject{{"t", "n"}}, QJsonObject{{"t", "u"}}}}};
    // "z" stands before "a" on purpose: script objects keep their key order, unlike the sorted
    // keys of CefDictionaryValue.
    QTest::newRow("object") << QJsonObject{{"t", "o"}, {"k", QJsonArray{"z", "a"}},
                                           {"v", QJsonArray{QJsonObject{{"t", "d"}, {"v", 1}},
                                                            QJsonObject{{"t", "o"}, {"k", QJsonArray{}}, {"v", QJsonArray{}}}}}};
    QTest::newRow("date") << QJsonObject{{"t", "dt"}, {"k", QJsonArray{}}, {"v", QJsonArray{}}, {"ms", 1.5e12}};
    // A function that belongs to the page has a name and properties but no "id", so it decodes
    // without a context.
    QTest::newRow("page function") << QJsonObject{{"t", "f"}, {"nm", "cb"}, {"k", QJsonArray{"x"}},
                                                  {"v", QJsonArray{QJsonObject{{"t", "d"}, {"v", 3}}}}};
}

void TestRuntimeValues::v8CodecRoundTrip()
{
    QFETCH(QJsonObject, json);
    auto value = ValueCodec::decodeV8(json, nullptr);
    // The whole JSON objects are compared, so a lost, added or reordered part fails the row, not
    // only a wrong value.
    QCOMPARE(ValueCodec::encodeV8(value, nullptr), json);
}

void TestRuntimeValues::codecToleratesGarbage_data()
{
    QTest::addColumn<QJsonValue>("json");
    QTest::newRow("number") << QJsonValue(5);
    QTest::newRow("no tag") << QJsonValue(QJsonObject{{"v", 1}});
    QTest::newRow("unknown tag") << QJsonValue(QJsonObject{{"t", "zz"}});
    QTest::newRow("array of junk") << QJsonValue(QJsonObject{{"t", "a"}, {"v", "nope"}});
    // Two names with no values to pair them with: decoding must not index into the absent array.
    QTest::newRow("keys without values") << QJsonValue(QJsonObject{{"t", "o"}, {"k", QJsonArray{"a", "b"}}});
}

void TestRuntimeValues::codecToleratesGarbage()
{
    QFETCH(QJsonValue, json);
    // Bad input still gives a value and never an empty reference, so code that uses a decoded
    // result need not check for null.
    QVERIFY(ValueCodec::decodeV8(json, nullptr));
    QVERIFY(ValueCodec::decodeValue(json));
    // Nesting beyond the limit is cut, not followed.
    QJsonObject deep{{"t", "n"}};
    for (int i = 0; i < ValueCodec::MaxDepth + 50; ++i)
        deep = QJsonObject{{"t", "a"}, {"v", QJsonArray{deep}}};
    auto v = ValueCodec::decodeV8(deep, nullptr);
    int depth = 0;
    // Follows the first element down until something other than an array turns up, counting the
    // levels that survived.
    while (v->IsArray()) {
        v = v->GetValue(0);
        ++depth;
    }
    QVERIFY(depth <= ValueCodec::MaxDepth + 1);
    // The innermost value was null. Finding undefined instead shows that decoding stopped before
    // reaching it.
    QVERIFY(v->IsUndefined());
}

void TestRuntimeValues::globalPropertiesBecomeInstalls()
{
    CefRefPtr<RuntimeV8Context> context = new RuntimeV8Context(9, nullptr, nullptr);
    auto global = context->GetGlobal();
    auto fn = CefV8Value::CreateFunction("__report_js_result__", new NullHandler);
    QVERIFY(global->SetValue("__report_js_result__", fn, V8_PROPERTY_ATTRIBUTE_NONE));
    QVERIFY(global->SetValue("answer", CefV8Value::CreateInt(42), V8_PROPERTY_ATTRIBUTE_READONLY));
    // Setting a property on the global object queues an install. Taking the queue also empties it,
    // which the pending check further down confirms.
    const QJsonArray installs = context->takeInstalls();
    QCOMPARE(installs.size(), 2);
    const QJsonObject first = installs.at(0).toObject();
    QCOMPARE(first.value("n").toString(), QStringLiteral("__report_js_result__"));
    QCOMPARE(first.value("v").toObject().value("t").toString(), QStringLiteral("f"));
    // A function cannot be sent itself, so the install carries an id, which the context maps back
    // to the same object.
    const int id = first.value("v").toObject().value("id").toInt();
    QVERIFY(context->functionById(id).get() == fn.get());
    QCOMPARE(installs.at(1).toObject().value("a").toInt(), int(V8_PROPERTY_ATTRIBUTE_READONLY));
    QVERIFY(!context->hasPendingInstalls());
    // The page handing the function back yields the very same function.
    QVERIFY(ValueCodec::decodeV8(first.value("v"), context.get())->IsSame(fn));
    // Invalidation must drop the function table and block further writes, even through the global
    // object that the test still holds.
    context->invalidate();
    QVERIFY(!context->IsValid());
    QVERIFY(!context->functionById(id));
    QVERIFY(!global->SetValue("late", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
}

namespace {

// Two connected local sockets in a temporary directory. The accepted socket is a child of the
// server, as Qt makes it, while the client has no parent and is not deleted here, so a test that
// gives it to no channel deletes it itself.
struct SocketPair
{
    QLocalServer server;
    QLocalSocket *client = nullptr;
    QLocalSocket *accepted = nullptr;
    QTemporaryDir dir;

    // The order matters: the server must listen before the client connects, and the connection
    // must be pending before it is taken. One thread can do all of this because the system
    // completes the connect before the accept.
    bool open()
    {
        if (!server.listen(dir.filePath("s")))
            return false;
        client = new QLocalSocket;
        client->connectToServer(dir.filePath("s"));
        if (!client->waitForConnected(3000) || !server.waitForNewConnection(3000))
            return false;
        accepted = server.nextPendingConnection();
        return accepted != nullptr;
    }
};

} // namespace

void TestRuntimeValues::channelCarriesMessages()
{
    SocketPair pair;
    QVERIFY(pair.open());
    RendererChannel a(pair.client);
    RendererChannel b(pair.accepted);
    // Both ends live on this thread, so the messages must fit the socket's buffers.
    QJsonObject big{{"op", "x"}, {"data", QString(20000, QLatin1Char('z'))}};
    // Three messages are sent before any is read, so the receiver must split one byte stream into
    // frames. The number "n" shows that none is lost or swapped.
    for (int i = 0; i < 3; ++i) {
        big.insert("n", i);
        QVERIFY(a.send(big));
    }
    QVERIFY(a.flush(5000));
    for (int i = 0; i < 3; ++i) {
        QJsonObject got;
        // Waiting only reports that a message is ready; takeMessage then removes it. Each message
        // needs both steps.
        QVERIFY(b.waitForMessage(5000));
        QVERIFY(b.takeMessage(&got));
        QCOMPARE(got.value("n").toInt(), i);
        QCOMPARE(got.value("data").toString().size(), 20000);
    }
    QJsonObject none;
    // With nothing queued, taking fails at once, and waiting fails after its timeout although the
    // connection is still open.
    QVERIFY(!b.takeMessage(&none));
    QVERIFY(!b.waitForMessage(50));
}

void TestRuntimeValues::channelRefusesBadFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    char huge[4];
    // A frame is a four-byte big-endian length followed by JSON. This length is one above the
    // limit with only "{}" behind it, so the refusal has to come from the length alone.
    qToBigEndian<quint32>(RendererChannel::MaxFrameSize + 1, huge);
    QTest::newRow("too long") << QByteArray(huge, 4) + "{}";
    // The length 3 matches "{x}", so framing succeeds and parsing fails. The total of 7 is
    // explicit because the literal contains zero bytes.
    QTest::newRow("not json") << QByteArray("\x00\x00\x00\x03{x}", 7);
    // Valid JSON with a correct length, but a message must be an object.
    QTest::newRow("json array") << QByteArray("\x00\x00\x00\x02[]", 6);
}

void TestRuntimeValues::channelRefusesBadFrames()
{
    QFETCH(QByteArray, frame);
    SocketPair pair;
    QVERIFY(pair.open());
    RendererChannel b(pair.accepted);
    // Written straight to the socket, because RendererChannel::send would frame the data correctly
    // itself.
    pair.client->write(frame);
    pair.client->flush();
    QVERIFY(!b.waitForMessage(2000));
    // A bad frame ends the connection and is not skipped, so later sends fail too.
    QVERIFY(!b.isConnected());
    QVERIFY(!b.send(QJsonObject{{"op", "x"}}));
    // No channel was given this socket, so the test deletes it.
    delete pair.client;
}

void TestRuntimeValues::executeProcessRoles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("seenType");
    // The result -1 means this is not a sub-process and the caller goes on as the browser. The
    // null type means the app hook is not expected to run.
    QTest::newRow("browser process") << QStringList{"app"} << -1 << QString();
    QTest::newRow("plain arguments") << QStringList{"app", "type", "renderer"} << -1 << QString();
    // Words after "--" are plain arguments, even when they look like switches.
    QTest::newRow("after end of switches") << QStringList{"app", "--", "--type=renderer"} << -1 << QString();
    QTest::newRow("unknown type") << QStringList{"app", "--type=gpu-process"} << 0 << "gpu-process";
    QTest::newRow("single dash") << QStringList{"app", "-type=utility"} << 0 << "utility";
    // The value may also follow as the next word, without an equals sign.
    QTest::newRow("separate value") << QStringList{"app", "--type", "zygote"} << 0 << "zygote";
}

void TestRuntimeValues::executeProcessRoles()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(QString, seenType);
    std::vector<std::string> words;
    for (const QString &a : arguments)
        words.push_back(a.toStdString());
    // These pointers lead into the strings in words, which is filled completely first: growing it
    // later could move the strings and leave the pointers dangling.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // By C convention argv ends with a null pointer that argc does not count, so the size of words
    // is passed below, not that of argv.
    argv.push_back(nullptr);
    CefRefPtr<RecordingApp> app = new RecordingApp;
    QCOMPARE(CefExecuteProcess(CefMainArgs(int(words.size()), argv.data()), app.get(), nullptr), result);
    // A null type stands for no call at all, an empty list, which differs from one call with an
    // empty type.
    QCOMPARE(app->types, seenType.isNull() ? QStringList() : QStringList{seenType});
}

// The sub-process proves itself with the token from its environment, keeps
// serving while connected and ends with 0 once the browser side goes.
void TestRuntimeValues::rendererServesUntilTheBrowserGoes()
{
    QTemporaryDir dir;
    QLocalServer server;
    // The server must listen before the child starts, because the child connects as soon as it
    // runs.
    QVERIFY(server.listen(dir.filePath("chan")));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MELODROP_RENDERER_TOKEN", "secret-token");
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(RUNTIME_TEST_RENDERER),
                {"--type=renderer", "--renderer-channel=" + dir.filePath("chan")});
    QVERIFY(child.waitForStarted(5000));
    QVERIFY(server.waitForNewConnection(10000));
    RendererChannel channel(server.nextPendingConnection());
    QJsonObject hello;
    // The greeting has to be the first message, ahead of any request.
    QVERIFY(channel.waitForMessage(5000));
    QVERIFY(channel.takeMessage(&hello));
    QCOMPARE(hello.value("op").toString(), QStringLiteral("hello"));
    QCOMPARE(hello.value("token").toString(), QStringLiteral("secret-token"));
    // A request is answered; a request for an unknown function answers with an error.
    QVERIFY(channel.send({{"op", "call"}, {"q", 5}, {"b", 1}, {"c", 77}, {"fn", 1}, {"a", QJsonArray{}}}));
    QVERIFY(channel.waitForMessage(5000));
    QJsonObject reply;
    QVERIFY(channel.takeMessage(&reply));
    QCOMPARE(reply.value("op").toString(), QStringLiteral("re"));
    // The number from the request comes back in the reply, which lets the sender match the two.
    QCOMPARE(reply.value("q").toInt(), 5);
    QVERIFY(!reply.value("e").toString().isEmpty());
    // Here a timeout is the success: the child must still be running after it has answered with an
    // error.
    QVERIFY(!child.waitForFinished(300));
    channel.close();
    QVERIFY(child.waitForFinished(10000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void TestRuntimeValues::rendererWithoutChannelFails()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removes a token that the test's own environment might hold, so the child cannot inherit one.
    env.remove("MELODROP_RENDERER_TOKEN");
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(RUNTIME_TEST_RENDERER), {"--type=renderer", "--renderer-channel=/nonexistent/x"});
    QVERIFY(child.waitForFinished(10000));
    // A failed start ends with 1, which a parent can tell from the 0 of a renderer whose browser
    // has gone.
    QCOMPARE(child.exitCode(), 1);
}

// Creates a QCoreApplication, which the sockets and processes can use, and needs no display.
QTEST_GUILESS_MAIN(TestRuntimeValues)
#include "tst_runtimevalues.moc"
