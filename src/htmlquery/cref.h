#pragma once

#include <utility>

// Holds one reference on a CObject and drops it when it goes away.
// Constructing from a raw pointer adopts the reference the pointer carries.
template <typename T>
class CRef
{
public:
    CRef() = default;
    explicit CRef(T *object) : m_object(object) {}
    CRef(const CRef &other) : m_object(other.m_object)
    {
        if (m_object)
            m_object->addReference();
    }
    CRef(CRef &&other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~CRef() { reset(); }

    CRef &operator=(CRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Shares an object held elsewhere: takes a new reference.
    static CRef share(T *object)
    {
        if (object)
            object->addReference();
        return CRef(object);
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Hands the reference over to the caller.
    T *release()
    {
        T *object = m_object;
        m_object = nullptr;
        return object;
    }

    void reset()
    {
        T *object = m_object;
        m_object = nullptr;
        if (object)
            object->dropReference();
    }

private:
    T *m_object = nullptr;
};
