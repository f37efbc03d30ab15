#pragma once

#include <cstdint>

// Base of the engine's shared objects: an intrusive reference count that
// starts at 1 for whoever created the object.
class CObject
{
public:
    CObject() = default;
    // A copy is a new object with its own single reference.
    CObject(const CObject &) : m_refCount(1) {}
    CObject &operator=(const CObject &) { return *this; }
    virtual ~CObject();

    virtual void addReference();
    // Gives up one reference; the last one destroys the object. Throws
    // "something wrong, reference count is negative" (const char *) when the
    // count has gone below zero.
    virtual void dropReference();

    std::int32_t referenceCount() const { return m_refCount; }

private:
    std::int32_t m_refCount = 1;
};
