#pragma once

#include <QMutex>
#include <QWaitCondition>

// A gate that runtime threads pass through while they use an object that the
// Qt main thread may take away. close() shuts the gate for new users and
// waits until everyone inside has left, so once it returns nothing touches
// the guarded object any more.
//
// Users inside the gate must never wait for the main thread (no blocking
// queued signals): the main thread may be waiting in close().
class QCefUseGate
{
public:
    class Use
    {
    public:
        explicit Use(QCefUseGate &gate) : m_gate(gate), m_inside(gate.enter()) {}
        ~Use()
        {
            if (m_inside)
                m_gate.leave();
        }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

        explicit operator bool() const { return m_inside; }

    private:
        QCefUseGate &m_gate;
        bool m_inside;
    };

    QCefUseGate() = default;
    QCefUseGate(const QCefUseGate &) = delete;
    QCefUseGate &operator=(const QCefUseGate &) = delete;

    // False when the gate is closed; otherwise the caller is inside and must
    // call leave().
    bool enter();
    void leave();
    // Closes the gate and waits for the users inside. Must not be called by
    // a thread that is itself inside.
    void close();
    bool isOpen() const;
    int users() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_idle;
    int m_users = 0;
    bool m_open = true;
};
