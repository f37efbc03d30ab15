/*
 * Queues the properties set on a frame's global object and numbers the functions among them, so
 * that both can travel to the page as JSON. A set arrives in globalPropertySet(), which encodes it
 * through ValueCodec, and the codec calls functionId() for functions that have a handler.
 * takeInstalls() empties the queue, while invalidate() drops queue and table for good.
 */
#include "runtimev8context.h"

#include "runtimev8value.h"
#include "valuecodec.h"

#include <QJsonObject>

RuntimeV8Context::RuntimeV8Context(qint64 id, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : m_id(id), m_browser(browser), m_frame(frame),
      m_global(new RuntimeV8Value(RuntimeV8Value::Kind::Object))
{
    // The global object gets a plain pointer back, because the context already holds it by
    // reference; invalidate() resets that pointer.
    m_global->setGlobalOf(this);
}

CefRefPtr<CefV8Value> RuntimeV8Context::GetGlobal()
{
    return m_global;
}

bool RuntimeV8Context::IsSame(CefRefPtr<CefV8Context> that)
{
    auto *other = dynamic_cast<RuntimeV8Context *>(that.get());
    return other && other->m_id == m_id;
}

void RuntimeV8Context::invalidate()
{
    // Cleared first, so that nothing released below still finds a valid context.
    m_valid = false;
    m_global->setGlobalOf(nullptr);
    m_functions.clear();
    m_installs = QJsonArray();
}

bool RuntimeV8Context::globalPropertySet(const CefString &key, CefRefPtr<CefV8Value> value,
                                         cef_v8_propertyattribute_t attribute)
{
    if (!m_valid)
        return false;
    QJsonObject install;
    install.insert(QStringLiteral("n"), QString::fromStdString(key.utf8()));
    install.insert(QStringLiteral("a"), static_cast<int>(attribute));
    // Encoded at once: a later change to the value does not alter the queued entry.
    install.insert(QStringLiteral("v"), ValueCodec::encodeV8(value, this));
    m_installs.append(install);
    return true;
}

QJsonArray RuntimeV8Context::takeInstalls()
{
    QJsonArray installs = m_installs;
    m_installs = QJsonArray();
    return installs;
}

int RuntimeV8Context::functionId(CefRefPtr<RuntimeV8Value> function)
{
    for (const auto &entry : m_functions) {
        if (entry.second == function)
            return entry.first;
    }
    // Numbers start at 1 and are not reused, and the same function object keeps the number it was
    // first given.
    const int id = m_nextFunctionId++;
    m_functions[id] = function;
    return id;
}

CefRefPtr<RuntimeV8Value> RuntimeV8Context::functionById(int id) const
{
    const auto it = m_functions.find(id);
    return it == m_functions.end() ? nullptr : it->second;
}
