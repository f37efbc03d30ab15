// The renderer sub-process of the runtime tests: the real CefExecuteProcess
// with a render process handler that works the way the program's bridge
// does. On every new context it sets these on the global object:
//   rtReport(id, value)  sends "Report" [id, value] to the browser process;
//                        wrong use throws the bridge's own messages
//   rtEcho(value)        returns its argument
//   rtDescribe(value)    returns the types it received, as text
//   rtThrow(text)        throws text
//   rtContext            a number, new for every context
// and sends "ContextCreated" [frame id, url, is main, pid]; a released
// context sends "ContextReleased" [frame id, url]. Focus changes send
// "Focus" [editable] when the editable state changed; "Ping" [x] from the
// browser process is answered with "Pong" [x].

#include "cef_app.h"

#include <QCoreApplication>

#include <cmath>
#include <QStringList>

namespace {

QString q(const CefString &s)
{
    return QString::fromStdString(s.utf8());
}

// Writes a value as compact text that a test can compare in one go: [1, 'x', [null]] becomes
// a{0=i:1,1=s:x,2=a{0=n}}. Objects are followed through their keys, each level calling this
// function again.
QString describe(CefRefPtr<CefV8Value> v, int depth = 0)
{
    // The depth limit ends the recursion on very deep or cyclic values; whatever lies below level
    // 20 is written as a question mark.
    if (!v || depth > 20)
        return QStringLiteral("?");
    if (v->IsUndefined())
        return QStringLiteral("u");
    if (v->IsNull())
        return QStringLiteral("n");
    if (v->IsBool())
        return v->GetBoolValue() ? QStringLiteral("b:true") : QStringLiteral("b:false");
    // The numeric tests overlap, as a whole number also counts as a double, so the narrowest has
    // to come first. 5 gives i:5, 3000000000 is too large for a signed 32-bit int and gives
    // ui:3000000000, and 2.5 gives d:2.5.
    if (v->IsInt())
        return QStringLiteral("i:%1").arg(v->GetIntValue());
    if (v->IsUInt())
        return QStringLiteral("ui:%1").arg(v->GetUIntValue());
    // The sign is written separately so that negative zero stays visible as d:-0; an ordinary
    // comparison with zero could not tell the two apart.
    if (v->IsDouble())
        return QStringLiteral("d:%1%2").arg(std::signbit(v->GetDoubleValue()) ? "-" : "")
            .arg(std::fabs(v->GetDoubleValue()));
    if (v->IsString())
        return QStringLiteral("s:") + q(v->GetStringValue());
    // Tested before the general object case, and written without its length or contents.
    if (v->IsArrayBuffer())
        return QStringLiteral("ab");
    // Arrays, functions and dates are objects too, so the plain object prefix is the last choice.
    // The keys are added for all four kinds, which is how a function shows properties set on it.
    QString prefix;
    if (v->IsArray())
        prefix = QStringLiteral("a");
    else if (v->IsFunction())
        prefix = QStringLiteral("f:") + q(v->GetFunctionName());
    else if (v->IsDate())
        prefix = QStringLiteral("dt");
    else
        prefix = QStringLiteral("o");
    std::vector<CefString> keys;
    v->GetKeys(keys);
    QStringList parts;
    for (const auto &k : keys)
        parts << q(k) + QLatin1Char('=') + describe(v->GetValue(k), depth + 1);
    return prefix + QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The bridge's conversion of a script value for a process message.
CefRefPtr<CefValue> toValue(CefRefPtr<CefV8Value> v)
{
    // Undefined and null both become null here, so the browser process cannot tell them apart.
    auto value = CefValue::Create();
    if (!v || v->IsNull() || v->IsUndefined()) {
        value->SetNull();
    } else if (v->IsBool()) {
        value->SetBool(v->GetBoolValue());
    } else if (v->IsInt()) {
        value->SetInt(v->GetIntValue());
    } else if (v->IsUInt() || v->IsDouble()) {
        // CefValue has no unsigned type. 3000000000 would not fit its signed int, so it travels as
        // the double 3000000000.0.
        value->SetDouble(v->GetDoubleValue());
    } else if (v->IsString()) {
        value->SetString(v->GetStringValue());
    } else if (v->IsArrayBuffer()) {
        // nothing set
    } else if (v->IsArray()) {
        // Elements are converted one by one with this same function, so nested arrays and objects
        // keep their structure.
        auto list = CefListValue::Create();
        for (int i = 0; i < v->GetArrayLength(); ++i)
            list->SetValue(std::size_t(i), toValue(v->GetValue(i)));
        value->SetList(list);
    } else if (v->IsObject()) {
        // Takes whatever objects the branches above did not claim, and sends just their keys and
        // values.
        auto dict = CefDictionaryValue::Create();
        std::vector<CefString> keys;
        v->GetKeys(keys);
        for (const auto &k : keys)
            dict->SetValue(k, toValue(v->GetValue(k)));
        value->SetDictionary(dict);
    }
    return value;
}

// Puts the arguments at positions 0, 1, 2 and so on; the receiving test reads them by position.
// Without a frame there is nowhere to send from, and the message is dropped.
void send(CefRefPtr<CefFrame> frame, const char *name, const std::vector<CefRefPtr<CefValue>> &args)
{
    if (!frame)
        return;
    auto message = CefProcessMessage::Create(name);
    for (std::size_t i = 0; i < args.size(); ++i)
        message->GetArgumentList()->SetValue(i, args[i]);
    frame->SendProcessMessage(PID_BROWSER, message);
}

CefRefPtr<CefValue> val(const QString &s)
{
    auto v = CefValue::Create();
    v->SetString(s.toStdString());
    return v;
}

// Also carries frame ids and process ids, because CefValue's int has 32 bits. A double is exact
// for whole numbers up to 2^53, and the test converts back to qint64. Callers write double(...)
// because a plain integer would be ambiguous between this overload and the bool one.
CefRefPtr<CefValue> val(double d)
{
    auto v = CefValue::Create();
    v->SetDouble(d);
    return v;
}

// Beware of string literals: a pointer converts to bool in preference to QString, so val("x")
// would end up here. Pass a QString.
CefRefPtr<CefValue> val(bool b)
{
    auto v = CefValue::Create();
    v->SetBool(b);
    return v;
}

// One handler serves the four functions of a context and tells them apart by name. It keeps the
// frame, so a report leaves from the frame whose page made the call.
class TestHandler : public CefV8Handler
{
public:
    explicit TestHandler(CefRefPtr<CefFrame> frame) : m_frame(frame) {}

    bool Execute(const CefString &name, CefRefPtr<CefV8Value> /*object*/, const CefV8ValueList &arguments,
                 CefRefPtr<CefV8Value> &retval, CefString &exception) override
    {
        const QString n = q(name);
        // The default result, which rtReport keeps and which rtEcho returns when it is called
        // without an argument.
        retval = CefV8Value::CreateUndefined();
        // The count is checked before the type, since arguments[0] may be read just when there is
        // one. Nothing is sent unless both checks pass.
        if (n == QLatin1String("rtReport")) {
            if (arguments.size() != 2)
                exception = "Invalid argument; expecting 2 argument";
            else if (!arguments[0]->IsDouble())
                exception = "Invalid argument; argument 1 must be a double";
            else
                send(m_frame, "Report", {toValue(arguments[0]), toValue(arguments[1])});
        } else if (n == QLatin1String("rtEcho")) {
            if (!arguments.empty())
                retval = arguments[0];
        } else if (n == QLatin1String("rtDescribe")) {
            // Several arguments are joined with a space; no argument at all gives an empty string.
            QStringList parts;
            for (const auto &a : arguments)
                parts << describe(a);
            retval = CefV8Value::CreateString(parts.join(QLatin1Char(' ')).toStdString());
        } else if (n == QLatin1String("rtThrow")) {
            exception = arguments.empty() ? CefString("no text") : arguments[0]->GetStringValue();
        }
        // True means the call was handled. That includes the error cases, where the filled-in
        // exception text is what the page sees thrown.
        return true;
    }

private:
    CefRefPtr<CefFrame> m_frame;
    IMPLEMENT_REFCOUNTING(TestHandler);
};

class TestRenderApp : public CefApp, public CefRenderProcessHandler
{
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override
    {
        // A fresh handler for each context, bound to that context's frame and shared by its four
        // functions.
        CefRefPtr<CefV8Handler> handler = new TestHandler(frame);
        auto global = context->GetGlobal();
        for (const char *name : {"rtReport", "rtEcho", "rtDescribe", "rtThrow"})
            global->SetValue(name, CefV8Value::CreateFunction(name, handler), V8_PROPERTY_ATTRIBUTE_NONE);
        // The counter is raised first, so the first context gets 1. The property is read-only so
        // that a page cannot overwrite it.
        global->SetValue("rtContext", CefV8Value::CreateInt(++m_contexts), V8_PROPERTY_ATTRIBUTE_READONLY);
        // Sent after the functions are in place, so a test that has seen this message can run code
        // that uses them.
        send(frame, "ContextCreated", {val(double(frame->GetIdentifier())), val(q(frame->GetURL())),
                                       val(frame->IsMain()), val(double(QCoreApplication::applicationPid()))});
    }

    void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>) override
    {
        if (frame)
            send(frame, "ContextReleased", {val(double(frame->GetIdentifier())), val(q(frame->GetURL()))});
    }

    void OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override
    {
        // Losing focus altogether comes without a node and leaves the remembered state as it is.
        if (!frame || !node)
            return;
        const bool editable = node->IsEditable();
        // Reports changes only. Moving through two inputs and a textarea sends one true, and going
        // on to a link sends one false.
        if (editable == m_lastEditable)
            return;
        m_lastEditable = editable;
        send(frame, "Focus", {val(editable)});
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        // Messages other than "Ping" are left unhandled.
        if (source != PID_BROWSER || q(message->GetName()) != QLatin1String("Ping"))
            return false;
        // The argument is passed on as a CefValue, so its type is kept as well as its content.
        send(frame, "Pong", {message->GetArgumentList()->GetValue(0)});
        return true;
    }

private:
    // Counts over the whole process, all frames and documents together, so a later context has a
    // higher number.
    int m_contexts = 0;
    // Starts false, so focusing something that is not editable first sends nothing.
    bool m_lastEditable = false;
    IMPLEMENT_REFCOUNTING(TestRenderApp);
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CefRefPtr<TestRenderApp> renderApp = new TestRenderApp;
    // A negative result means the command line did not name a sub-process type, as when the
    // program is started by hand. That is turned into exit code 2; otherwise the sub-process's own
    // code is passed on.
    const int code = CefExecuteProcess(CefMainArgs(argc, argv), renderApp.get(), nullptr);
    return code < 0 ? 2 : code;
}
